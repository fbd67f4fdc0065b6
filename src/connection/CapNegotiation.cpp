/*
 * Negotiates IRC capabilities before registration, logs in with SASL and keeps strict transport
 * security policies. Begin asks for the server's list; OnCap gathers it and requests what is
 * wanted, and answered either starts the login or closes the negotiation through end. During a
 * login CAP END is held back until OnSaslNumeric, a failure or the deadline settles it. m_phase
 * and m_saslStep decide which server lines count. saslFailed may disconnect, so its callers check
 * for Phase::Idle before going on.
 */
#include "connection/CapNegotiation.h"

#include <QDateTime>
#include <QPointer>
#include <utility>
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
    // Split at the first equals sign alone: "sts=port=6697" gives the name "sts" and the value
    // "port=6697". A bare name gets an empty value.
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

// The position of a name here is its bit number in m_enabled and m_requested, and OnCap turns a
// bit back into a name by that position. Those are 32-bit masks, so the list must not grow past 32
// names.
const QStringList &CapNegotiation::Wanted()
{
    static const QStringList wanted{
        QStringLiteral("cap-notify"),     QStringLiteral("multi-prefix"),   QStringLiteral("userhost-in-names"),
        QStringLiteral("away-notify"),    QStringLiteral("account-notify"), QStringLiteral("extended-join"),
        QStringLiteral("chghost"),        QStringLiteral("invite-notify"),  QStringLiteral("server-time"),
        QStringLiteral("setname"),        QStringLiteral("batch"),          QStringLiteral("sasl"),
        QStringLiteral("message-tags"),   QStringLiteral("account-tag"),    QStringLiteral("labeled-response"),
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
    m_stsWrite = new QTimer(this);
    m_stsWrite->setSingleShot(true);
    m_stsWrite->setInterval(1000);
    // Collects policy changes that came within a second of the last write. writeSts(false) starts
    // this timer again, so a server sending new values in a stream causes about one write a
    // second.
    connect(m_stsWrite, &QTimer::timeout, this, [this] {
        if (m_stsDirty)
            Guarded(CapModule, QStringLiteral("StsWrite"), [&] { writeSts(false); });
    });
}

// As a child object this can be destroyed when the clsServer part of its parent is already gone.
// writeSts uses this object's own fields and StsPolicies, not m_server, and has to stay that way.
CapNegotiation::~CapNegotiation()
{
    // The program ends with the connection open: it closes now.
    Guarded(CapModule, QStringLiteral("Closing"), [&] { writeSts(true); });
}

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

// An empty result can mean "offered without a value" as well as "not offered"; callers that need
// the difference pass found.
QString CapNegotiation::offeredValue(QStringView name, bool *found) const
{
    const auto it = m_offeredIndex.constFind(name.toString().toLower());
    if (found)
        *found = it != m_offeredIndex.constEnd();
    return it != m_offeredIndex.constEnd() ? m_offered.at(*it).second : QString();
}

// Gives the one bit that stands for the name, or 0 for a name outside Wanted(). "server-time" is
// at index 8, so its bit is 1 << 8 = 256.
quint32 CapNegotiation::wantedBit(QStringView name)
{
    // Ten fixed names: compared in place, nothing allocated per token.
    const QStringList &wanted = Wanted();
    for (qsizetype i = 0; i < wanted.size(); ++i)
        if (wanted.at(i).size() == name.size() && sameCapName(wanted.at(i), name))
            return quint32(1) << i;
    return 0;
}

bool CapNegotiation::IsEnabled(QStringView capability) const
{
    // Names from Wanted() are answered from the mask; others that were requested and acknowledged
    // are kept as text in m_enabledOther.
    if (const quint32 bit = wantedBit(capability))
        return (m_enabled & bit) != 0;
    for (const QString &c : m_enabledOther)
        if (sameCapName(c, capability))
            return true;
    return false;
}

bool CapNegotiation::ServerTime() const
{
    // Static, so the name is looked up at the first call and later calls cost one mask test.
    static const quint32 bit = wantedBit(u"server-time");
    return (m_enabled & bit) != 0;
}

QStringList CapNegotiation::EnabledList() const
{
    QStringList out;
    for (const QString &name : Wanted())
        if (m_enabled & wantedBit(name))
            out << name;
    return out + m_enabledOther;
}

// Makes a list from the server fit for one console line: values are cut off, long names shortened,
// and names past MaxNamesShown just counted. Three too many end the text with "(and 3 more)".
QString CapNegotiation::shortNames(QStringView list)
{
    QStringList names;
    qsizetype more = 0;
    for (QStringView token : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (names.size() >= MaxNamesShown) {
            ++more;
            continue;
        }
        const qsizetype eq = token.indexOf(QLatin1Char('='));
        names << token.left(eq < 0 ? token.size() : eq).left(MaxNameLength).toString();
    }
    QString text = names.isEmpty() ? QStringLiteral("(none)") : names.join(QLatin1Char(' '));
    if (more > 0)
        text += QStringLiteral(" (and %1 more)").arg(more);
    return text;
}

void CapNegotiation::addOffered(QStringView list)
{
    for (QStringView token : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        auto entry = capEntryOf(token);
        // A name no server uses is read over; a value is kept to a line's size.
        if (entry.first.isEmpty() || entry.first.size() > MaxNameLength)
            continue;
        if (entry.second.size() > MaxValueLength)
            entry.second.truncate(MaxValueLength);
        const QString key = entry.first.toLower();
        // A name offered again replaces its value in place, keeping its position and first
        // spelling. The index is keyed in lower case, so "SASL" and "sasl" are one entry.
        if (const auto it = m_offeredIndex.constFind(key); it != m_offeredIndex.constEnd()) {
            m_offered[*it].second = std::move(entry.second);
        } else if (m_offered.size() < MaxOffered) {
            // The index entry goes in before the append, while size() is still the position the
            // new entry will get.
            m_offeredIndex.insert(key, m_offered.size());
            m_offered.append(std::move(entry));
        }
    }
}

void CapNegotiation::removeOffered(QStringView list)
{
    bool removed = false;
    for (QStringView token : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString name = capEntryOf(token).first.toLower();
        const auto it = m_offeredIndex.constFind(name);
        if (it == m_offeredIndex.constEnd())
            continue;
        // Marked here, taken out below in one pass.
        m_offered[*it].first.clear();
        m_offeredIndex.erase(it);
        removed = true;
        // A withdrawn capability is off at once, without an ACK. Its bit in m_requested stays set,
        // which is what keeps OnCap from asking again when a NEW brings it back.
        m_enabled &= ~wantedBit(name);
        m_enabledOther.removeIf([&](const QString &e) { return sameCapName(e, name); });
    }
    if (!removed)
        return;
    m_offered.removeIf([](const QPair<QString, QString> &e) { return e.first.isEmpty(); });
    // Entries behind a removed one have moved up, so the stored positions are stale: taking b out
    // of a, b, c moves c from 2 to 1.
    m_offeredIndex.clear();
    for (qsizetype i = 0; i < m_offered.size(); ++i)
        m_offeredIndex.insert(m_offered.at(i).first.toLower(), i);
}

// Records which names were asked for. OnCap enables an acknowledged name only if it was recorded
// here, so a request that bypasses this method would have its ACK ignored.
void CapNegotiation::NoteRequest(QStringView list)
{
    for (QStringView token : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Switching a capability off needs no record: OnCap applies an acknowledged "-name"
        // without looking at what was requested.
        if (token.startsWith(QLatin1Char('-')))
            continue;
        if (const quint32 bit = wantedBit(token)) {
            m_requested |= bit;
        } else if (token.size() <= MaxNameLength && m_requestedOther.size() < MaxOtherRequested &&
                   !m_requestedOther.contains(token.toString(), Qt::CaseInsensitive)) {
            m_requestedOther << token.toString();
        }
    }
}

bool CapNegotiation::saslWanted() const
{
    if (!m_entry)
        return false;
    // EXTERNAL identifies the user by the TLS client certificate, so it needs no account name;
    // other mechanisms count as wanted once an account is set.
    if (m_entry->SaslMechanism.compare(clsServerSetting::SaslExternal(), Qt::CaseInsensitive) == 0)
        return true;
    return !m_entry->SaslAccount.isEmpty();
}

// Gives the reason why the password must not be sent on this connection, or an empty string when
// PLAIN may go ahead. The entry's own permission comes first, then encryption, then a connection
// that stays on this machine.
QString CapNegotiation::plainRefusal() const
{
    if (!m_entry || m_entry->SaslPlainText)
        return QString();
    if (m_server.IsSecure())
        return QString();
    // Judged by where the bytes go: the socket's peer (the proxy, through
    // one) must be this machine, and through a proxy so must the server the
    // proxy goes on to, which only a loopback name or address can promise.
    const bool peerLoopback = m_server.serverAddress().isLoopback();
    // A proxy on this machine that leads to a remote host has a loopback peer but not a loopback
    // host name, so PLAIN is still refused.
    const bool loopback = peerLoopback && (!m_throughProxy || loopbackHostName(m_server.m_settings[0]));
    if (loopback)
        return QString();
    return QStringLiteral("the connection to ") + m_server.m_settings[0] +
           QStringLiteral(" is not encrypted (the server entry's Login page can allow PLAIN over plain text)");
}

// ---- Payloads ---------------------------------------------------------------------

QByteArray CapNegotiation::PlainPayload(const QString &account, const QString &password)
{
    const QByteArray name = account.toUtf8();
    // The NUL bytes are appended as single characters, which QByteArray counts; a "\0" string
    // literal would add nothing. Account "bob" with password "pw" gives bob, NUL, bob, NUL, pw: 10
    // bytes.
    return name + '\0' + name + '\0' + password.toUtf8();
}

QStringList CapNegotiation::AuthenticateArguments(const QByteArray &payload)
{
    constexpr qsizetype Piece = 400;
    const QByteArray text = payload.toBase64();
    QStringList out;
    for (qsizetype at = 0; at < text.size(); at += Piece)
        out << QString::fromLatin1(text.mid(at, Piece));
    // A piece shorter than 400 characters tells the server that the payload is complete; otherwise
    // a lone "+" has to. 301 bytes encode to 404 characters, sent as 400 and 4. 300 bytes encode
    // to exactly 400, so "+" follows. An empty payload is just "+".
    if (text.isEmpty() || text.size() % Piece == 0)
        out << QStringLiteral("+");
    return out;
}

QStringList CapNegotiation::RequestLines(const QStringList &names)
{
    QStringList lines;
    QString list;
    for (const QString &name : names) {
        // The 1 is the space before the name; the "CAP REQ :" prefix is not counted in the limit.
        // With a limit of 20, "away-notify batch" (17) fits and "chghost" would make 25, so it
        // starts a new line. A single name over the limit still gets a line of its own.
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
    // Comes first, as it stores the policy of the previous connection and then clears the fields
    // that the lines below fill.
    Reset();
    m_entry = m_server.entryRoad();
    m_throughProxy = m_server.m_proxyConnection;
    m_throughBouncer = m_server.m_bncConnection;
    m_phase = Phase::Listing;
    // Connected under a stored policy over a verified connection: its
    // expiry moves on when this connection closes.
    if (!m_throughBouncer && m_server.VerifiedByAuthority()) {
        const QString host = m_server.m_settings[0];
        if (const auto policy = StsPolicies::Find(host, QDateTime::currentSecsSinceEpoch());
            policy && policy->duration > 0) {
            // m_stsDirty stays false, so nothing is written now. The write at closing ignores that
            // flag and needs just the host to be set.
            m_stsHost = host;
            m_stsPort = policy->port;
            m_stsDuration = policy->duration;
        }
    }
    m_deadline->start();
    // Version 302 lets the server send values with the names, such as "sasl=PLAIN,EXTERNAL", and
    // spread the list over several lines.
    send(QStringLiteral("CAP LS 302"));
}

void CapNegotiation::Reset()
{
    m_deadline->stop();
    // Must run before m_stsHost is cleared: with an empty host writeSts returns at once and the
    // policy's expiry would not move on.
    writeSts(true);
    m_stsHost.clear();
    m_stsDirty = false;
    m_stsWrite->stop();
    // Idle is also the sign to callers of saslFailed that the connection was ended under them.
    m_phase = Phase::Idle;
    m_registered = false;
    m_endSent = false;
    m_throughProxy = false;
    m_throughBouncer = false;
    m_pendingRequests = 0;
    m_offered.clear();
    m_offeredIndex.clear();
    m_enabled = 0;
    m_requested = 0;
    m_requestedOther.clear();
    m_enabledOther.clear();
    m_saslAborted = false;
    m_heardCap = false;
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
    // Read before the phase is overwritten: without a negotiation there was no login to report on.
    const bool hadNegotiation = m_phase != Phase::Idle;
    m_phase = Phase::Done;
    if (!hadNegotiation || m_saslReported || !saslWanted())
        return;
    // The server registered the client without a login having begun, for example by ignoring CAP
    // altogether. Reporting it here makes SaslRequired count in that case too.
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
    // Several paths can lead here for one connection, such as a login result after the deadline.
    // CAP END goes out once, and not after registration, when it has no meaning.
    if (m_endSent || m_registered)
        return;
    m_endSent = true;
    send(QStringLiteral("CAP END"));
}

void CapNegotiation::request(const QStringList &names)
{
    for (const QString &line : RequestLines(names)) {
        // One count for each line, taken back by OnCap at the ACK or NAK that answers it. Counted
        // before the send, so the number is already right if sending causes a reset.
        ++m_pendingRequests;
        send(line);
        // The send may have ended the connection; the remaining lines belong to it and are
        // dropped.
        if (m_server.ConnectedState() == 0)
            return;
    }
}

void CapNegotiation::OnMotdEnd()
{
    if (m_registered || !Negotiating())
        return;
    if (!m_heardCap) {
        // A server that never answered CAP LS knows nothing to end.
        m_deadline->stop();
        m_phase = Phase::Done;
        return;
    }
    // The login was still under way. The abort is sent first because saslFailed may disconnect,
    // after which nothing can be sent.
    if (m_phase == Phase::Authenticating && m_saslStep != SaslStep::Finished) {
        abortSasl();
        saslFailed(QStringLiteral("the server ended the registration before the login"));
        if (m_phase == Phase::Idle)
            return; // the connection ended
    }
    end();
}

void CapNegotiation::abortSasl()
{
    // One abort an exchange, however often the server answers.
    if (std::exchange(m_saslAborted, true))
        return;
    send(QStringLiteral("AUTHENTICATE *"));
}

void CapNegotiation::OnUnknownCommand()
{
    // The server registers without it; nothing is held.
    m_deadline->stop();
    // Idle is left alone so that Registered still sees that no negotiation ran. After one that
    // did, m_saslStep can still be None, and Registered then reports the wanted login as failed.
    if (m_phase != Phase::Idle)
        m_phase = Phase::Done;
}

void CapNegotiation::onDeadline()
{
    if (m_registered || m_phase == Phase::Idle || m_phase == Phase::Done)
        return;
    if (m_phase == Phase::Authenticating) {
        // The server usually answers this with 906. By then saslFailed has set the step to
        // Finished, so OnSaslNumeric does not report a second failure.
        abortSasl();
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
    // Shows that the server knows CAP. Without it OnMotdEnd ends the wait silently instead of
    // sending CAP END.
    m_heardCap = true;
    const QString sub = subcommand.toString().toUpper();
    if (sub == QLatin1String("LS")) {
        addOffered(list);
        // The list may span several lines; deciding before the last one could miss sasl or sts.
        if (more)
            return;
        // The negotiation's own list has been dealt with by then, so a later one is just shown and
        // requests nothing.
        if (m_phase != Phase::Listing) {
            // One short line: names only, and not all of a long list.
            QStringList names;
            for (qsizetype i = 0; i < m_offered.size() && i <= MaxNamesShown; ++i)
                names << m_offered.at(i).first;
            QString text = names.mid(0, MaxNamesShown).join(QLatin1Char(' '));
            if (m_offered.size() > MaxNamesShown)
                text += QStringLiteral(" (and %1 more)").arg(m_offered.size() - MaxNamesShown);
            say(QStringLiteral("* Capabilities offered: ") + text, false);
            return;
        }
        // Has to come before the requests and the login: if the server wants TLS, this plain text
        // connection is given up and no password may go over it.
        if (takeSts())
            return;
        QStringList wanted;
        for (const QString &name : Wanted()) {
            bool offered = false;
            offeredValue(name, &offered);
            if (!offered && name == Sasl && saslWanted()) {
                saslFailed(QStringLiteral("the server offers no SASL login"));
                // A required login has disconnected. Going on would use m_entry, which Reset
                // clears, and send on a closed connection.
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
                // EXTERNAL needs both TLS and a client certificate that was sent; PLAIN is judged
                // by plainRefusal. An empty text means that the login can be tried.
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
                    // Just sasl is left out; the other capabilities are still requested.
                    continue;
                }
            }
            wanted << name;
        }
        if (wanted.isEmpty()) {
            end();
            return;
        }
        // Set before request(), because answered() ignores an ACK outside this phase. The test
        // after the call then shows whether sending ended the connection.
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
            // A NAK turns nothing on or off, but it still counts below as the answer to one
            // request line.
            if (!ack)
                continue;
            const bool off = token.startsWith(QLatin1Char('-'));
            const QStringView name = off ? token.mid(1) : token;
            const quint32 bit = wantedBit(name);
            if (off) {
                m_enabled &= ~bit;
                m_enabledOther.removeIf([&](const QString &e) { return sameCapName(e, name); });
                continue;
            }
            // An ACK of what was never asked for (or is no longer offered,
            // when the list is known) is the server's error.
            bool offered = true;
            if (!m_offered.isEmpty())
                offeredValue(name, &offered);
            if (!offered)
                continue;
            if (bit) {
                // The bit must have been set by NoteRequest; an ACK by itself does not enable a
                // capability.
                if (m_requested & bit)
                    m_enabled |= bit;
            } else if (m_requestedOther.contains(name.toString(), Qt::CaseInsensitive) &&
                       !m_enabledOther.contains(name.toString(), Qt::CaseInsensitive)) {
                m_enabledOther << name.toString();
            }
        }
        // An ACK spread over several lines answers one request, so its last line counts. The test
        // against zero covers answers to requests that were not sent through request(), which
        // would push the count below zero.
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
        // A policy can also be announced later in the connection; in plain text this leads to a
        // reconnect as well.
        if (takeSts())
            return;
        if (m_phase == Phase::Requesting)
            return;
        // One request for the batch, and never again for a name this
        // connection asked for before: a server that takes back and offers
        // again gets no answer each time.
        QStringList wanted;
        for (QStringView token : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringView name = token.left(token.indexOf(QLatin1Char('=')) < 0 ? token.size()
                                                                                      : token.indexOf(QLatin1Char('=')));
            const quint32 bit = wantedBit(name);
            // sasl is left out because a login starts from answered() during the Requesting phase,
            // which is over by now. The two masks keep out names already asked for or already on.
            if (!bit || name.compare(Sasl, Qt::CaseInsensitive) == 0 || (m_requested & bit) || (m_enabled & bit))
                continue;
            // The bit's position is the index in Wanted(): 256 has 8 trailing zero bits, which
            // gives "server-time". The request then uses this spelling and not the server's.
            const QString canonical = Wanted().at(qCountTrailingZeroBits(bit));
            if (!wanted.contains(canonical))
                wanted << canonical;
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
            say(QStringLiteral("* Capabilities enabled on the server: ") + shortNames(list), false);
        return;
    }
}

void CapNegotiation::answered()
{
    // An ACK for a request made later in the connection has done its work in OnCap by setting the
    // flags; there is no negotiation left to move on.
    if (m_phase != Phase::Requesting)
        return;
    // Returns without end(): the server would complete the registration at CAP END, before the
    // login. Testing for None keeps a second ACK from starting another exchange.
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
    // This and the port are what the connection is opened with, so the method has to run before
    // the socket connects.
    m_server.m_sslConnection = true;
    m_server.m_port = policy->port;
    say(QStringLiteral("* ") + host + QStringLiteral(" takes TLS only (strict transport security, until ") +
            QDateTime::fromSecsSinceEpoch(policy->expiresAt).toString(QStringLiteral("yyyy-MM-dd hh:mm")) +
            QStringLiteral("): connecting over TLS on port ") + QString::number(policy->port),
        false);
}

// Returns true when this connection is about to be replaced by one over TLS, and the caller must
// then stop. Storing a policy over TLS returns false, as the negotiation goes on.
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
        // Over TLS the policy is kept (the port is the one in use), but only
        // from a certificate nobody had to vouch for: one the user let
        // through or pinned proves nothing about the host.
        if (sts->duration && m_server.VerifiedByAuthority())
            keepSts(quint16(m_server.m_port), *sts->duration);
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
    // Done keeps later lines and the deadline from carrying on a negotiation on the connection
    // being given up.
    m_phase = Phase::Done;
    // Not from inside the line being handled: the socket is connected anew.
    QTimer::singleShot(0, &m_server, [server = QPointer<clsServer>(&m_server), port] {
        // By the time this runs the server object may be gone or the user may have disconnected;
        // neither should bring up a new connection.
        if (server && server->ConnectedState() != 0)
            server->ReconnectOverTls(port);
    });
    return true;
}

void CapNegotiation::keepSts(quint16 port, qint64 duration)
{
    const QString host = m_server.m_settings[0];
    // A repeated policy needs no write now. Begin fills these fields from the stored one, so an
    // unchanged offer ends here and its expiry moves on at closing.
    if (!m_stsHost.isEmpty() && m_stsHost == host && m_stsPort == port && m_stsDuration == duration)
        return;
    const bool removed = duration <= 0;
    m_stsHost = host;
    m_stsPort = port;
    m_stsDuration = duration;
    m_stsDirty = true;
    // The first change is written at once and starts the one-second timer. One that follows 300 ms
    // later stays marked dirty, and the timer writes it when the second is over.
    if (!m_stsWrite->isActive())
        writeSts(false);
    // A duration of zero takes the policy back. Once that is written the host is cleared, so
    // closing does not store it again. While the write still waits for the timer the host must
    // stay, or writeSts would skip it.
    if (removed && !m_stsDirty)
        m_stsHost.clear(); // nothing is held any longer
}

void CapNegotiation::writeSts(bool reschedule)
{
    // With reschedule set, at closing, the policy is written even if unchanged, as its expiry
    // counts from now. Otherwise a pending change is needed.
    if (m_stsHost.isEmpty() || (!reschedule && !m_stsDirty))
        return;
    m_stsDirty = false;
    StsPolicies::Store(m_stsHost, m_stsPort, m_stsDuration, QDateTime::currentSecsSinceEpoch(), reschedule);
    if (!reschedule)
        m_stsWrite->start();
}

// ---- SASL ----------------------------------------------------------------------------

void CapNegotiation::startSasl()
{
    const QString mechanism = m_entry->SaslMechanism.isEmpty() ? clsServerSetting::SaslPlain()
                                                               : m_entry->SaslMechanism.toUpper();
    // The mechanisms the server names (LS 302 gives them as the value).
    const QString offered = offeredValue(Sasl);
    // An empty value means the server named no mechanisms, so ours is simply tried. With
    // "PLAIN,EXTERNAL" it has to be one of the two, in upper or lower case.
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
    // Credentials go out for the one "+" that answers our own AUTHENTICATE. Another one finds the
    // step at Sent and is ignored.
    if (m_saslStep != SaslStep::Started || !m_entry) {
        // Nothing of ours is waiting for it.
        return;
    }
    if (data != u"+") {
        // Neither mechanism takes a challenge.
        abortSasl();
        // The step stays at Started, so the 906 that answers the abort is reported as the failure
        // and ends the negotiation.
        return;
    }
    m_saslStep = SaslStep::Sent;
    const bool external =
        m_entry->SaslMechanism.compare(clsServerSetting::SaslExternal(), Qt::CaseInsensitive) == 0;
    // EXTERNAL sends an empty payload, which AuthenticateArguments turns into a single "+".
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
        // value(1) gives an empty string when the server left the account out, where at(1) would
        // fail. The words "nick!user@host" and "bob" give "bob".
        m_account = words.value(1);
        return false;
    case 901: // logged out
        m_loggedIn = false;
        m_account.clear();
        return false;
    case 903: // success
        // A success for a login this class did not start, such as one typed by the user, leaves
        // the negotiation alone.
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
        // If the login was required, saslFailed has disconnected and the phase is no longer
        // Authenticating, so no CAP END is sent.
        if (m_phase == Phase::Authenticating)
            end();
        return true;
    case 907: // already logged in
        if (m_saslStep == SaslStep::None || m_saslStep == SaslStep::Finished)
            return false;
        // Being logged in already is as good as a success: the negotiation ends without a failure
        // report, even when a login is required.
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
    // Set even when the failure was reported before, so later numerics for this exchange are
    // ignored.
    m_saslStep = SaslStep::Finished;
    if (m_saslReported)
        return;
    m_saslReported = true;
    const QString who = m_entry && !m_entry->SaslAccount.isEmpty() ? QStringLiteral(" as ") + m_entry->SaslAccount
                                                                   : QString();
    // Taken before say(), which emits signals and so runs other code; the decision to disconnect
    // does not depend on what that does to m_entry.
    const bool required = m_entry && m_entry->SaslRequired;
    say(QStringLiteral("* SASL login") + who + QStringLiteral(" failed: ") + why +
            (required ? QStringLiteral(" - disconnecting, as the server entry requires a login")
                      : QStringLiteral(" - going on without it")),
        true);
    if (!required)
        return;
    // Comes before the disconnect, which could otherwise start a reconnect that runs into the same
    // failed login.
    m_server.setStopReconnect(true);
    m_server.SetConnectedState(false);
}

// ---- /cap ---------------------------------------------------------------------------

QStringList CapNegotiation::Describe() const
{
    QStringList out;
    // The one-line answer is for a connection with nothing to show at all; a login by itself,
    // without a capability, still gets the full text.
    if (!Negotiating() && EnabledList().isEmpty() && m_offered.isEmpty() && !m_loggedIn) {
        out << QStringLiteral("* No capabilities negotiated on this connection");
        return out;
    }
    out << QStringLiteral("* Capabilities enabled: ") +
               (EnabledList().isEmpty() ? QStringLiteral("(none)") : EnabledList().join(QLatin1Char(' ')));
    // Values shortened: a server may offer hundreds of long ones.
    constexpr qsizetype ValueShown = 40;
    QStringList offered;
    for (const auto &[n, v] : m_offered)
        offered << (v.isEmpty() ? n
                                : n + QLatin1Char('=') + (v.size() > ValueShown ? v.left(ValueShown) + QStringLiteral("...") : v));
    out << QStringLiteral("* Capabilities offered: ") +
               (offered.isEmpty() ? QStringLiteral("(none)") : offered.join(QLatin1Char(' ')));
    if (m_loggedIn)
        out << QStringLiteral("* Logged in as ") + m_account;
    if (Negotiating())
        out << QStringLiteral("* The negotiation is still running");
    return out;
}
