// The capability negotiation of one connection: CAP LS, REQ, ACK, NEW and DEL, and its SASL login.
#include "connection/negotiation/CapNegotiation.h"

#include <QTimer>

#include "connection/stores/StsPolicies.h"
#include "core/ErrorLog.h"

namespace {

const QString CapModule = QStringLiteral("CapNegotiation");
const QString Sasl = QStringLiteral("sasl");

bool sameCapName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "name=value" (or a bare name) of one list entry.
QPair<QString, QString> capEntryOf(QStringView token)
{
    // Only the first "=" splits, so "sts=port=6697,duration=300" gives the name "sts" and the
    // value "port=6697,duration=300". A bare name and "name=" both come back with an empty value.
    const qsizetype eq = token.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {token.toString(), QString()};
    return {token.left(eq).toString(), token.mid(eq + 1).toString()};
}

} // namespace

// The position in this list is the name's bit in m_enabled and m_requested, so a quint32 leaves
// room for 32 names at most. It is also the order in which OnCap puts names into a request. Names
// are spelled in lower case here because OnCap compares them exactly with Sasl.
const QStringList &CapNegotiation::Wanted()
{
    static const QStringList wanted{
        QStringLiteral("cap-notify"),     QStringLiteral("multi-prefix"),   QStringLiteral("userhost-in-names"),
        QStringLiteral("away-notify"),    QStringLiteral("account-notify"), QStringLiteral("extended-join"),
        QStringLiteral("chghost"),        QStringLiteral("invite-notify"),  QStringLiteral("server-time"),
        QStringLiteral("setname"),        QStringLiteral("batch"),          QStringLiteral("sasl"),
        QStringLiteral("message-tags"),   QStringLiteral("account-tag"),    QStringLiteral("labeled-response"),
        QStringLiteral("echo-message"),
    };
    return wanted;
}

// The link is kept by reference and shared with the login, so it must outlive this object.
CapNegotiation::CapNegotiation(CapLink &link, QObject *parent) : QObject(parent), m_link(link), m_sasl(link)
{
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    m_deadline->setInterval(DeadlineMs);
    // The timeout comes from the event loop and not from a server line, so it goes through
    // Entered, which keeps the connection alive while onDeadline writes to it or ends it.
    connect(m_deadline, &QTimer::timeout, this, [this] {
        m_link.Entered([this] { Guarded(CapModule, QStringLiteral("Deadline"), [&] { onDeadline(); }); });
    });
}

// On a timer that is already running, Qt starts the wait afresh with the new interval. Reset stops
// the timer but leaves the interval as set.
void CapNegotiation::setDeadline(int ms)
{
    m_deadline->setInterval(ms);
}

// ---- Helpers --------------------------------------------------------------------

QString CapNegotiation::offeredValue(QStringView name, bool *found) const
{
    // The index maps the lower-case name to its position in m_offered, which keeps the server's
    // spelling and order. An empty result can mean "not offered" or "offered without a value";
    // only found tells the two apart.
    const auto it = m_offeredIndex.constFind(name.toString().toLower());
    if (found)
        *found = it != m_offeredIndex.constEnd();
    return it != m_offeredIndex.constEnd() ? m_offered.at(*it).second : QString();
}

// Turns a name into its bit: "cap-notify" is entry 0 and gives 1, "server-time" is entry 8 and
// gives 256. Zero means the name is not in Wanted(); callers then turn to the lists of other
// names.
quint32 CapNegotiation::wantedBit(QStringView name)
{
    // Ten fixed names: compared in place, nothing allocated per token.
    const QStringList &wanted = Wanted();
    for (qsizetype i = 0; i < wanted.size(); ++i)
        if (wanted.at(i).size() == name.size() && sameCapName(wanted.at(i), name))
            return quint32(1) << i;
    return 0;
}

// A wanted name is answered by its bit alone. m_enabledOther is searched just for names without a
// bit, since an ACK puts no others there.
bool CapNegotiation::IsEnabled(QStringView capability) const
{
    if (const quint32 bit = wantedBit(capability))
        return (m_enabled & bit) != 0;
    for (const QString &c : m_enabledOther)
        if (sameCapName(c, capability))
            return true;
    return false;
}

bool CapNegotiation::ServerTime() const
{
    // Looked up once for the whole process, which holds because Wanted() does not change while the
    // program runs.
    static const quint32 bit = wantedBit(u"server-time");
    return (m_enabled & bit) != 0;
}

bool CapNegotiation::AccountTag() const
{
    static const quint32 bit = wantedBit(u"account-tag");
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

// Values are dropped and each name is cut to MaxNameLength. Names past MaxNamesShown are only
// counted, so a long list still gives one short line.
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

// Adds to what is already known, so the parts of an LS spread over several lines and a later NEW
// all build up one list.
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
        if (const auto it = m_offeredIndex.constFind(key); it != m_offeredIndex.constEnd()) {
            // A repeated name takes the newer value and keeps its place. This works even when the
            // list is full, as MaxOffered only stops new names.
            m_offered[*it].second = std::move(entry.second);
        } else if (m_offered.size() < MaxOffered) {
            // The index entry goes in first, while size() is still the position that the append
            // below will fill.
            m_offeredIndex.insert(key, m_offered.size());
            m_offered.append(std::move(entry));
        }
    }
}

// Takes names out of the offer and switches them off. A name that is not on offer is skipped along
// with its enabled state. m_requested is left alone, which is what keeps OnCap from asking again
// when the name returns in a NEW.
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
        m_enabled &= ~wantedBit(name);
        m_enabledOther.removeIf([&](const QString &e) { return sameCapName(e, name); });
    }
    if (!removed)
        return;
    m_offered.removeIf([](const QPair<QString, QString> &e) { return e.first.isEmpty(); });
    // Taking entries out moves the later ones down, so every stored position has to be worked out
    // again: with a, b, c and b removed, c goes from 2 to 1.
    m_offeredIndex.clear();
    for (qsizetype i = 0; i < m_offered.size(); ++i)
        m_offeredIndex.insert(m_offered.at(i).first.toLower(), i);
}

// Records which names were asked for. An ACK switches on nothing that is not recorded here, and
// request() does not record its own lines, so the list of a CAP REQ has to be passed here before
// its answer is handled. Names with "-" ask for a removal and need no record.
void CapNegotiation::NoteRequest(QStringView list)
{
    for (QStringView token : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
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

// ---- Requests ----------------------------------------------------------------------

QStringList CapNegotiation::RequestLines(const QStringList &names)
{
    QStringList lines;
    QString list;
    for (const QString &name : names) {
        // The limit covers the names and the spaces between them, not the "CAP REQ :" in front.
        // With a limit of 10, "abcd" and "efgh" share a line (4 + 1 + 4 = 9), and "ij" would make
        // 12 and starts the next. A single name over the limit still goes out, alone on its line.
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
    const CapRoad road = m_link.Road();
    m_throughBouncer = road.throughBouncer;
    m_sasl.Begin(road);
    // Phase and timer are set before the line is sent, because writing may end the connection;
    // setting them afterwards would bring a negotiation that was just reset back to life.
    m_phase = Phase::Listing;
    m_deadline->start();
    m_link.Send(QStringLiteral("CAP LS 302"));
}

// Back to the state before Begin. The Idle phase doubles as the sign that the connection is gone:
// saslFailed and startSasl look for it after calls that may have ended it.
void CapNegotiation::Reset()
{
    m_deadline->stop();
    m_phase = Phase::Idle;
    m_registered = false;
    m_endSent = false;
    m_throughBouncer = false;
    m_pendingRequests = 0;
    m_offered.clear();
    m_offeredIndex.clear();
    m_enabled = 0;
    m_requested = 0;
    m_requestedOther.clear();
    m_enabledOther.clear();
    m_heardCap = false;
    m_sasl.Reset();
}

void CapNegotiation::Registered()
{
    m_deadline->stop();
    m_registered = true;
    // Read before the phase is overwritten: without a negotiation there is no missing login to
    // report.
    const bool hadNegotiation = m_phase != Phase::Idle;
    m_phase = Phase::Done;
    if (!hadNegotiation || m_sasl.Reported() || !m_sasl.Wanted())
        return;
    // A login that was wanted but never began is reported here at the latest, for example when the
    // server never answered CAP LS.
    if (m_sasl.NotStarted())
        m_sasl.Failed(QStringLiteral("the server offers no SASL login"));
}

// The one place that sends CAP END. It may be called more than once: the line goes out a single
// time, and not at all once the server has registered the connection.
void CapNegotiation::end()
{
    m_deadline->stop();
    m_phase = Phase::Done;
    if (m_endSent || m_registered)
        return;
    m_endSent = true;
    m_link.Send(QStringLiteral("CAP END"));
}

void CapNegotiation::request(const QStringList &names)
{
    for (const QString &line : RequestLines(names)) {
        // Counted per line, not per name, since the server answers each CAP REQ line as a whole.
        // Raised before the send, so the count is right whenever the answer is handled.
        ++m_pendingRequests;
        m_link.Send(line);
        if (!m_link.Connected())
            return;
    }
}

// The end of the message of the day can come while the negotiation still counts as running. The
// negotiation is then closed, and a login still under way is given up.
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
    if (m_phase == Phase::Authenticating && !m_sasl.Finished()) {
        m_sasl.Abort();
        if (!saslFailed(QStringLiteral("the server ended the registration before the login")))
            return;
    }
    end();
}

// Reports the failure and tells whether the connection is still there. Failing a login the entry
// requires can end the connection, which shows as phase Idle; on false the caller must return at
// once and send nothing more.
bool CapNegotiation::saslFailed(const QString &why)
{
    m_sasl.Failed(why);
    return m_phase != Phase::Idle;
}

void CapNegotiation::OnUnknownCommand()
{
    // The server registers without it; nothing is held.
    m_deadline->stop();
    // Idle stays Idle, so a late reply does not make a reset negotiation look like a finished one.
    if (m_phase != Phase::Idle)
        m_phase = Phase::Done;
}

void CapNegotiation::onDeadline()
{
    // The timeout may fire after the negotiation was settled in another way; then there is nothing
    // left to give up.
    if (m_registered || m_phase == Phase::Idle || m_phase == Phase::Done)
        return;
    if (m_phase == Phase::Authenticating) {
        m_sasl.Abort();
        if (!saslFailed(QStringLiteral("no answer from the server within %1 seconds").arg(DeadlineMs / 1000)))
            return;
    } else {
        m_link.Say(
            QStringLiteral("* No answer to the capability negotiation within %1 seconds; registering without it")
                .arg(DeadlineMs / 1000),
            false);
    }
    end();
}

// ---- CAP lines ---------------------------------------------------------------------

void CapNegotiation::OnCap(QStringView subcommand, QStringView list, bool more)
{
    m_heardCap = true;
    const QString sub = subcommand.toString().toUpper();
    if (sub == QLatin1String("LS")) {
        addOffered(list);
        // More lines of the list follow. Deciding now would treat names still to come as not
        // offered, sasl among them.
        if (more)
            return;
        // A list that arrives outside the opening exchange was asked for later, so it is shown and
        // starts no requests.
        if (m_phase != Phase::Listing) {
            // One short line: names only, and not all of a long list.
            QStringList names;
            for (qsizetype i = 0; i < m_offered.size() && i <= MaxNamesShown; ++i)
                names << m_offered.at(i).first;
            QString text = names.mid(0, MaxNamesShown).join(QLatin1Char(' '));
            if (m_offered.size() > MaxNamesShown)
                text += QStringLiteral(" (and %1 more)").arg(m_offered.size() - MaxNamesShown);
            m_link.Say(QStringLiteral("* Capabilities offered: ") + text, false);
            return;
        }
        // Comes before any request: if the server wants TLS, this connection is given up and
        // nothing more may be sent on it.
        if (takeSts())
            return;
        QStringList wanted;
        // Goes through our own names rather than the server's, so a missing sasl is noticed too
        // and the request has a fixed order.
        for (const QString &name : Wanted()) {
            bool offered = false;
            offeredValue(name, &offered);
            if (!offered && name == Sasl && m_sasl.Wanted() &&
                !saslFailed(QStringLiteral("the server offers no SASL login")))
                return;
            if (!offered || IsEnabled(name))
                continue;
            if (name == Sasl) {
                if (!m_sasl.Wanted())
                    continue;
                // The login can turn itself down before anything is sent. That counts as a failed
                // login, but the other capabilities are still requested if the connection survives
                // it.
                if (const QString refusal = m_sasl.Refusal(); !refusal.isEmpty()) {
                    if (!saslFailed(refusal))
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
        // With sasl in the request the phase stays here and CAP END waits for answered(). Without
        // it end() follows at once, and the ACK arriving later still sets the enabled bits. The
        // phase is checked again after the send because writing may have reset it to Idle.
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
            // A NAK switches nothing on, yet it still counts below as the answer to one request
            // line. If sasl shared that line, answered() finds it not enabled and reports the
            // refusal.
            if (!ack)
                continue;
            const bool off = token.startsWith(QLatin1Char('-'));
            const QStringView name = off ? token.mid(1) : token;
            const quint32 bit = wantedBit(name);
            // A confirmed removal is taken as it is, whether or not this side asked for it:
            // leaving a capability marked as on would misread later lines.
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
                if (m_requested & bit)
                    m_enabled |= bit;
            } else if (m_requestedOther.contains(name.toString(), Qt::CaseInsensitive) &&
                       !m_enabledOther.contains(name.toString(), Qt::CaseInsensitive)) {
                m_enabledOther << name.toString();
            }
        }
        // An answer split over several lines counts once, at its last line. With two requests out
        // the count goes 2, 1, 0, and only then does answered() run. The test for more than zero
        // keeps an ACK nobody waited for from pushing the count below zero.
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
        // A policy can also be announced after the opening list, so it is looked for here as well.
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
            // A bit of zero must be stopped here, as it has no position in Wanted() for the lookup
            // below. sasl is passed over because a login starts only from answered() in the
            // Requesting phase.
            if (!bit || name.compare(Sasl, Qt::CaseInsensitive) == 0 || (m_requested & bit) || (m_enabled & bit))
                continue;
            // Turns the bit back into our own spelling: 256 has eight trailing zeros and gives
            // entry 8, "server-time". Two spellings of one name thus end up as one entry.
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
            m_link.Say(QStringLiteral("* Capabilities enabled on the server: ") + shortNames(list), false);
        return;
    }
}

void CapNegotiation::answered()
{
    // When end() already ran right after the request, the phase is Done and the late answer has
    // nothing left to decide.
    if (m_phase != Phase::Requesting)
        return;
    // Starting the login leaves CAP END unsent; it follows from OnSaslNumeric when the login is
    // finished, or from the deadline.
    if (m_sasl.Wanted() && IsEnabled(Sasl) && m_sasl.NotStarted()) {
        startSasl();
        return;
    }
    if (m_sasl.Wanted() && !m_sasl.Reported() && !IsEnabled(Sasl)) {
        bool offered = false;
        offeredValue(Sasl, &offered);
        // Offered and asked for, but turned down.
        if (offered && !saslFailed(QStringLiteral("the server refused the sasl capability")))
            return;
    }
    end();
}

// ---- Strict transport security ---------------------------------------------------------

bool CapNegotiation::takeSts()
{
    bool offered = false;
    const QString value = offeredValue(u"sts", &offered);
    if (!offered || m_throughBouncer)
        return false;
    const std::optional<StsPolicies::Value> sts = StsPolicies::Parse(value);
    if (!sts)
        return false;
    // A duration of 0 passes the first test below, because the optional holds a value, and so
    // reaches KeepStsPolicy, where it drops the policy.
    if (m_link.Secure()) {
        // Over TLS the policy is kept (the port is the one in use), but only
        // from a certificate nobody had to vouch for: one the user let
        // through or pinned proves nothing about the host.
        if (sts->duration && m_link.VerifiedByAuthority())
            m_link.KeepStsPolicy(*sts->duration);
        return false;
    }
    // In plain text only the way to TLS counts; nothing is kept from here.
    if (!sts->port)
        return false;
    const quint16 port = *sts->port;
    m_link.Say(QStringLiteral("* ") + m_link.Host() +
                   QStringLiteral(" takes TLS only (strict transport security): connecting again over TLS on port ") +
                   QString::number(port),
               false);
    m_deadline->stop();
    // Closed without CAP END, and before the call, so that nothing here overwrites state that the
    // reconnect may have reset.
    m_phase = Phase::Done;
    m_link.ReconnectOverTls(port);
    return true;
}

// ---- SASL ----------------------------------------------------------------------------

void CapNegotiation::startSasl()
{
    // Set before Start, which may already write to the server or fail. If the login cannot begin,
    // the registration goes on without it, unless the connection ended meanwhile.
    m_phase = Phase::Authenticating;
    // The mechanisms the server names (LS 302 gives them as the value).
    if (!m_sasl.Start(offeredValue(Sasl)) && m_phase != Phase::Idle)
        end();
}

void CapNegotiation::OnAuthenticate(QStringView data)
{
    m_sasl.OnAuthenticate(data);
}

bool CapNegotiation::OnSaslNumeric(int code, const QStringList &words, QStringView text)
{
    bool finished = false;
    const bool said = m_sasl.OnNumeric(code, words, text, &finished);
    // The phase is checked because the numeric may have ended the connection, or may arrive after
    // the deadline closed the negotiation; neither may lead to another end().
    if (finished && m_phase == Phase::Authenticating)
        end();
    return said;
}

// ---- /cap ---------------------------------------------------------------------------

QStringList CapNegotiation::Describe() const
{
    QStringList out;
    // The short answer is given only when all four are empty; an offer of which nothing was
    // enabled is still listed.
    if (!Negotiating() && EnabledList().isEmpty() && m_offered.isEmpty() && !LoggedIn()) {
        out << QStringLiteral("* No capabilities negotiated on this connection");
        return out;
    }
    out << QStringLiteral("* Capabilities enabled: ") +
               (EnabledList().isEmpty() ? QStringLiteral("(none)") : EnabledList().join(QLatin1Char(' ')));
    // Values shortened: a server may offer hundreds of long ones.
    constexpr qsizetype ValueShown = 40;
    QStringList offered;
    // A value of up to 40 characters is shown whole; one of 41 is cut to 40 and gets the dots.
    for (const auto &[n, v] : m_offered)
        offered << (v.isEmpty() ? n
                                : n + QLatin1Char('=') + (v.size() > ValueShown ? v.left(ValueShown) + QStringLiteral("...") : v));
    out << QStringLiteral("* Capabilities offered: ") +
               (offered.isEmpty() ? QStringLiteral("(none)") : offered.join(QLatin1Char(' ')));
    if (LoggedIn())
        out << QStringLiteral("* Logged in as ") + Account();
    if (Negotiating())
        out << QStringLiteral("* The negotiation is still running");
    return out;
}
