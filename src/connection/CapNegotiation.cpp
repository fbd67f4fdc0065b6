#include "connection/CapNegotiation.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include "connection/StsPolicies.h"
#include "core/ErrorLog.h"
#include "platform/IpAddress.h"

namespace {

const QString CapModule = QStringLiteral("CapNegotiation");
constexpr int CapSlotInfo = 11;
constexpr int CapSlotError = 12;
const QString Sasl = QStringLiteral("sasl");

bool sameCapName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "name=value" (or a bare name) of one list entry.
QPair<QString, QString> capEntryOf(QStringView token)
{
    const qsizetype eq = token.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {token.toString(), QString()};
    return {token.left(eq).toString(), token.mid(eq + 1).toString()};
}

// A host name that can only mean this machine.
bool loopbackHostName(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    return IpAddress::Parse(host).isLoopback();
}

} // namespace

const QStringList &CapNegotiation::Wanted()
{
    static const QStringList wanted{
        QStringLiteral("cap-notify"),     QStringLiteral("multi-prefix"),   QStringLiteral("userhost-in-names"),
        QStringLiteral("away-notify"),    QStringLiteral("account-notify"), QStringLiteral("extended-join"),
        QStringLiteral("chghost"),        QStringLiteral("invite-notify"),  QStringLiteral("server-time"),
        QStringLiteral("setname"),        QStringLiteral("batch"),          QStringLiteral("sasl"),
    };
    return wanted;
}

CapNegotiation::CapNegotiation(clsServer &server) : QObject(&server), m_server(server)
{
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    m_deadline->setInterval(DeadlineMs);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        clsServer::BusyGuard busy(&m_server);
        Guarded(CapModule, QStringLiteral("Deadline"), [&] { onDeadline(); });
    });
}

CapNegotiation::~CapNegotiation() = default;

void CapNegotiation::setDeadline(int ms)
{
    m_deadline->setInterval(ms);
}

// ---- Helpers --------------------------------------------------------------------

void CapNegotiation::say(const QString &text, bool error)
{
    emit m_server.ConsoleText(text, error ? CapSlotError : CapSlotInfo);
    emit m_server.ConsoleActivity(1);
}

void CapNegotiation::send(const QString &line)
{
    m_server.SendRaw(line);
}

QString CapNegotiation::offeredValue(QStringView name, bool *found) const
{
    for (const auto &[n, v] : m_offered) {
        if (sameCapName(n, name)) {
            if (found)
                *found = true;
            return v;
        }
    }
    if (found)
        *found = false;
    return QString();
}

bool CapNegotiation::IsEnabled(QStringView capability) const
{
    for (const QString &c : m_enabled)
        if (sameCapName(c, capability))
            return true;
    return false;
}

void CapNegotiation::addOffered(QStringView list)
{
    for (QStringView token : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        auto entry = capEntryOf(token);
        bool replaced = false;
        for (auto &known : m_offered) {
            if (sameCapName(known.first, entry.first)) {
                known.second = entry.second;
                replaced = true;
                break;
            }
        }
        if (!replaced && m_offered.size() < MaxOffered)
            m_offered.append(std::move(entry));
    }
}

void CapNegotiation::removeOffered(QStringView list)
{
    for (QStringView token : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString name = capEntryOf(token).first;
        m_offered.removeIf([&](const QPair<QString, QString> &e) { return sameCapName(e.first, name); });
        m_enabled.removeIf([&](const QString &e) { return sameCapName(e, name); });
    }
}

bool CapNegotiation::saslWanted() const
{
    if (!m_entry)
        return false;
    if (m_entry->SaslMechanism.compare(clsServerSetting::SaslExternal(), Qt::CaseInsensitive) == 0)
        return true;
    return !m_entry->SaslAccount.isEmpty();
}

QString CapNegotiation::plainRefusal() const
{
    if (!m_entry || m_entry->SaslPlainText)
        return QString();
    if (m_server.IsSecure())
        return QString();
    // Through a proxy the socket's peer says nothing of the way on to the
    // server: only a server named as this machine counts then.
    const bool loopback = m_throughProxy ? loopbackHostName(m_server.m_settings[0])
                                         : m_server.serverAddress().isLoopback();
    if (loopback)
        return QString();
    return QStringLiteral("the connection to ") + m_server.m_settings[0] +
           QStringLiteral(" is not encrypted (the server entry's Login page can allow PLAIN over plain text)");
}

// ---- Payloads ---------------------------------------------------------------------

QByteArray CapNegotiation::PlainPayload(const QString &account, const QString &password)
{
    const QByteArray name = account.toUtf8();
    return name + '\0' + name + '\0' + password.toUtf8();
}

QStringList CapNegotiation::AuthenticateArguments(const QByteArray &payload)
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

QStringList CapNegotiation::RequestLines(const QStringList &names)
{
    QStringList lines;
    QString list;
    for (const QString &name : names) {
        if (!list.isEmpty() && list.size() + 1 + name.size() > MaxRequestText) {
            lines << QStringLiteral("CAP REQ :") + list;
            list.clear();
        }
        if (!list.isEmpty())
            list += QLatin1Char(' ');
        list += name;
    }
    if (!list.isEmpty())
        lines << QStringLiteral("CAP REQ :") + list;
    return lines;
}

// ---- The road ----------------------------------------------------------------------

void CapNegotiation::Begin()
{
    Reset();
    m_entry = m_server.entryRoad();
    m_throughProxy = m_server.m_proxyConnection;
    m_throughBouncer = m_server.m_bncConnection;
    m_phase = Phase::Listing;
    m_deadline->start();
    send(QStringLiteral("CAP LS 302"));
}

void CapNegotiation::Reset()
{
    m_deadline->stop();
    m_phase = Phase::Idle;
    m_registered = false;
    m_endSent = false;
    m_throughProxy = false;
    m_throughBouncer = false;
    m_pendingRequests = 0;
    m_offered.clear();
    m_enabled.clear();
    m_entry.reset();
    m_saslStep = SaslStep::None;
    m_saslReported = false;
    m_loggedIn = false;
    m_account.clear();
}

void CapNegotiation::Registered()
{
    m_deadline->stop();
    m_registered = true;
    const bool hadNegotiation = m_phase != Phase::Idle;
    m_phase = Phase::Done;
    if (!hadNegotiation || m_saslReported || !saslWanted())
        return;
    if (m_saslStep == SaslStep::None) {
        const QPointer<CapNegotiation> alive(this);
        saslFailed(QStringLiteral("the server offers no SASL login"));
        Q_UNUSED(alive)
    }
}

void CapNegotiation::end()
{
    m_deadline->stop();
    m_phase = Phase::Done;
    if (m_endSent || m_registered)
        return;
    m_endSent = true;
    send(QStringLiteral("CAP END"));
}

void CapNegotiation::request(const QStringList &names)
{
    for (const QString &line : RequestLines(names)) {
        ++m_pendingRequests;
        send(line);
        if (m_server.ConnectedState() == 0)
            return;
    }
}

void CapNegotiation::OnUnknownCommand()
{
    // The server registers without it; nothing is held.
    m_deadline->stop();
    if (m_phase != Phase::Idle)
        m_phase = Phase::Done;
}

void CapNegotiation::onDeadline()
{
    if (m_registered || m_phase == Phase::Idle || m_phase == Phase::Done)
        return;
    if (m_phase == Phase::Authenticating) {
        send(QStringLiteral("AUTHENTICATE *"));
        saslFailed(QStringLiteral("no answer from the server within %1 seconds").arg(DeadlineMs / 1000));
        if (m_phase == Phase::Idle)
            return; // the connection ended
    } else {
        say(QStringLiteral("* No answer to the capability negotiation within %1 seconds; registering without it")
                .arg(DeadlineMs / 1000),
            false);
    }
    end();
}

// ---- CAP lines ---------------------------------------------------------------------

void CapNegotiation::OnCap(QStringView subcommand, QStringView list, bool more)
{
    const QString sub = subcommand.toString().toUpper();
    if (sub == QLatin1String("LS")) {
        addOffered(list);
        if (more)
            return;
        if (m_phase != Phase::Listing) {
            QStringList names;
            for (const auto &[n, v] : m_offered)
                names << (v.isEmpty() ? n : n + QLatin1Char('=') + v);
            say(QStringLiteral("* Capabilities offered: ") + names.join(QLatin1Char(' ')), false);
            return;
        }
        if (takeSts())
            return;
        QStringList wanted;
        for (const QString &name : Wanted()) {
            bool offered = false;
            offeredValue(name, &offered);
            if (!offered && name == Sasl && saslWanted()) {
                saslFailed(QStringLiteral("the server offers no SASL login"));
                if (m_phase == Phase::Idle)
                    return;
            }
            if (!offered || IsEnabled(name))
                continue;
            if (name == Sasl) {
                if (!saslWanted())
                    continue;
                const bool external =
                    m_entry->SaslMechanism.compare(clsServerSetting::SaslExternal(), Qt::CaseInsensitive) == 0;
                const QString refusal =
                    external ? (!m_server.IsSecure() || !m_server.HasClientCertificate()
                                    ? QStringLiteral("EXTERNAL needs a TLS client certificate, and this connection "
                                                     "sent none (the server entry's Client Certificate)")
                                    : QString())
                             : plainRefusal();
                if (!refusal.isEmpty()) {
                    saslFailed(external ? refusal : QStringLiteral("PLAIN was not sent: ") + refusal);
                    if (m_phase == Phase::Idle)
                        return;
                    continue;
                }
            }
            wanted << name;
        }
        if (wanted.isEmpty()) {
            end();
            return;
        }
        m_phase = Phase::Requesting;
        request(wanted);
        // Without a login nothing waits for the answer: the server takes
        // the request before the end, so the registration costs the one
        // round trip of the list.
        if (!wanted.contains(Sasl) && m_phase == Phase::Requesting)
            end();
        return;
    }
    if (sub == QLatin1String("ACK") || sub == QLatin1String("NAK")) {
        const bool ack = sub == QLatin1String("ACK");
        for (QStringView token : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (!ack)
                continue;
            if (token.startsWith(QLatin1Char('-'))) {
                const QStringView name = token.mid(1);
                m_enabled.removeIf([&](const QString &e) { return sameCapName(e, name); });
            } else if (!IsEnabled(token)) {
                m_enabled << token.toString();
            }
        }
        if (!more && m_pendingRequests > 0)
            --m_pendingRequests;
        if (m_pendingRequests == 0)
            answered();
        return;
    }
    if (sub == QLatin1String("NEW")) {
        addOffered(list);
        if (m_phase == Phase::Listing)
            return; // the list in hand is asked for when it is complete
        if (takeSts())
            return;
        if (m_phase == Phase::Requesting)
            return;
        QStringList wanted;
        for (QStringView token : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString name = capEntryOf(token).first;
            if (name != Sasl && Wanted().contains(name, Qt::CaseInsensitive) && !IsEnabled(name))
                wanted << name;
        }
        request(wanted);
        return;
    }
    if (sub == QLatin1String("DEL")) {
        removeOffered(list);
        return;
    }
    if (sub == QLatin1String("LIST")) {
        if (!more)
            say(QStringLiteral("* Capabilities enabled on the server: ") + list.toString(), false);
        return;
    }
}

void CapNegotiation::answered()
{
    if (m_phase != Phase::Requesting)
        return;
    if (saslWanted() && IsEnabled(Sasl) && m_saslStep == SaslStep::None) {
        startSasl();
        return;
    }
    if (saslWanted() && !m_saslReported && !IsEnabled(Sasl)) {
        bool offered = false;
        offeredValue(Sasl, &offered);
        // Offered and asked for, but turned down.
        if (offered) {
            saslFailed(QStringLiteral("the server refused the sasl capability"));
            if (m_phase == Phase::Idle)
                return;
        }
    }
    end();
}

// ---- Strict transport security ---------------------------------------------------------

void CapNegotiation::ApplyStsPolicy()
{
    if (m_server.m_sslConnection || m_server.m_bncConnection)
        return;
    const QString host = m_server.m_settings[0];
    const std::optional<StsPolicies::Policy> policy =
        StsPolicies::Find(host, QDateTime::currentSecsSinceEpoch());
    if (!policy)
        return;
    m_server.m_sslConnection = true;
    m_server.m_port = policy->port;
    say(QStringLiteral("* ") + host + QStringLiteral(" takes TLS only (strict transport security, until ") +
            QDateTime::fromSecsSinceEpoch(policy->expiresAt).toString(QStringLiteral("yyyy-MM-dd hh:mm")) +
            QStringLiteral("): connecting over TLS on port ") + QString::number(policy->port),
        false);
}

bool CapNegotiation::takeSts()
{
    bool offered = false;
    const QString value = offeredValue(u"sts", &offered);
    if (!offered || m_throughBouncer)
        return false;
    const std::optional<StsPolicies::Value> sts = StsPolicies::Parse(value);
    if (!sts)
        return false;
    const QString host = m_server.m_settings[0];
    if (m_server.IsSecure()) {
        // Over TLS the policy is kept (the port is the one in use).
        if (sts->duration)
            StsPolicies::Store(host, quint16(m_server.m_port), *sts->duration, QDateTime::currentSecsSinceEpoch());
        return false;
    }
    // In plain text only the way to TLS counts; nothing is kept from here.
    if (!sts->port)
        return false;
    const quint16 port = *sts->port;
    say(QStringLiteral("* ") + host + QStringLiteral(" takes TLS only (strict transport security): connecting again "
                                                      "over TLS on port ") +
            QString::number(port),
        false);
    m_deadline->stop();
    m_phase = Phase::Done;
    // Not from inside the line being handled: the socket is connected anew.
    QTimer::singleShot(0, &m_server, [server = QPointer<clsServer>(&m_server), port] {
        if (server && server->ConnectedState() != 0)
            server->ReconnectOverTls(port);
    });
    return true;
}

// ---- SASL ----------------------------------------------------------------------------

void CapNegotiation::startSasl()
{
    const QString mechanism = m_entry->SaslMechanism.isEmpty() ? clsServerSetting::SaslPlain()
                                                               : m_entry->SaslMechanism.toUpper();
    // The mechanisms the server names (LS 302 gives them as the value).
    const QString offered = offeredValue(Sasl);
    if (!offered.isEmpty() && !offered.split(QLatin1Char(',')).contains(mechanism, Qt::CaseInsensitive)) {
        saslFailed(QStringLiteral("the server offers ") + offered + QStringLiteral(", not ") + mechanism);
        if (m_phase != Phase::Idle)
            end();
        return;
    }
    m_phase = Phase::Authenticating;
    m_saslStep = SaslStep::Started;
    send(QStringLiteral("AUTHENTICATE ") + mechanism);
}

void CapNegotiation::OnAuthenticate(QStringView data)
{
    if (m_saslStep != SaslStep::Started || !m_entry) {
        // Nothing of ours is waiting for it.
        return;
    }
    if (data != u"+") {
        // Neither mechanism takes a challenge.
        send(QStringLiteral("AUTHENTICATE *"));
        return;
    }
    m_saslStep = SaslStep::Sent;
    const bool external =
        m_entry->SaslMechanism.compare(clsServerSetting::SaslExternal(), Qt::CaseInsensitive) == 0;
    const QByteArray payload = external ? QByteArray() : PlainPayload(m_entry->SaslAccount, m_entry->SaslPassword);
    for (const QString &argument : AuthenticateArguments(payload)) {
        send(QStringLiteral("AUTHENTICATE ") + argument);
        if (m_server.ConnectedState() == 0)
            return;
    }
}

bool CapNegotiation::OnSaslNumeric(int code, const QStringList &words, QStringView text)
{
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
        if (m_saslStep == SaslStep::None)
            return false;
        m_saslStep = SaslStep::Finished;
        m_saslReported = true;
        if (m_phase == Phase::Authenticating)
            end();
        return false;
    case 902: // nick locked
    case 904: // failed
    case 905: // message too long
    case 906: // aborted (ours after a deadline is said already)
        if (m_saslStep == SaslStep::None || m_saslStep == SaslStep::Finished)
            return false;
        saslFailed(text.toString());
        if (m_phase == Phase::Authenticating)
            end();
        return true;
    case 907: // already logged in
        if (m_saslStep == SaslStep::None || m_saslStep == SaslStep::Finished)
            return false;
        m_saslStep = SaslStep::Finished;
        if (m_phase == Phase::Authenticating)
            end();
        return false;
    default: // 908: the mechanisms; 904 follows when ours is not among them
        return m_saslStep != SaslStep::None && m_saslStep != SaslStep::Finished;
    }
}

void CapNegotiation::saslFailed(const QString &why)
{
    m_saslStep = SaslStep::Finished;
    if (m_saslReported)
        return;
    m_saslReported = true;
    const QString who = m_entry && !m_entry->SaslAccount.isEmpty() ? QStringLiteral(" as ") + m_entry->SaslAccount
                                                                   : QString();
    const bool required = m_entry && m_entry->SaslRequired;
    say(QStringLiteral("* SASL login") + who + QStringLiteral(" failed: ") + why +
            (required ? QStringLiteral(" - disconnecting, as the server entry requires a login")
                      : QStringLiteral(" - going on without it")),
        true);
    if (!required)
        return;
    m_server.setStopReconnect(true);
    m_server.SetConnectedState(false);
}

// ---- /cap ---------------------------------------------------------------------------

QStringList CapNegotiation::Describe() const
{
    QStringList out;
    if (!Negotiating() && m_enabled.isEmpty() && m_offered.isEmpty() && !m_loggedIn) {
        out << QStringLiteral("* No capabilities negotiated on this connection");
        return out;
    }
    out << QStringLiteral("* Capabilities enabled: ") +
               (m_enabled.isEmpty() ? QStringLiteral("(none)") : m_enabled.join(QLatin1Char(' ')));
    QStringList offered;
    for (const auto &[n, v] : m_offered)
        offered << (v.isEmpty() ? n : n + QLatin1Char('=') + v);
    out << QStringLiteral("* Capabilities offered: ") +
               (offered.isEmpty() ? QStringLiteral("(none)") : offered.join(QLatin1Char(' ')));
    if (m_loggedIn)
        out << QStringLiteral("* Logged in as ") + m_account;
    if (Negotiating())
        out << QStringLiteral("* The negotiation is still running");
    return out;
}
