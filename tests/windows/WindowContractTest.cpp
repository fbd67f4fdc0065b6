// The window contract: the activity rule and its per-kind deviations, the
// OpenWindows key scheme and registry, and the weak active window.
#include <QHash>
#include <QWidget>
#include <memory>
#include <vector>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "windows/ChildWindowBase.h"

namespace {

// Counts what the windows ask of the bar.
class ContractCountingBar : public QObject, public WindowBarView {
public:
    ContractCountingBar() { program().WindowBar = this; }
    void DrawBar() override { ++draws; }
    void ActivityChanged() override { ++repaints; }
    // Draws at once, so nothing is ever pending.
    void FlushBar() override {}
    int draws = 0;
    int repaints = 0;
};

class Window : public ChildWindowBase {
public:
    explicit Window(WindowKind kind) : ChildWindowBase(kind) {}
    bool newQuery = false;

protected:
    ActivityRule Rule() const override { return newQuery ? ActivityRule::NewQuery : ChildWindowBase::Rule(); }
};

} // namespace

TEST(ActivityRule, TableOfOffers)
{
    using R = ActivityRule;
    struct Case {
        R rule;
        int current, offered;
        bool active;
        int level;
        bool repaint;
    } cases[] = {
        // A message outlasts joins, parts and other events; only a mention replaces it.
        {R::Standard, 1, 2, false, 1, false},
        {R::Standard, 1, 3, false, 1, false},
        {R::Standard, 1, 4, false, 1, false},
        {R::Standard, 1, 6, false, 1, false},
        {R::Standard, 1, 5, false, 5, true},
        // Joins, parts and other events give way to anything, also a lower level.
        {R::Standard, 2, 1, false, 1, true},
        {R::Standard, 4, 0, false, 0, true},
        {R::Standard, 0, 4, false, 4, true},
        {R::Standard, 3, 3, false, 3, false}, // same level: no repaint
        // A mention and a custom colour stay until the window is active.
        {R::Standard, 5, 1, false, 5, false},
        {R::Standard, 6, 4, false, 6, false},
        {R::Standard, 5, 6, false, 5, false},
        {R::Standard, 5, 1, true, 0, false},
        {R::Standard, 6, 4, true, 0, false},
        // The active window keeps 0 and the bar is not repainted.
        {R::Standard, 0, 5, true, 0, false},
        // A new query says "a message" whatever is offered, also while active.
        {R::NewQuery, 0, 5, false, 1, false},
        {R::NewQuery, 0, 5, true, 1, false},
        {R::NewQuery, 4, 2, false, 1, false},
        // DCC chat: a mention does not stick.
        {R::DccChat, 5, 1, false, 1, true},
        {R::DccChat, 2, 5, false, 2, false},
        {R::DccChat, 1, 5, false, 5, true},
        {R::DccChat, 1, 3, false, 1, false},
        {R::DccChat, 3, 6, false, 3, false},
        {R::DccChat, 4, 5, true, 0, false},
        // Debug, DCC file, list and browser windows stay at 0.
        {R::Ignored, 0, 5, false, 0, false},
        {R::Ignored, 0, 1, true, 0, false},
    };
    for (const Case &c : cases) {
        const ActivityChange got = OfferActivity(c.rule, c.current, c.offered, c.active);
        EXPECT_EQ(got.level, c.level) << int(c.rule) << ": " << c.current << " + " << c.offered;
        EXPECT_EQ(got.repaint, c.repaint) << int(c.rule) << ": " << c.current << " + " << c.offered;
    }
}

TEST(WindowContract, KindsKeepTheirDeviations)
{
    ContractCountingBar bar;
    // Kinds without activity report 0 whatever is offered, and never repaint.
    for (WindowKind kind : {WindowKind::Debug, WindowKind::DccFile, WindowKind::List, WindowKind::Browser}) {
        Window w(kind);
        for (int level : {1, 4, 5, 6})
            w.setEventTrigger(level);
        w.setEventColor(7);
        EXPECT_EQ(w.EventTrigger(), 0) << WindowKindName(kind).toStdString();
        EXPECT_EQ(w.EventColor(), 0) << WindowKindName(kind).toStdString();
    }
    // Console and DCC chat windows take levels but no colour.
    for (WindowKind kind : {WindowKind::Console, WindowKind::DccChat}) {
        Window w(kind);
        w.setEventTrigger(3);
        w.setEventColor(7);
        EXPECT_EQ(w.EventTrigger(), 3);
        EXPECT_EQ(w.EventColor(), 0);
    }
    EXPECT_EQ(bar.repaints, 2);
}

TEST(WindowContract, ChannelColourOnTheActiveWindowLastsUntilTheNextOffer)
{
    ContractCountingBar bar;
    Window chan(WindowKind::Channel);
    SetActiveWindow(&chan);
    chan.setEventColor(9);
    EXPECT_EQ(chan.EventTrigger(), 6);
    EXPECT_EQ(chan.EventColor(), 9);
    EXPECT_EQ(bar.repaints, 1);
    chan.setEventColor(9); // nothing changes: no repaint
    EXPECT_EQ(bar.repaints, 1);
    chan.setEventTrigger(1);
    EXPECT_EQ(chan.EventTrigger(), 0);
    EXPECT_EQ(chan.EventColor(), 9);

    // A query stores the colour and takes level 6 but leaves the repaint to
    // the command that set it.
    Window query(WindowKind::Query);
    query.setEventColor(4);
    EXPECT_EQ(query.EventTrigger(), 6);
    EXPECT_EQ(query.EventColor(), 4);
    EXPECT_EQ(bar.repaints, 1);
}

TEST(WindowContract, NewQueryTakesOneWithoutRepaintThenFollowsTheRule)
{
    ContractCountingBar bar;
    Window query(WindowKind::Query);
    query.newQuery = true;
    SetActiveWindow(&query);
    query.setEventTrigger(5);
    EXPECT_EQ(query.EventTrigger(), 1);
    EXPECT_EQ(bar.repaints, 0);
    query.newQuery = false;
    query.setEventTrigger(5);
    EXPECT_EQ(query.EventTrigger(), 0); // now the rule: active means 0,
    EXPECT_EQ(bar.repaints, 0);         // and the bar shows the active window alike at any level
    SetActiveWindow(nullptr);
    query.setEventTrigger(2);
    EXPECT_EQ(query.EventTrigger(), 2);
    EXPECT_EQ(bar.repaints, 1);
}

TEST(WindowContract, LevelChangesRepaintOnlyWhenTheLevelChanges)
{
    ContractCountingBar bar;
    Window chan(WindowKind::Channel);
    for (int level : {1, 1, 2, 3, 4, 1, 1})
        chan.setEventTrigger(level);
    EXPECT_EQ(chan.EventTrigger(), 1);
    EXPECT_EQ(bar.repaints, 1);
    chan.Activated();
    EXPECT_EQ(chan.EventTrigger(), 0);
    EXPECT_EQ(program().ActiveWindow.data(), &chan);
    EXPECT_EQ(bar.draws, 1);
}

TEST(WindowKeys, SchemeKeepsWindowsApart)
{
    struct Pair {
        WindowKey a, b;
        bool same;
        const char *why;
    } pairs[] = {
        {WindowKey::Channel(3, "#Help"), WindowKey::Channel(3, "#help"), true, "channel names fold"},
        {WindowKey::Channel(1, "#Chan[1]"), WindowKey::Channel(1, "#chan{1}"), true, "RFC 1459 brackets fold"},
        {WindowKey::Query(1, "Bob^"), WindowKey::Query(1, "bob~"), true, "RFC 1459 tilde folds"},
        {WindowKey::Query(1, "Bob^", CaseMapping::Ascii), WindowKey::Query(1, "bob~", CaseMapping::Ascii), false,
         "ASCII mapping keeps ^ and ~"},
        {WindowKey::Channel(12, "#a"), WindowKey::Channel(2, "#a1"), false, "#a+12 against #a1+2"},
        {WindowKey::Query(12, "Bob"), WindowKey::Query(2, "Bob1"), false, "!Bob+12 against !Bob1+2"},
        {WindowKey::Query(1, "nick"), WindowKey::Channel(1, "nick"), false, "kinds differ"},
        {WindowKey::Channel(1, "#a"), WindowKey::Channel(2, "#a"), false, "connections differ"},
        {WindowKey::DccChat(1, 5, "Bob"), WindowKey::DccChat(1, 6, "Bob"), false, "DCC serials differ"},
        {WindowKey::DccFile(1, 5, "Bob", "a b.txt"), WindowKey::DccFile(1, 5, "Bob", "a B.txt"), false,
         "file parts compare exactly"},
        {WindowKey::DccFile(1, 5, "ab", "c"), WindowKey::DccFile(1, 5, "a", "bc"), false, "nick and file stay apart"},
        {WindowKey::List(12, 1), WindowKey::List(1, 21), false, "*list1+12 against *list2+1"},
        {WindowKey::Browser(7), WindowKey::Browser(7), true, "same browser"},
        {WindowKey::Console(), WindowKey(0, WindowKind::Console), true, "console"},
    };
    for (const Pair &p : pairs) {
        EXPECT_EQ(p.a == p.b, p.same) << p.why;
        if (p.same) {
            EXPECT_EQ(qHash(p.a), qHash(p.b)) << p.why;
        }
    }
    // Display texts are for people; they still tell the windows apart.
    EXPECT_EQ(WindowKey::Channel(12, "#A").DisplayText(), "#a 12");
    EXPECT_EQ(WindowKey::Query(2, "Bob1").DisplayText(), "!bob1 2");
    EXPECT_EQ(WindowKey::List(4, 2).DisplayText(), "*list2 4");
    EXPECT_EQ(WindowKey::Debug().DisplayText(), "Debug");
}

TEST(WindowRegistry, KeepsOrderRefusesTakenKeysAndDropsClosedWindows)
{
    WindowRegistry reg;
    int changes = 0;
    QObject::connect(&reg, &WindowRegistry::Changed, [&] { ++changes; });
    Window console(WindowKind::Console), a(WindowKind::Channel), b(WindowKind::Channel);
    auto *q = new Window(WindowKind::Query);
    EXPECT_TRUE(reg.Add(WindowKey::Console(), &console));
    EXPECT_TRUE(reg.Add(WindowKey::Channel(12, "#a"), &a));
    EXPECT_TRUE(reg.Add(WindowKey::Channel(2, "#a1"), &b)); // no collision
    EXPECT_TRUE(reg.Add(WindowKey::Query(1, "Bob"), q));
    EXPECT_EQ(changes, 4);

    // A key another open window holds is refused; the first window keeps it.
    Window other(WindowKind::Channel);
    EXPECT_FALSE(reg.Add(WindowKey::Channel(12, "#A"), &other));
    EXPECT_EQ(reg.Find(WindowKey::Channel(12, "#a")), &a);
    EXPECT_TRUE(reg.Add(WindowKey::Channel(12, "#a"), &a)); // again under its own key

    EXPECT_EQ(reg.Windows(), (QList<ChildWindow *>{&console, &a, &b, q}));
    EXPECT_EQ(reg.Item(3), &b);
    EXPECT_EQ(reg.Item(5), nullptr);
    EXPECT_EQ(reg.Item(0), nullptr);
    EXPECT_EQ(reg.PositionOf(q), 4);
    EXPECT_EQ(reg.PositionOf(&other), 0);

    // A nick change moves the query to its new key in the same place.
    EXPECT_TRUE(reg.Rename(WindowKey::Query(1, "Bob"), WindowKey::Query(1, "Robert")));
    EXPECT_FALSE(reg.Contains(WindowKey::Query(1, "bob")));
    EXPECT_EQ(reg.PositionOf(q), 4);
    EXPECT_FALSE(reg.Rename(WindowKey::Query(1, "Robert"), WindowKey::Channel(12, "#a")));

    // A window that is destroyed without removing its key drops out at once,
    // and its key can be taken again.
    changes = 0;
    delete q;
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(reg.Count(), 3);
    EXPECT_EQ(reg.Find(WindowKey::Query(1, "Robert")), nullptr);
    EXPECT_TRUE(reg.Add(WindowKey::Query(1, "Robert"), &other));
    EXPECT_EQ(reg.PositionOf(&other), 4);

    reg.Remove(WindowKey::Channel(12, "#a"));
    EXPECT_EQ(reg.Windows(), (QList<ChildWindow *>{&console, &b, &other}));
    reg.Remove(WindowKey::Channel(12, "#a")); // not held: nothing happens
    EXPECT_EQ(reg.Count(), 3);
}

// The windows of one kind of one connection (or of every connection), as the
// handlers of quits, nick changes, a closed connection and DCC offers look
// them up: kept in step with adding, removing,
// renaming and destroying, in the order added.
TEST(WindowRegistry, KeepsEachConnectionsWindowsOfAKindInOrder)
{
    WindowRegistry reg;
    Window a(WindowKind::Channel), b(WindowKind::Channel), elsewhere(WindowKind::Channel);
    Window q1(WindowKind::Query), q2(WindowKind::Query);
    auto *q3 = new Window(WindowKind::Query);
    ASSERT_TRUE(reg.Add(WindowKey::Channel(5, "#a"), &a));
    ASSERT_TRUE(reg.Add(WindowKey::Query(5, "one"), &q1));
    ASSERT_TRUE(reg.Add(WindowKey::Channel(6, "#a"), &elsewhere));
    ASSERT_TRUE(reg.Add(WindowKey::Query(5, "two"), &q2));
    ASSERT_TRUE(reg.Add(WindowKey::Channel(5, "#b"), &b));
    ASSERT_TRUE(reg.Add(WindowKey::Query(5, "three"), q3));
    using L = QList<ChildWindow *>;
    EXPECT_EQ(reg.WindowsOf(5, WindowKind::Channel), (L{&a, &b}));
    EXPECT_EQ(reg.WindowsOf(6, WindowKind::Channel), (L{&elsewhere}));
    EXPECT_EQ(reg.WindowsOf(5, WindowKind::Query), (L{&q1, &q2, q3}));
    EXPECT_EQ(reg.WindowsOf(6, WindowKind::Query), L{});
    EXPECT_EQ(reg.WindowsOf(WindowKind::Channel), (L{&a, &elsewhere, &b})) << "every connection's, in order";

    EXPECT_TRUE(reg.Rename(WindowKey::Query(5, "one"), WindowKey::Query(5, "uno")));
    EXPECT_EQ(reg.WindowsOf(5, WindowKind::Query), (L{&q1, &q2, q3})) << "a rename keeps the place";
    // A window added again under a key of another kind (and connection) moves.
    ASSERT_TRUE(reg.Add(WindowKey::Query(6, "two"), &q2));
    EXPECT_EQ(reg.WindowsOf(5, WindowKind::Query), (L{&q1, q3}));
    EXPECT_EQ(reg.WindowsOf(6, WindowKind::Query), (L{&q2}));
    EXPECT_EQ(reg.WindowsOf(WindowKind::Query), (L{&q1, q3, &q2}));
    delete q3;
    EXPECT_EQ(reg.WindowsOf(5, WindowKind::Query), (L{&q1}));
    EXPECT_EQ(reg.WindowsOf(WindowKind::Query), (L{&q1, &q2}));
    reg.Remove(WindowKey::Channel(5, "#a"));
    EXPECT_EQ(reg.WindowsOf(5, WindowKind::Channel), (L{&b}));
    reg.Remove(WindowKey::Channel(5, "#b"));
    EXPECT_EQ(reg.WindowsOf(5, WindowKind::Channel), L{});
    EXPECT_EQ(reg.WindowsOf(WindowKind::Channel), (L{&elsewhere}));
    EXPECT_TRUE(reg.Rename(WindowKey::Channel(6, "#a"), WindowKey::Query(6, "#a")));
    EXPECT_EQ(reg.WindowsOf(WindowKind::Channel), L{}) << "a key of another kind moves it";
}

// Hundreds of windows come and go (closed ones leave holes that are filled
// in bursts): every look-up agrees with a plain list kept beside it.
TEST(WindowRegistry, LookUpsStayRightWhileManyWindowsComeAndGo)
{
    WindowRegistry reg;
    struct Held {
        WindowKey key;
        std::unique_ptr<Window> window;
    };
    std::vector<Held> model; // in the order added
    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(reg.Count(), int(model.size()));
        QList<ChildWindow *> all;
        QHash<int, QList<ChildWindow *>> byConnection;
        QList<ChildWindow *> queries;
        for (const Held &h : model) {
            all.append(h.window.get());
            if (h.key.kind == WindowKind::Query) {
                byConnection[h.key.connection].append(h.window.get());
                queries.append(h.window.get());
            }
            ASSERT_EQ(reg.Find(h.key), h.window.get());
            ASSERT_EQ(reg.WindowAt(h.window.get()), h.window.get());
            WindowKey key;
            ASSERT_TRUE(reg.KeyOf(h.window.get(), &key));
            ASSERT_EQ(key, h.key);
        }
        ASSERT_EQ(reg.Windows(), all);
        for (int c = 1; c <= 3; ++c)
            ASSERT_EQ(reg.WindowsOf(c, WindowKind::Query), byConnection.value(c)) << c;
        ASSERT_EQ(reg.WindowsOf(WindowKind::Query), queries);
        // Orders grow along the list.
        quint64 before = 0;
        for (const Held &h : model) {
            const quint64 order = reg.OrderOf(h.window.get());
            ASSERT_GT(order, before);
            before = order;
        }
        if (!model.empty()) {
            ASSERT_EQ(reg.PositionOf(model.back().window.get()), int(model.size()));
        }
    };
    int next = 0;
    const auto add = [&](int connection) {
        const WindowKind kind = next % 3 ? WindowKind::Query : WindowKind::Channel;
        const QString name = QStringLiteral("%1%2").arg(kind == WindowKind::Channel ? "#c" : "n").arg(next++);
        Held h{WindowKey(connection, kind, name), std::make_unique<Window>(kind)};
        ASSERT_TRUE(reg.Add(h.key, h.window.get()));
        model.push_back(std::move(h));
    };
    for (int i = 0; i < 300; ++i)
        add(1 + i % 3);
    check("added");
    // Every other one closes: by its key, or destroyed without a word.
    for (size_t i = 0; i < model.size(); ++i) {
        if (i % 4 == 0)
            reg.Remove(model[i].key);
        else if (i % 4 == 2)
            model[i].window.reset();
    }
    std::erase_if(model, [&, i = 0](const Held &) mutable { return i++ % 2 == 0; });
    check("half closed");
    // Renames keep the place; a window moved to another connection keeps
    // its place among that connection's windows too.
    for (size_t i = 0; i < model.size(); i += 7) {
        WindowKey to = model[i].key;
        to.name += QStringLiteral("-r");
        if (to.kind == WindowKind::Query)
            to.connection = to.connection % 3 + 1;
        ASSERT_TRUE(reg.Rename(model[i].key, to));
        model[i].key = to;
    }
    check("renamed");
    for (int i = 0; i < 200; ++i)
        add(1 + i % 3);
    EXPECT_GT(reg.OrderOf(model.back().window.get()), 300u) << "orders are never given twice";
    check("added again");
    while (model.size() > 3) {
        reg.Remove(model.front().key);
        model.erase(model.begin());
    }
    check("nearly empty");
    EXPECT_EQ(reg.Find(WindowKey::Query(1, QStringLiteral("n1"))), nullptr);
}

TEST(WindowRegistry, WindowsRegisterAndLeaveThemselves)
{
    EXPECT_FALSE(program().OpenWindows); // created on first use
    {
        Window chan(WindowKind::Channel);
        EXPECT_TRUE(chan.Register(WindowKey::Channel(3, "#Help")));
        EXPECT_TRUE(WindowExists(WindowKey::Channel(3, "#help")));
        WindowKey key;
        EXPECT_TRUE(chan.RegisteredKey(&key));
        EXPECT_EQ(key, WindowKey::Channel(3, "#HELP"));
        Window twin(WindowKind::Channel);
        EXPECT_FALSE(twin.Register(WindowKey::Channel(3, "#help")));
        EXPECT_FALSE(twin.RegisteredKey(&key));
        chan.Unregister();
        EXPECT_FALSE(WindowExists(WindowKey::Channel(3, "#help")));
        EXPECT_TRUE(twin.Register(WindowKey::Channel(3, "#help")));
    }
    EXPECT_EQ(program().OpenWindows->Count(), 0);
}

TEST(ActiveWindow, WeakAndFallsBackToTheConsole)
{
    Window console(WindowKind::Console);
    EXPECT_EQ(ActiveWindowOrConsole(), nullptr);
    console.Register(WindowKey::Console());
    EXPECT_EQ(ActiveWindowOrConsole(), &console);
    for (WindowKind kind : {WindowKind::Channel, WindowKind::Query, WindowKind::Debug, WindowKind::DccChat,
                            WindowKind::List, WindowKind::Browser}) {
        auto *w = new Window(kind);
        w->Activated();
        EXPECT_TRUE(IsActiveWindow(w));
        EXPECT_EQ(ActiveWindowOrConsole(), w);
        delete w; // closing any kind of active window leaves no dangling reference
        EXPECT_TRUE(program().ActiveWindow.isNull());
        EXPECT_EQ(ActiveWindowOrConsole(), &console);
    }
}

TEST(WindowContract, ConnectionIsWeak)
{
    auto *server = new clsServer;
    server->setCollectionKey(7);
    Window chan(WindowKind::Channel);
    chan.setServer(server);
    EXPECT_EQ(chan.Server(), server);
    EXPECT_EQ(chan.ServerKey(), 7);
    delete server;
    EXPECT_EQ(chan.Server(), nullptr);
    EXPECT_EQ(chan.ServerKey(), 0);
}
