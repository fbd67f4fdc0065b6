// Own messages that wait for the server's echo, shown when it comes or given up on.
#include "connection/server/OwnEchoes.h"

#include <algorithm>

#include "connection/protocol/SendFilter.h"
#include "connection/server/clsServer.h"
#include "core/ChildWindow.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"

namespace {

// These slots index the program's ColorSlots when a line goes to a window; ConsoleText gets the
// slot number itself.
constexpr int EchoSlotAction = 1;
constexpr int EchoSlotOwnText = 2;
constexpr int EchoSlotNotices = 3;
constexpr int EchoSlotError = 12;
// A server's reason is shown, not kept whole.
constexpr qsizetype MaxReasonShown = 300;

// Skips one blank only, and gives an empty view when the text has none, so a line cut short yields
// empty parts instead of an out-of-range read.
QStringView afterBlank(QStringView text)
{
    const qsizetype blank = text.indexOf(u' ');
    return blank < 0 ? QStringView() : text.mid(blank + 1);
}

QStringView firstWordOf(QStringView text)
{
    const qsizetype blank = text.indexOf(u' ');
    return blank < 0 ? text : text.left(blank);
}

} // namespace

OwnEchoes::OwnEchoes(clsServer &server) : m_server(server) {}

// With \1 standing for the character 1, "\1ACTION waves\1" becomes "ACTION waves" and the body
// "waves"; the closing \1 may be missing. "ACTIONS x" fails because its seventh character is no
// blank, and a bare "ACTION" gives an empty body. The out parameters are left unset when the
// result is false.
bool OwnEchoes::Classify(bool notice, QStringView text, Kind *kind, QStringView *body)
{
    constexpr QChar ctcp(1);
    if (!text.startsWith(ctcp)) {
        *kind = notice ? Kind::Notice : Kind::Message;
        *body = text;
        return true;
    }
    if (notice)
        return false; // a CTCP reply
    QStringView inner = text.mid(1);
    if (inner.endsWith(ctcp))
        inner.chop(1);
    if (!inner.startsWith(u"ACTION") || (inner.size() > 6 && inner[6] != u' '))
        return false;
    *kind = Kind::Action;
    *body = inner.mid(7);
    return true;
}

bool OwnEchoes::IsRefusal(int code)
{
    switch (code) {
    case 401: // no such nick
    case 403: // no such channel
    case 404: // cannot send to channel
    case 407: // too many targets
    case 477: // a registered nick needed
    case 489: // a secure connection needed
    case 492: // no CTCP (the channel follows the nick)
    case 531: // cannot send to the user
    case 716: // the user accepts messages only from those they allow
        return true;
    default:
        return false;
    }
}

// Not const: it may rebuild m_waiting. Any iterator into the hash must therefore be taken after
// this call, never before.
QString OwnEchoes::key(QStringView target)
{
    if (m_server.Tables().caseMapping() != m_mapping)
        rekey();
    return IrcFold(target.toString(), m_mapping);
}

// Two queues can become one (under RFC 1459 "[" and "{" are the same letter, under ASCII they are
// not), and one can split. The new mapping is stored first, so a nested key() call made while a
// dropped line is shown does not start this again.
void OwnEchoes::rekey()
{
    m_mapping = m_server.Tables().caseMapping();
    if (m_waiting.isEmpty())
        return;
    // The lines in the order they were sent, each into the queue of its
    // target as now folded: queues that meet are joined in order.
    std::vector<Line> lines;
    lines.reserve(size_t(m_total));
    for (auto &queue : m_waiting)
        for (Line &line : queue)
            lines.push_back(std::move(line));
    // The hash yields its queues in no useful order; the serials restore the order of sending.
    std::sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) { return a.serial < b.serial; });
    m_waiting.clear();
    m_order.clear();
    m_total = 0;
    QStringList over;
    for (Line &line : lines) {
        // The target must be read before the line is moved into its queue. Queues over the bound
        // are only noted here, because dropping a line shows it, which may send and change
        // m_waiting during the loop.
        const QString folded = IrcFold(line.target, m_mapping);
        m_order.emplace(line.serial, folded);
        m_waiting[folded].push_back(std::move(line));
        ++m_total;
        if (m_waiting[folded].size() > size_t(MaxPerTarget))
            over << folded;
    }
    // A joined queue keeps its newest lines within the bound.
    for (const QString &folded : std::as_const(over))
        while (m_waiting.value(folded).size() > size_t(MaxPerTarget))
            dropOldest(folded);
}

// "@x=1 PRIVMSG #a,bob :hi" loses its tags, then queues "hi" twice, once for #a and once for bob,
// as each target is looked up by its own name later.
void OwnEchoes::Sent(QStringView line)
{
    if (line.startsWith(u'@'))
        line = afterBlank(line);
    const QStringView verb = firstWordOf(line);
    const bool notice = verb.compare(u"NOTICE", Qt::CaseInsensitive) == 0;
    if (!notice && verb.compare(u"PRIVMSG", Qt::CaseInsensitive) != 0)
        return;
    // Trimmed so that extra blanks after the verb do not make the first word, the target list,
    // empty.
    QStringView rest = afterBlank(line).trimmed();
    const QStringView targets = firstWordOf(rest);
    QStringView text = afterBlank(rest);
    if (targets.isEmpty())
        return;
    if (text.startsWith(u':'))
        text = text.mid(1);
    Kind kind;
    QStringView body;
    if (!Classify(notice, text, &kind, &body))
        return;
    for (const QStringView target : targets.split(u',', Qt::SkipEmptyParts))
        add(kind, target, body);
}

// Room is made before the line goes in: with 64 waiting for the target, one is dropped and the new
// one brings the queue back to 64. The lowest serial in m_order is also the front of its own
// queue, so dropOldest() on that key removes the oldest line of all.
void OwnEchoes::add(Kind kind, QStringView target, QStringView text)
{
    const QString folded = key(target);
    if (const auto it = m_waiting.constFind(folded); it != m_waiting.cend() && it->size() >= size_t(MaxPerTarget))
        dropOldest(folded);
    // The oldest of all waiting lines, whatever its target.
    if (m_total >= MaxTotal && !m_order.empty())
        dropOldest(QString(m_order.begin()->second));
    Line line;
    line.kind = kind;
    line.target = target.toString();
    line.text = text.toString();
    line.serial = ++m_serial;
    m_order.emplace(line.serial, folded);
    m_waiting[folded].push_back(std::move(line));
    ++m_total;
}

// Keeps m_waiting, m_order and m_total in step. An emptied queue is erased too, so finding a queue
// means that something waits in it. Both iterators are dead for the caller afterwards.
OwnEchoes::Line OwnEchoes::take(QHash<QString, std::deque<Line>>::iterator queue, std::deque<Line>::iterator it)
{
    Line line = std::move(*it);
    queue->erase(it);
    m_order.erase(line.serial);
    --m_total;
    if (queue->empty())
        m_waiting.erase(queue);
    return line;
}

std::optional<OwnEchoes::Line> OwnEchoes::takeOldest(const QString &folded)
{
    const auto it = m_waiting.find(folded);
    if (it == m_waiting.end() || it->empty())
        return std::nullopt;
    return take(it, it->begin());
}

void OwnEchoes::dropOldest(const QString &folded)
{
    // Said after the queue is in order again: showing it may send.
    const std::optional<Line> taken = takeOldest(folded);
    if (!taken)
        return;
    const Line &line = *taken;
    report(line, QStringLiteral("* Not confirmed as delivered to ") + line.target + QStringLiteral(": ") +
                     visible(line.target, line.text) + QStringLiteral(" (the server sent no echo)"));
}

// Call it after Sent() has queued the line. In the other order the text is printed at once, and
// its echo then shows it a second time.
void OwnEchoes::ShowOwn(Kind kind, const QString &target, const OwnLineForm &form, const QString &text)
{
    if (!Defer(kind, target, form))
        print(form.current ? nullptr : form.window.data(), form.head + text, form.color, form.trigger);
}

// Every line of this kind without a form gets this one, so a text sent as several lines looks the
// same throughout. Lines formed by an earlier command keep theirs.
bool OwnEchoes::Defer(Kind kind, const QString &target, const OwnLineForm &form)
{
    // A list of targets: the form is the first one's; the others are shown
    // as an echo nobody formed.
    const QStringView first = firstWordOf(QStringView(target).split(u',', Qt::SkipEmptyParts).value(0));
    const auto it = m_waiting.find(key(first));
    if (it == m_waiting.end())
        return false;
    bool attached = false;
    for (Line &line : *it) {
        if (line.formed || line.kind != kind)
            continue;
        line.form = form;
        line.formed = true;
        attached = true;
    }
    return attached;
}

// With "one" and "two" waiting, the echo "two" takes the second line, while an altered "tw"
// matches neither and takes "one". What is shown is the echoed text, not the stored one.
bool OwnEchoes::Echoed(Kind kind, QStringView target, QStringView text)
{
    const auto it = m_waiting.find(key(target));
    if (it == m_waiting.end())
        return false;
    std::deque<Line> &queue = *it;
    // The server handles lines in order: an echo whose text it changed
    // (colours stripped, cut) belongs to the oldest line of its kind.
    auto match = std::find_if(queue.begin(), queue.end(),
                              [&](const Line &l) { return l.kind == kind && l.text == text; });
    if (match == queue.end())
        match = std::find_if(queue.begin(), queue.end(), [&](const Line &l) { return l.kind == kind; });
    if (match == queue.end())
        return false;
    // Taken out before it is shown: showing may send, and that could change the queue under the
    // iterator.
    const Line line = take(it, match);
    show(line, text);
    return true;
}

QList<int> OwnEchoes::QueueSizes() const
{
    QList<int> sizes;
    for (const std::deque<Line> &queue : m_waiting)
        sizes << int(queue.size());
    return sizes;
}

// The refusal is matched by target alone, so the oldest line goes whatever its kind.
bool OwnEchoes::Refused(QStringView target, QStringView reason)
{
    const std::optional<Line> taken = takeOldest(key(target));
    if (!taken)
        return false;
    const Line &line = *taken;
    report(line, QStringLiteral("* Not delivered to ") + line.target + QStringLiteral(": ") +
                     visible(line.target, line.text) + QStringLiteral(" (") +
                     reason.left(MaxReasonShown).toString() + u')');
    return true;
}

// All lines are moved out and the members emptied before the first report, so anything that
// showing them sets off meets an empty, consistent state. m_serial runs on, so serials stay
// unique.
void OwnEchoes::Closed()
{
    std::vector<Line> left;
    left.reserve(size_t(m_total));
    for (auto &queue : m_waiting)
        for (Line &line : queue)
            left.push_back(std::move(line));
    m_waiting.clear();
    m_order.clear();
    m_total = 0;
    std::sort(left.begin(), left.end(), [](const Line &a, const Line &b) { return a.serial < b.serial; });
    for (const Line &line : left)
        report(line, QStringLiteral("* Not confirmed as delivered to ") + line.target + QStringLiteral(": ") +
                             visible(line.target, line.text) + QStringLiteral(" (the connection closed)"));
}

void OwnEchoes::show(const Line &line, QStringView text)
{
    // A form whose window has been destroyed since holds a null pointer; the line then falls back
    // to the window open for its target, or the console.
    if (line.formed && (line.form.current || line.form.window))
        print(line.form.current ? nullptr : line.form.window.data(), line.form.head + visible(line.target, text), line.form.color, line.form.trigger);
    else
        showDefault(line.kind, line.target, text.toString());
}

void OwnEchoes::ShowUnknown(Kind kind, QStringView target, QStringView text)
{
    showDefault(kind, target.toString(), text.toString());
}

// With a window open for the target a message reads "<nick> text"; without one it reads "-> *bob*
// text", so the console line still names the receiver. A notice names its target either way.
void OwnEchoes::showDefault(Kind kind, const QString &target, const QString &text)
{
    const QString nick = m_server.ServerSetting(9);
    const QString shown = visible(target, text);
    QObject *window = windowOf(target);
    QString line;
    int slot = EchoSlotOwnText;
    switch (kind) {
    case Kind::Message:
        line = window ? u'<' + nick + QStringLiteral("> ") + shown
                      : QStringLiteral("-> *") + target + QStringLiteral("* ") + shown;
        break;
    case Kind::Action:
        slot = EchoSlotAction;
        line = (window ? QString() : QStringLiteral("-> *") + target + QStringLiteral("* ")) + QStringLiteral("* ") +
               nick + u' ' + shown;
        break;
    case Kind::Notice:
        slot = EchoSlotNotices;
        line = QStringLiteral("--> ") + target + QStringLiteral(" - ") + shown;
        break;
    }
    if (window)
        print(window, line, program().ColorSlots[size_t(slot)], -1);
    else
        emit m_server.ConsoleText(line, slot);
}

// Picks the place as show() does, but ignores the form's head, colour and trigger: a failure
// appears in the error colour and counts as other activity.
void OwnEchoes::report(const Line &line, const QString &what)
{
    const int color = program().ColorSlots[EchoSlotError];
    if (line.formed && (line.form.current || line.form.window)) {
        print(line.form.current ? nullptr : line.form.window.data(), what, color, Activity::Other);
        return;
    }
    if (QObject *window = windowOf(line.target))
        print(window, what, color, Activity::Other);
    else
        emit m_server.ConsoleText(what, EchoSlotError);
}

// A null window means the connection's current one. A negative trigger leaves the window's
// activity mark alone.
void OwnEchoes::print(QObject *window, const QString &text, int color, int trigger)
{
    if (!window) {
        AddTextCurrent(text, m_server.CollectionKey(), color, trigger < 0 ? Activity::None : trigger);
        return;
    }
    ChildWindow *w = AsChildWindow(window);
    if (!w)
        return;
    // Adding text may destroy the window, so the guard is checked before it is used again.
    const QPointer<QObject> alive(window);
    w->AddText(text, color);
    if (trigger >= 0 && alive)
        w->setEventTrigger(trigger);
}

QObject *OwnEchoes::windowOf(QStringView target) const
{
    const auto &registry = program().OpenWindows;
    if (!registry || target.isEmpty())
        return nullptr;
    const ServerTables &tables = m_server.Tables();
    // A message to the members of a rank ("@#room") is shown in the channel.
    qsizetype at = 0;
    // For "@#room" the loop stops at 1 and the name becomes "#room". A character that is also a
    // channel type ends it, and the last character is never skipped, so target[at] stays valid.
    // Without a channel type there, the whole target is looked up as a query.
    while (at + 1 < target.size() && at < 8 && tables.isStatusMessagePrefix(target[at]) &&
           !tables.isChannelType(target[at]))
        ++at;
    const bool channel = tables.isChannelType(target[at]);
    const QString name = (channel ? target.mid(at) : target).toString();
    ChildWindow *w = registry->Find(
        WindowKey(m_server.CollectionKey(), channel ? WindowKind::Channel : WindowKind::Query, name));
    return w ? w->Object() : nullptr;
}

// MaskSecrets gets a whole PRIVMSG line, so the target is there for it to judge by. If the masking
// altered the prefix itself, the text can't be cut out reliably and only asterisks are shown.
QString OwnEchoes::visible(const QString &target, QStringView text) const
{
    // Passwords to services stay hidden, as in the debug window.
    const QString prefix = QStringLiteral("PRIVMSG ") + target + QStringLiteral(" :");
    const QString masked = MaskSecrets(prefix + text.toString());
    return masked.startsWith(prefix) ? masked.mid(prefix.size()) : QStringLiteral("********");
}
