// The message hook on real widgets (offscreen): call order, swallowing,
// replaced events, chained hooks, propagation and destruction.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>
#include <functional>
#include <utility>

#include "core/SuperClass.h"

namespace {
// Types from QEvent::User (1000) up mean nothing to QWidget, so Probe alone decides their outcome:
// it accepts kPing (1001) and refuses kPong (1002). The tests can thus tell a result of 1 from one
// of 0.
const auto kPing = QEvent::Type(QEvent::User + 1);
const auto kPong = QEvent::Type(QEvent::User + 2);

// A window that records what its own handling saw.
class Probe : public QWidget {
public:
    // Not owned. A test gives the same list to its windows and sinks, so the order of the entries
    // is the order of the calls.
    QStringList *log;
    explicit Probe(QStringList *l, QWidget *parent = nullptr) : QWidget(parent), log(l) {}

protected:
    // Logs only the types the tests send, as "W1001" for kPing; the show, paint and layout events
    // of a real widget would otherwise fill the log. The value returned here is what a sink's
    // After later gets as its result, 1 for true and 0 for false.
    bool event(QEvent *e) override
    {
        if (e->type() == kPing || e->type() == kPong || e->type() == QEvent::MouseButtonPress)
            log->append(QStringLiteral("W%1").arg(int(e->type())));
        if (e->type() == kPing)
            return true;
        if (e->type() == kPong)
            return false; // reported as not handled
        return QWidget::event(e);
    }
};

// A sink whose behaviour each test fills in.
struct Sink : ISubclassingSink {
    QString name;
    QStringList *log;
    // Either function may stay empty and is then skipped, leaving a sink that only logs.
    std::function<void(bool &, qintptr &, QObject *&, QEvent *&)> before;
    std::function<void(qintptr &, QEvent *)> after;
    Sink(const QString &n, QStringList *l) : name(n), log(l) {}
    // Logs before it calls the function, so the entry names the type that came in even when the
    // function then puts another event in its place.
    void Before(bool &handled, qintptr &result, QObject *&window, QEvent *&event) override
    {
        log->append(name + QStringLiteral("B%1").arg(int(event->type())));
        if (before)
            before(handled, result, window, event);
    }
    // The entry ends with the result, as in "sA1001:1" for a kPing the window accepted.
    void After(qintptr &result, QObject *, QEvent *event) override
    {
        log->append(name + QStringLiteral("A%1:%2").arg(int(event->type())).arg(result));
        if (after)
            after(result, event);
    }
};

// The type as the log spells it, for either of the two types.
QString ping(int type) { return QString::number(type); }
} // namespace

// Follows one event through Before, window and After, then shows what a swallowed and an unlisted
// event skip.
TEST(clsSuperClass, BeforeWindowAfterInOrderAndSwallowing)
{
    QStringList log;
    Probe w(&log);
    Sink sink(QStringLiteral("s"), &log);
    clsSuperClass hook;
    // The lists belong to the hook and are filled before it is attached to a window.
    hook.AddBeforeMsgs({kPing, kPong});
    hook.AddAfterMsgs({kPing});
    ASSERT_TRUE(hook.Subclass(&w, &sink));
    // A hook that already has a window refuses a second Subclass and keeps the first.
    EXPECT_FALSE(hook.Subclass(&w, &sink));
    EXPECT_EQ(hook.hwnd(), &w);

    QEvent e(kPing);
    EXPECT_TRUE(QCoreApplication::sendEvent(&w, &e));
    EXPECT_EQ(log, (QStringList{QStringLiteral("sB") + ping(kPing), QStringLiteral("W") + ping(kPing),
                                QStringLiteral("sA") + ping(kPing) + QStringLiteral(":1")}));

    // Swallowed: neither the window nor After sees it, and the sender gets true.
    log.clear();
    // Any result other than 0 reaches the sender as true, so the 5 set here makes sendEvent return
    // true.
    sink.before = [](bool &handled, qintptr &result, QObject *&, QEvent *&) {
        handled = true;
        result = 5;
    };
    QEvent e2(kPing);
    EXPECT_TRUE(QCoreApplication::sendEvent(&w, &e2));
    EXPECT_EQ(log, QStringList{QStringLiteral("sB") + ping(kPing)});

    // Events in no list pass untouched; AllBeforeMsgs takes every event.
    log.clear();
    sink.before = nullptr;
    QEvent e3(QEvent::Type(QEvent::User + 3));
    QCoreApplication::sendEvent(&w, &e3);
    // Probe doesn't log this type either, so an empty log speaks for the sink; after the switch
    // below the sink's entry stands alone for the same reason.
    EXPECT_TRUE(log.isEmpty());
    hook.setAllBeforeMsgs(true);
    QCoreApplication::sendEvent(&w, &e3);
    EXPECT_EQ(log, QStringList{QStringLiteral("sB%1").arg(QEvent::User + 3)});
}

// Swallowing with a real widget behind the hook: the line edit's text shows which keys got
// through.
TEST(clsSuperClass, BeforeCanSwallowRealKeysOfALineEdit)
{
    QStringList log;
    QLineEdit edit;
    edit.show();
    Sink sink(QStringLiteral("s"), &log);
    // The cast holds because KeyPress is the only type this hook lists.
    sink.before = [](bool &handled, qintptr &, QObject *&, QEvent *&e) {
        handled = static_cast<QKeyEvent *>(e)->key() == Qt::Key_X;
    };
    clsSuperClass hook;
    hook.AddBeforeMsgs({QEvent::KeyPress});
    ASSERT_TRUE(hook.Subclass(&edit, &sink));
    for (const auto &[key, text] : {std::pair{Qt::Key_A, "a"}, {Qt::Key_X, "x"}, {Qt::Key_B, "b"}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
        QCoreApplication::sendEvent(&edit, &press);
    }
    EXPECT_EQ(edit.text(), QStringLiteral("ab"));
    // The sink was asked about all three keys, though only two reached the edit.
    EXPECT_EQ(log.size(), 3);
}

// Before may point the event at another one. The window then handles the new event, and the new
// type, not the one that was sent, is looked up in the After list.
TEST(clsSuperClass, ReplacedEventReachesTheWindowAndDecidesAfter)
{
    QStringList log;
    Probe w(&log);
    Sink sink(QStringLiteral("s"), &log);
    // Lives in the test and not in the lambda, since the event is still used after Before has
    // returned.
    QEvent pong(kPong);
    sink.before = [&](bool &, qintptr &, QObject *&, QEvent *&e) { e = &pong; };
    clsSuperClass hook;
    hook.AddBeforeMsgs({kPing});
    hook.AddAfterMsgs({kPong}); // only the new type is listed for After
    ASSERT_TRUE(hook.Subclass(&w, &sink));
    QEvent e(kPing);
    QCoreApplication::sendEvent(&w, &e);
    // The result is 0 because Probe refuses kPong.
    EXPECT_EQ(log, (QStringList{QStringLiteral("sB") + ping(kPing), QStringLiteral("W") + ping(kPong),
                                QStringLiteral("sA") + ping(kPong) + QStringLiteral(":0")}));

    // A replaced key reaches a real line edit as the new key.
    QLineEdit edit;
    // Type and text both matter here: the edit inserts the text that the key event carries.
    QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    Sink keys(QStringLiteral("k"), &log);
    keys.before = [&](bool &, qintptr &, QObject *&, QEvent *&e) { e = &b; };
    clsSuperClass keyHook;
    keyHook.AddBeforeMsgs({QEvent::KeyPress});
    ASSERT_TRUE(keyHook.Subclass(&edit, &keys));
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&edit, &a);
    EXPECT_EQ(edit.text(), QStringLiteral("b"));
}

// Two hooks on one window nest: the newest sees the event first in Before and last in After.
// Taking out the older one must leave the newer one working.
TEST(clsSuperClass, ChainedHooksAndUnhookingTheOlderFirst)
{
    QStringList log;
    Probe w(&log);
    Sink one(QStringLiteral("1"), &log), two(QStringLiteral("2"), &log);
    clsSuperClass older, newer;
    for (clsSuperClass *h : {&older, &newer}) {
        h->AddBeforeMsgs({kPing});
        h->AddAfterMsgs({kPing});
    }
    ASSERT_TRUE(older.Subclass(&w, &one));
    ASSERT_TRUE(newer.Subclass(&w, &two));
    QEvent e(kPing);
    QCoreApplication::sendEvent(&w, &e);
    const QString p = ping(kPing);
    // Both After calls report the 1 from the single delivery to the window; a second "W" would
    // mean that each hook had run the window on its own.
    EXPECT_EQ(log, (QStringList{QStringLiteral("2B") + p, QStringLiteral("1B") + p, QStringLiteral("W") + p,
                                QStringLiteral("1A") + p + QStringLiteral(":1"),
                                QStringLiteral("2A") + p + QStringLiteral(":1")}));

    log.clear();
    EXPECT_TRUE(older.Unsubclass());
    // Nothing is attached any more, so the second call says false.
    EXPECT_FALSE(older.Unsubclass());
    QEvent e2(kPing);
    QCoreApplication::sendEvent(&w, &e2);
    EXPECT_EQ(log, (QStringList{QStringLiteral("2B") + p, QStringLiteral("W") + p,
                                QStringLiteral("2A") + p + QStringLiteral(":1")}));
}

// To call After, the hook needs the window's result and so has to see the delivery through. The
// press that the child ignores must still travel to the parent only once. Only the parent is a
// Probe, so each "W" in the log is a delivery to the parent.
TEST(clsSuperClass, AfterOnAChildDoesNotDeliverTwiceToTheParent)
{
    QStringList log;
    Probe parent(&log);
    QWidget child(&parent); // ignores mouse presses, which then travel to the parent
    parent.resize(100, 100);
    child.setGeometry(10, 10, 20, 20);
    parent.show();
    Sink sink(QStringLiteral("s"), &log);
    clsSuperClass hook;
    hook.AddAfterMsgs({QEvent::MouseButtonPress});
    ASSERT_TRUE(hook.Subclass(&child, &sink));
    // The child sits at (10, 10), so its own point (5, 5) is (15, 15) in the parent.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(15, 15), QPointF(15, 15), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&child, &press);
    EXPECT_EQ(log.count(QStringLiteral("W%1").arg(int(QEvent::MouseButtonPress))), 1) << log.join(u' ').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("sA")).size(), 1);
}

// Covers the return values of the lists, the calls on a hook without a window, and a sink that
// runs the window itself.
TEST(clsSuperClass, ListsAndCallOrigWndProc)
{
    clsSuperClass hook;
    // False tells that at least one type was listed already, here the second 5; the type is in the
    // list all the same.
    EXPECT_FALSE(hook.AddBeforeMsgs({5, 5}));
    EXPECT_TRUE(hook.HasBeforeMsgs(5));
    EXPECT_TRUE(hook.RemoveBeforeMsg(5));
    EXPECT_FALSE(hook.HasBeforeMsgs(5));
    EXPECT_FALSE(hook.RemoveBeforeMsg(5));
    EXPECT_TRUE(hook.AddAfterMsgs({7, 8}));
    // The 7 is a duplicate and makes the answer false, yet the 9 beside it is still added.
    EXPECT_FALSE(hook.AddAfterMsgs({9, 7}));
    EXPECT_TRUE(hook.HasAfterMsgs(9));
    QEvent e(kPing);
    // Without a window there is no result to give, so the optional is empty rather than 0, which
    // would read as "not handled".
    EXPECT_FALSE(hook.CallOrigWndProc(&e).has_value());
    EXPECT_FALSE(hook.Unsubclass());

    // A sink that runs the window itself from Before and then swallows: the
    // window handles the event once. Removing the only Before type stops the calls.
    QStringList log;
    Probe w(&log);
    Sink sink(QStringLiteral("s"), &log);
    clsSuperClass h;
    std::optional<qintptr> inner;
    // The nested call delivers to the window and yields its result. Setting handled afterwards
    // keeps the hook from delivering the event a second time.
    sink.before = [&](bool &handled, qintptr &, QObject *&, QEvent *&ev) {
        inner = h.CallOrigWndProc(ev);
        handled = true;
    };
    h.AddBeforeMsgs({kPing});
    ASSERT_TRUE(h.Subclass(&w, &sink));
    QEvent e2(kPing);
    QCoreApplication::sendEvent(&w, &e2);
    // The 1 is Probe's true for kPing.
    EXPECT_EQ(inner, std::optional<qintptr>(1));
    EXPECT_EQ(log.count(QStringLiteral("W") + ping(kPing)), 1);
    h.RemoveBeforeMsg(kPing);
    log.clear();
    // The hook is still attached, but with no type left in its list the event goes straight to the
    // window.
    QCoreApplication::sendEvent(&w, &e2);
    EXPECT_EQ(log, QStringList{QStringLiteral("W") + ping(kPing)});
}

// Covers both ways a hook and its window can part early: the window dies first, or the hook is
// removed or deleted while its own sink is being called.
TEST(clsSuperClass, DestroyedWindowAndSelfUnhookingSink)
{
    QStringList log;
    clsSuperClass hook;
    Sink sink(QStringLiteral("s"), &log);
    {
        auto *w = new Probe(&log);
        hook.AddBeforeMsgs({kPing});
        ASSERT_TRUE(hook.Subclass(w, &sink));
        delete w;
    }
    // The dead window is forgotten at once, but the hook still counts as attached: the first
    // Unsubclass says true and only the next one false.
    EXPECT_EQ(hook.hwnd(), nullptr);
    EXPECT_TRUE(hook.Unsubclass());
    EXPECT_FALSE(hook.Unsubclass());

    // A sink may remove its own hook from inside Before; the event still goes on.
    Probe w(&log);
    // Once the hook is gone its After isn't called either, though kPing is on that list, while the
    // window still gets the event.
    sink.before = [&](bool &, qintptr &, QObject *&, QEvent *&) { hook.Unsubclass(); };
    hook.AddAfterMsgs({kPing});
    // kPing is still on the Before list from the first window: the lists outlast unhooking.
    ASSERT_TRUE(hook.Subclass(&w, &sink));
    log.clear();
    QEvent e(kPing);
    QCoreApplication::sendEvent(&w, &e);
    EXPECT_EQ(log, (QStringList{QStringLiteral("sB") + ping(kPing), QStringLiteral("W") + ping(kPing)}));
    QCoreApplication::sendEvent(&w, &e);
    // Two entries from the first event plus one "W" from the second, which meets no hook.
    EXPECT_EQ(log.size(), 3);

    // Deleting the hook object from its sink is survived too.
    auto *owned = new clsSuperClass;
    owned->AddBeforeMsgs({kPing});
    // Runs only once, as the hook that calls it is gone afterwards.
    sink.before = [&](bool &, qintptr &, QObject *&, QEvent *&) { delete owned; };
    ASSERT_TRUE(owned->Subclass(&w, &sink));
    log.clear();
    QCoreApplication::sendEvent(&w, &e);
    EXPECT_EQ(log, (QStringList{QStringLiteral("sB") + ping(kPing), QStringLiteral("W") + ping(kPing)}));
}

// After must still run when the window died while handling the event, but with a null window in
// place of a dangling pointer.
TEST(clsSuperClass, WindowDeletingItselfInItsHandlerReachesAfterAsNull)
{
    // A window that deletes itself on the event, as a closing dialog may.
    struct SelfDeleting : QWidget {
        bool event(QEvent *e) override
        {
            if (e->type() == kPing) {
                delete this;
                return true;
            }
            return QWidget::event(e);
        }
    };
    QStringList log;
    // Starts as something other than null, so the null seen at the end can only have come from
    // After.
    QObject *seen = reinterpret_cast<QObject *>(1);
    struct NullCheck : Sink {
        QObject **seen;
        NullCheck(QStringList *l, QObject **s) : Sink(QStringLiteral("n"), l), seen(s) {}
        // Keeps the window it was given, which the plain Sink ignores.
        void After(qintptr &result, QObject *window, QEvent *event) override
        {
            *seen = window;
            Sink::After(result, window, event);
        }
    } check(&log, &seen);
    clsSuperClass hook;
    hook.AddAfterMsgs({kPing});
    // Turns null when the widget is deleted, so the test can check that without touching the dead
    // object.
    QPointer<QWidget> w = new SelfDeleting;
    ASSERT_TRUE(hook.Subclass(w, &check));
    QEvent e(kPing);
    QCoreApplication::sendEvent(w, &e);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(seen, nullptr);
    // The result is the true that the handler returned after deleting its window.
    EXPECT_EQ(log, QStringList{QStringLiteral("nA%1:1").arg(int(kPing))});
    EXPECT_EQ(hook.hwnd(), nullptr);
    EXPECT_TRUE(hook.Unsubclass());
}

// Each hook should see an event once, however many inner deliveries the other hooks make. The
// later parts set the limits of that rule: a new event, another window, and a hook that is deleted
// during the delivery.
TEST(clsSuperClass, OlderHookDeliveringForAfterDoesNotRepeatTheNewerHooksBefore)
{
    // The newer hook only looks before the window, the older one only after:
    // the older one runs the window itself, and the newer one, which has seen
    // the event already, must not see it again on that inner delivery.
    QStringList log;
    Probe w(&log);
    Sink one(QStringLiteral("1"), &log), two(QStringLiteral("2"), &log);
    clsSuperClass older, newer;
    older.AddAfterMsgs({kPing});
    newer.AddBeforeMsgs({kPing});
    ASSERT_TRUE(older.Subclass(&w, &one));
    ASSERT_TRUE(newer.Subclass(&w, &two));
    const QString p = ping(kPing);
    QEvent e(kPing);
    QCoreApplication::sendEvent(&w, &e);
    EXPECT_EQ(log, (QStringList{QStringLiteral("2B") + p, QStringLiteral("W") + p,
                                QStringLiteral("1A") + p + QStringLiteral(":1")}));

    // The same from the older hook's CallOrigWndProc inside its own Before.
    log.clear();
    older.AddBeforeMsgs({kPong});
    newer.AddBeforeMsgs({kPong});
    // The inner delivery meets the newer hook again, which has already logged kPong, so a second
    // "2B" would show up in the log.
    one.before = [&](bool &handled, qintptr &, QObject *&, QEvent *&ev) {
        older.CallOrigWndProc(ev);
        handled = true;
    };
    QEvent e2(kPong);
    QCoreApplication::sendEvent(&w, &e2);
    const QString q = ping(kPong);
    EXPECT_EQ(log, (QStringList{QStringLiteral("2B") + q, QStringLiteral("1B") + q, QStringLiteral("W") + q}));

    // An event the window sends itself while handling is a new one: every hook sees it.
    log.clear();
    // The function swallows and holds on to the older hook; neither belongs in the part that
    // follows.
    one.before = nullptr;
    struct Resender : Probe {
        using Probe::Probe;
        bool event(QEvent *e) override
        {
            // The inner event is sent before Probe logs the outer one, so "W" for kPong comes
            // ahead of "W" for kPing.
            if (e->type() == kPing) {
                QEvent inner(kPong);
                QCoreApplication::sendEvent(this, &inner);
            }
            return Probe::event(e);
        }
    } r(&log);
    clsSuperClass olderR, newerR;
    olderR.AddAfterMsgs({kPing});
    newerR.AddBeforeMsgs({kPing, kPong});
    ASSERT_TRUE(olderR.Subclass(&r, &one));
    ASSERT_TRUE(newerR.Subclass(&r, &two));
    QEvent e3(kPing);
    QCoreApplication::sendEvent(&r, &e3);
    // kPing passes the newer hook and enters the window, which sends kPong. That passes the newer
    // hook as well and is handled, then kPing's own handling ends and the older hook's After runs.
    EXPECT_EQ(log, (QStringList{QStringLiteral("2B") + p, QStringLiteral("2B") + q, QStringLiteral("W") + q,
                                QStringLiteral("W") + p, QStringLiteral("1A") + p + QStringLiteral(":1")}));

    // Pointed at another window, the event passes all of that window's own
    // hooks, those installed after the redirecting one included.
    Probe other(&log), first(&log);
    Sink three(QStringLiteral("3"), &log), four(QStringLiteral("4"), &log);
    clsSuperClass otherHook, redirect;
    // Only the window is changed; the event stays the same object.
    four.before = [&](bool &, qintptr &, QObject *&window, QEvent *&) { window = &other; };
    redirect.AddBeforeMsgs({kPing});
    ASSERT_TRUE(redirect.Subclass(&first, &four));
    otherHook.AddBeforeMsgs({kPing});
    ASSERT_TRUE(otherHook.Subclass(&other, &three));
    log.clear();
    QEvent e5(kPing);
    QCoreApplication::sendEvent(&first, &e5);
    // One "W" only: the event went to the other window instead of the first, not to both.
    EXPECT_EQ(log, (QStringList{QStringLiteral("4B") + p, QStringLiteral("3B") + p, QStringLiteral("W") + p}));

    // The window's handling may delete the hook that is delivering to it.
    struct Killer : Probe {
        clsSuperClass *victim = nullptr;
        using Probe::Probe;
        bool event(QEvent *e) override
        {
            // Set to null before the delete, so a further kPing can't delete the hook twice.
            if (e->type() == kPing)
                delete std::exchange(victim, nullptr);
            return Probe::event(e);
        }
    } k(&log);
    k.victim = new clsSuperClass;
    k.victim->AddAfterMsgs({kPing});
    ASSERT_TRUE(k.victim->Subclass(&k, &one));
    log.clear();
    QEvent e4(kPing);
    QCoreApplication::sendEvent(&k, &e4);
    EXPECT_EQ(k.victim, nullptr);
    // The sink would have logged "1A", but the hook that owed it the call died inside the window's
    // handler.
    EXPECT_EQ(log, QStringList{QStringLiteral("W") + p});
}
