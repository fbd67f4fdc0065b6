// The SASL login (PLAIN, EXTERNAL) of one connection, and where each mechanism may go.
#include "connection/negotiation/SaslLogin.h"

#include <utility>

#include "platform/IpAddress.h"
#include "servers/clsServerSetting.h"

namespace {

// A host name that can only mean this machine.
bool saslLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    return IpAddress::Parse(host).isLoopback();
}

} // namespace

void SaslLogin::Begin(const CapRoad &road)
{
    Reset();
    m_settings = road.sasl;
    m_throughProxy = road.throughProxy;
    m_proxyHost = road.proxyHost;
}

void SaslLogin::Reset()
{
    m_settings.reset();
    m_throughProxy = false;
    m_proxyHost.clear();
    m_step = Step::None;
    m_aborted = false;
    m_reported = false;
    m_loggedIn = false;
    m_account.clear();
}

bool SaslLogin::Wanted() const
{
    if (!m_settings)
        return false;
    return External() || !m_settings->Account.isEmpty();
}

bool SaslLogin::External() const
{
    return m_settings && m_settings->Mechanism.compare(clsServerSetting::SaslExternal(), Qt::CaseInsensitive) == 0;
}

QString SaslLogin::plainRefusal() const
{
    if (!m_settings || m_settings->PlainText)
        return QString();
    if (m_link.Secure())
        return QString();
    // Judged by where the bytes go: the socket's peer (the proxy, through
    // one) must be this machine, and through a proxy so must the server the
    // proxy goes on to, which only a loopback name or address can promise.
    const QString host = m_link.Host();
    if (m_link.PeerLoopback() && (!m_throughProxy || saslLoopbackHost(host)))
        return QString();
    // The hop that breaks the rule is named: the proxy when it is the one
    // away from this machine, else the server behind it.
    const QString hop = m_throughProxy && !m_link.PeerLoopback()
                            ? (m_proxyHost.isEmpty() ? QStringLiteral("the proxy") : QStringLiteral("the proxy ") + m_proxyHost)
                            : host;
    return QStringLiteral("the connection to ") + hop +
           QStringLiteral(" is not encrypted (the server entry's Login page can allow PLAIN over plain text)");
}

QString SaslLogin::Refusal() const
{
    if (!External()) {
        const QString why = plainRefusal();
        return why.isEmpty() ? why : QStringLiteral("PLAIN was not sent: ") + why;
    }
    if (m_link.Secure() && m_link.HasClientCertificate())
        return QString();
    return QStringLiteral("EXTERNAL needs a TLS client certificate, and this connection sent none (the server "
                          "entry's Client Certificate)");
}

bool SaslLogin::Start(const QString &offeredMechanisms)
{
    const QString mechanism = m_settings->Mechanism.isEmpty() ? clsServerSetting::SaslPlain()
                                                              : m_settings->Mechanism.toUpper();
    if (!offeredMechanisms.isEmpty() &&
        !offeredMechanisms.split(QLatin1Char(',')).contains(mechanism, Qt::CaseInsensitive)) {
        Failed(QStringLiteral("the server offers ") + offeredMechanisms + QStringLiteral(", not ") + mechanism);
        return false;
    }
    m_step = Step::Started;
    m_link.Send(QStringLiteral("AUTHENTICATE ") + mechanism);
    return true;
}

void SaslLogin::OnAuthenticate(QStringView data)
{
    if (m_step != Step::Started || !m_settings) {
        // Nothing of ours is waiting for it.
        return;
    }
    if (data != u"+") {
        // Neither mechanism takes a challenge.
        Abort();
        return;
    }
    m_step = Step::Sent;
    const QByteArray payload =
        External() ? QByteArray() : PlainPayload(m_settings->Account, m_settings->Password);
    for (const QString &argument : AuthenticateArguments(payload)) {
        m_link.Send(QStringLiteral("AUTHENTICATE ") + argument);
        if (!m_link.Connected())
            return;
    }
}

bool SaslLogin::OnNumeric(int code, const QStringList &words, QStringView text, bool *finished)
{
    *finished = false;
    const bool running = m_step != Step::None && m_step != Step::Finished;
    switch (code) {
    case 900: // logged in: <nick!user@host> <account> :text
        m_loggedIn = true;
        m_account = words.value(1);
        return false;
    case 901: // logged out
        m_loggedIn = false;
        m_account.clear();
        return false;
    case 903: // success
        if (m_step == Step::None)
            return false;
        m_step = Step::Finished;
        m_reported = true;
        *finished = true;
        return false;
    case 902: // nick locked
    case 904: // failed
    case 905: // message too long
    case 906: // aborted (ours after a deadline is said already)
        if (!running)
            return false;
        Failed(text.toString());
        *finished = true;
        return true;
    case 907: // already logged in
        if (!running)
            return false;
        m_step = Step::Finished;
        *finished = true;
        return false;
    default: // 908: the mechanisms; 904 follows when ours is not among them
        return running;
    }
}

void SaslLogin::Abort()
{
    if (std::exchange(m_aborted, true))
        return;
    m_link.Send(QStringLiteral("AUTHENTICATE *"));
}

void SaslLogin::Failed(const QString &why)
{
    m_step = Step::Finished;
    if (m_reported)
        return;
    m_reported = true;
    const QString who = m_settings && !m_settings->Account.isEmpty() ? QStringLiteral(" as ") + m_settings->Account
                                                                     : QString();
    const bool required = m_settings && m_settings->Required;
    m_link.Say(QStringLiteral("* SASL login") + who + QStringLiteral(" failed: ") + why +
                   (required ? QStringLiteral(" - disconnecting, as the server entry requires a login")
                             : QStringLiteral(" - going on without it")),
               true);
    if (required)
        m_link.EndForLogin();
}

QByteArray SaslLogin::PlainPayload(const QString &account, const QString &password)
{
    const QByteArray name = account.toUtf8();
    return name + '\0' + name + '\0' + password.toUtf8();
}

QStringList SaslLogin::AuthenticateArguments(const QByteArray &payload)
{
    constexpr qsizetype Piece = 400;
    const QByteArray text = payload.toBase64();
    QStringList out;
    for (qsizetype at = 0; at < text.size(); at += Piece)
        out << QString::fromLatin1(text.mid(at, Piece));
    if (text.isEmpty() || text.size() % Piece == 0)
        out << QStringLiteral("+");
    return out;
}
