/*
 * Limits how many DCC offers may hold a place at once and folds the refusals of a burst into one
 * console line. Take either returns a shared pointer whose deleter lowers the counts again, or
 * notes the refusal and sees that a timer is running. That timer waits again or calls flush, which
 * writes the line and resets the burst. Deleter and timer hold the shared State only weakly, so
 * either may still run after the budget is gone.
 */
#include "handlers/DccOfferBudget.h"

#include <QObject>
#include <QTimer>
#include <algorithm>

#include "core/ChatServices.h"
#include "core/ChildWindow.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "handlers/DccOfferRules.h"
#include "platform/Clock.h"

namespace {
// A burst is told once it has been quiet this long, or at the latest after
// the longer wait, so an endless flood still shows a line now and then.
constexpr int FoldQuietMs = 1000;
constexpr qint64 FoldLongestMs = 10000;

// A setting that yields no number or a negative one gives the fallback. 0 is a real bound: Take
// then refuses every offer, since 0 >= 0.
int bound(const IniKey &key, int fallback)
{
    const std::optional<qint32> n = IniLong(ReadKey(program().MainIniPath, key));
    return n && *n >= 0 ? *n : fallback;
}
} // namespace

DccOfferBudget::DccOfferBudget() : m_state(std::make_shared<State>()) {}

DccOfferBudget::Place DccOfferBudget::Take(const QString &sender, int connectionKey)
{
    const QString who = IrcFold(sender);
    State &s = *m_state;
    const int perSender = bound(Ini::Dcc::DCCMaxOffersPerNick, 3);
    const int all = bound(Ini::Dcc::DCCMaxOffers, 20);
    // With a bound of 3, a sender who already holds 3 places is refused the fourth. value() does
    // not insert an entry for an unknown sender.
    if (s.held.value(who) >= perSender || s.total >= all) {
        // Must come before the count below, because operator[] inserts the key. The sender is
        // listed once, in the spelling of the first refusal, while the counts use the folded name.
        if (!s.refused.contains(who))
            s.refusedOrder << sender;
        ++s.refused[who];
        ++s.refusedTotal;
        s.key = connectionKey;
        scheduleFlush(m_state);
        return nullptr;
    }
    ++s.held[who];
    ++s.total;
    const std::weak_ptr<State> weak = m_state;
    // The pointer only marks a held place; the deleter gives it back.
    static char token;
    // Runs when the last copy of the place goes. It keeps the folded name, so it lowers the same
    // entry that was raised above.
    return Place(static_cast<void *>(&token), [weak, who](void *) {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        --state->total;
        // Dropping the entry at zero keeps the hash from growing with each sender ever seen.
        if (--state->held[who] <= 0)
            state->held.remove(who);
    });
}

int DccOfferBudget::Held() const
{
    return m_state->total;
}

int DccOfferBudget::HeldBy(const QString &sender) const
{
    return m_state->held.value(IrcFold(sender));
}

void DccOfferBudget::scheduleFlush(const std::shared_ptr<State> &state)
{
    const qint64 now = TickCount();
    // Moves on with each refusal while firstRefusal stays put; the pending timer compares both
    // with the current time.
    state->lastRefusal = now;
    if (state->flushPending)
        return;
    state->flushPending = true;
    state->firstRefusal = now;
    arm(state, FoldQuietMs);
}

void DccOfferBudget::arm(const std::weak_ptr<State> &weak, int ms)
{
    // One timer per burst: it waits again while refusals keep coming.
    QTimer::singleShot(ms, [weak] {
        const std::shared_ptr<State> s = weak.lock();
        if (!s || !s->flushPending)
            return;
        const qint64 now = TickCount();
        const qint64 quiet = now - s->lastRefusal;
        const qint64 age = now - s->firstRefusal;
        if (quiet >= FoldQuietMs || age >= FoldLongestMs)
            flush(weak);
        else
            arm(weak, int(std::max<qint64>(1, std::min<qint64>(FoldQuietMs - quiet, FoldLongestMs - age))));
    });
}

void DccOfferBudget::flush(const std::weak_ptr<State> &weak)
{
    const std::shared_ptr<State> s = weak.lock();
    if (!s || !s->flushPending || s->refusedTotal == 0)
        return;
    QStringList parts;
    for (const QString &sender : std::as_const(s->refusedOrder)) {
        parts << QString::number(s->refused.value(IrcFold(sender))) + QStringLiteral(" from ") +
                     VisibleName(sender, 40);
        // Six senders show as five and "..."; exactly five get no dots.
        if (parts.size() == 5 && s->refusedOrder.size() > 5) {
            parts << QStringLiteral("...");
            break;
        }
    }
    const QString line = QStringLiteral("* Refused ") + QString::number(s->refusedTotal) +
                         QString::fromLatin1(s->refusedTotal == 1 ? " DCC offer (" : " DCC offers (") +
                         parts.join(QStringLiteral(", ")) +
                         QStringLiteral("): too many offers waiting or transfers running");
    s->refused.clear();
    s->refusedOrder.clear();
    s->refusedTotal = 0;
    // The burst is closed before the console is looked up, so without a console the line is
    // dropped and the next refusal starts afresh.
    s->flushPending = false;
    if (ChildWindow *console = OpenWindows().Console()) {
        // The key is that of the latest refusal, so a burst across several connections is told on
        // the last one.
        console->AddTextForConnection(line, s->key, program().ColorSlots[12]);
        console->setEventTrigger(Activity::Message);
    }
}

DccOfferBudget &dccOfferBudget()
{
    auto &b = chatServices().DccOffers;
    if (!b)
        b = std::make_shared<DccOfferBudget>();
    return *b;
}

void HoldPlaceWhileAlive(QObject *object, DccOfferBudget::Place place)
{
    if (!object || !place)
        return;
    // The connection's functor keeps the place; it goes with the object.
    QObject::connect(object, &QObject::destroyed, object, [place] { (void)place; });
}
