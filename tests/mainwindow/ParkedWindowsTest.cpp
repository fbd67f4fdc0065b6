// Windows opened in the background wait without an MDI frame (and without
// their chat view) until first shown; a burst of windows opened in front,
// in one event-loop turn or over several, frames only the first and the
// last; the window keys put their target in front; shut-down with thousands
// of windows stays quick.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/SlicedWork.h"
#include "mainwindow/ChildParking.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/frmMain.h"
#include "MainWindowTestSupport.h"
#include "support/LoopProbe.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "support/TimeBound.h"
#include "windows/ChanBar.h"
#include "windows/MainWindowLink.h"
#include "core/IniHelpers.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

namespace {

class NoPrompts : public Prompter {
public:
    int MessageBox(const QString &, int, const QString &) override { return Prompter::Yes; }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
};

class ParkedWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderForMainWindow(folder, std::make_shared<NoPrompts>());
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n");
        folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=irc.example\nNickname=me\n");
        window = std::make_unique<frmMain>();
        window->Load();
        spinEventLoop(20);
        // Windows of a connection get a button in the bar.
        server = program().Connections->Add(7)->Server();
    }
    void TearDown() override
    {
        if (window)
            window->QueryUnload(false);
        window.reset();
    }
    frmQuery *open(const QString &nick, bool background)
    {
        auto *q = new frmQuery;
        q->setServer(server);
        q->setUser_Name(nick);
        q->Register(WindowKey::Query(7, nick));
        MainWindow().ShowChild(q, background);
        return q;
    }
    qsizetype frames() const { return window->MdiArea()->subWindowList().size(); }

    TempProgramFolder folder;
    std::unique_ptr<frmMain> window;
    clsServer *server = nullptr;
};

TEST_F(ParkedWindows, BackgroundWindowWaitsForItsFrameAndViewUntilShown)
{
    const qsizetype before = frames();
    ChildWindow *active = AsChildWindow(program().ActiveWindow.data());
    frmQuery *q = open(QStringLiteral("bob"), true);
    q->AddText(QStringLiteral("<bob> first"), 0);
    q->AddText(QStringLiteral("<bob> second"), 0);
    spinEventLoop(20);

    EXPECT_EQ(frames(), before);
    EXPECT_TRUE(q->Parked());
    EXPECT_FALSE(q->WidgetsBuilt());
    EXPECT_EQ(AsChildWindow(program().ActiveWindow.data()), active) << "a window in the background is not activated";
    // Open for everything that lists windows: the bar gives it a button.
    EXPECT_TRUE(q->IsShown());
    EXPECT_TRUE(window->WindowBar()->Buttons().contains(q));
    EXPECT_GT(q->WindowPos(), 0);

    // Its button shows it: a frame, its view with the lines it kept, active.
    SetActiveWindow(q);
    q->ShowAndFocus();
    spinEventLoop(20);
    EXPECT_EQ(frames(), before + 1);
    EXPECT_FALSE(q->Parked());
    ASSERT_TRUE(q->WidgetsBuilt());
    EXPECT_EQ(window->MdiArea()->activeSubWindow(), q->parentWidget());
    const QString text = q->ChatView()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("<bob> first\n")) && text.endsWith(QStringLiteral("<bob> second")))
        << text.toStdString();
    // Later lines go straight to the view.
    q->AddText(QStringLiteral("<bob> third"), 0);
    EXPECT_TRUE(q->ChatView()->toPlainText().endsWith(QStringLiteral("<bob> third")));
}

// A window waiting in the background is no window of its own and keeps its
// title itself; everything that reads the title gets it, and its frame
// shows it. A title set through QWidget meanwhile (a script's
// SetWindowText) is the one shown.
TEST_F(ParkedWindows, WaitingWindowsKeepTheirTitleForTheirFrame)
{
    frmQuery *q = open(QStringLiteral("bob"), true);
    q->sethost_name(QStringLiteral("bob@host.example"));
    frmQuery *scripted = open(QStringLiteral("ann"), true);
    spinEventLoop(20);
    const QString title = q->windowTitle();
    EXPECT_TRUE(title.startsWith(QStringLiteral("bob!bob@host.example {"))) << title.toStdString();
    EXPECT_FALSE(q->isWindow());
    EXPECT_EQ(q->Facts().caption, title);
    static_cast<QWidget *>(scripted)->setWindowTitle(QStringLiteral("Set by a script"));
    EXPECT_EQ(scripted->windowTitle(), QStringLiteral("Set by a script"));
    scripted->setUser_Name(QStringLiteral("ann"));
    EXPECT_TRUE(scripted->windowTitle().startsWith(QStringLiteral("ann {")));

    for (frmQuery *w : {q, scripted}) {
        const QString want = w->windowTitle();
        w->ShowAndFocus();
        spinEventLoop(20);
        auto *frame = qobject_cast<QMdiSubWindow *>(w->parentWidget());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(static_cast<QWidget *>(w)->windowTitle(), want);
        EXPECT_EQ(frame->windowTitle(), want);
    }
    // Once framed a new title reaches the frame at once.
    q->setUser_Name(QStringLiteral("robert"));
    EXPECT_TRUE(q->parentWidget()->windowTitle().startsWith(QStringLiteral("robert {")));

    // A window shown on its own, not through the main window, is a window of
    // its own with its title, as before.
    auto *lone = new frmQuery;
    lone->setWindowTitle(QStringLiteral("lone"));
    EXPECT_FALSE(lone->isWindow());
    lone->show();
    EXPECT_TRUE(lone->isWindow());
    EXPECT_TRUE(lone->isVisible());
    EXPECT_EQ(static_cast<QWidget *>(lone)->windowTitle(), QStringLiteral("lone"));
    delete lone;
}

TEST_F(ParkedWindows, WindowKeysBringTheTargetToTheFront)
{
    frmQuery *ann = open(QStringLiteral("ann"), false);
    open(QStringLiteral("bob"), false);
    frmQuery *cat = open(QStringLiteral("cat"), true);
    spinEventLoop(20);
    QLineEdit *edit = window->Input()->txtEdit();
    const WindowRegistry &windows = *program().OpenWindows;
    ASSERT_EQ(windows.PositionOf(cat), windows.Count());
    ASSERT_LE(windows.Count(), 9);
    const auto front = [&] { return AsChildWindow(window->MdiArea()->activeSubWindow()->widget()); };
    struct Step {
        Qt::Key key;
        ChildWindow *target;
    };
    // What the typed text will go to is what the user sees: a window behind
    // another, one waiting for its frame, the wrap back to the console.
    const Step steps[] = {
        {Qt::Key(Qt::Key_0 + windows.PositionOf(ann)), ann},
        {Qt::Key(Qt::Key_0 + windows.PositionOf(cat)), cat},
        {Qt::Key_PageUp, windows.Item(1)},
        {Qt::Key_PageDown, cat},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::to_string(s.key));
        QTest::keyClick(edit, s.key, Qt::ControlModifier);
        // A window waiting for its frame comes to the front once the loop
        // has framed it: a loaded machine takes longer than a fixed spin.
        waitFor(
            [&] {
                return AsChildWindow(program().ActiveWindow.data()) == s.target &&
                       window->MdiArea()->activeSubWindow() && front() == s.target;
            },
            5000);
        EXPECT_EQ(AsChildWindow(program().ActiveWindow.data()), s.target);
        EXPECT_EQ(front(), s.target);
    }
    EXPECT_FALSE(cat->Parked());
}

TEST_F(ParkedWindows, WindowsOpenedInFrontInOneTurnFrameTheFirstAndTheLast)
{
    // A loaded machine may take longer than the burst's longest wait to open
    // fifty windows; that wait has a test of its own.
    window->Parking()->setMaxWait(3600 * 1000);
    const qsizetype before = frames();
    QList<frmQuery *> opened;
    for (int i = 0; i < 50; ++i)
        opened << open(QStringLiteral("n%1").arg(i), false);
    EXPECT_EQ(frames(), before + 1);
    EXPECT_FALSE(opened.first()->Parked());
    EXPECT_TRUE(waitFor([&] { return !opened.last()->Parked(); }, 5000));
    EXPECT_EQ(frames(), before + 2);
    EXPECT_EQ(window->MdiArea()->activeSubWindow(), opened.last()->parentWidget());
    for (frmQuery *q : opened)
        EXPECT_TRUE(q->IsShown());
    EXPECT_TRUE(opened[25]->Parked());
    EXPECT_EQ(window->WindowBar()->Buttons().size(), 51);

    // The next turn starts afresh: a single window in front is framed at once.
    frmQuery *single = open(QStringLiteral("single"), false);
    EXPECT_FALSE(single->Parked());
}

// As a server's replies to many joins arrive, a slice per turn: the windows
// of later turns wait too, until a turn opens none. A burst that keeps its
// newest window waiting too long frames it and goes on.
TEST_F(ParkedWindows, ABurstOverManyTurnsFramesTheFirstAndTheLast)
{
    struct Case {
        const char *what;
        int maxWaitMs;
        int slowTurn; // -1: none
    };
    const Case cases[] = {
        {"quick turns", 3600 * 1000, -1},
        // The longest wait well above what a quick turn takes on a loaded
        // machine in the sanitizer build, so only the slow turn passes it.
        {"one turn slower than the longest wait", 1000, 2},
    };
    constexpr int Turns = 6, PerTurn = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Turns that open no window end the burst before.
        spinEventLoop(20);
        window->Parking()->setMaxWait(c.maxWaitMs);
        const qsizetype before = frames();
        QList<frmQuery *> opened;
        int turn = 0;
        std::function<void()> slice = [&] {
            if (turn == c.slowTurn)
                QThread::msleep(2 * c.maxWaitMs);
            for (int i = 0; i < PerTurn; ++i)
                opened << open(QStringLiteral("%1t%2n%3").arg(c.maxWaitMs).arg(turn).arg(i), false);
            if (++turn < Turns)
                QTimer::singleShot(0, window.get(), slice);
        };
        slice();
        ASSERT_TRUE(waitFor([&] { return turn == Turns && !opened.last()->Parked(); }, 10000));
        EXPECT_FALSE(opened.first()->Parked());
        EXPECT_EQ(window->MdiArea()->activeSubWindow(), opened.last()->parentWidget());
        // Only the newest window of a burst is ever framed for it.
        EXPECT_TRUE(opened[opened.size() - 2]->Parked());
        EXPECT_TRUE(opened[PerTurn]->Parked());
        if (c.slowTurn < 0) {
            EXPECT_EQ(frames(), before + 2);
        } else {
            // The slow turn's newest window, framed while the burst went on.
            EXPECT_FALSE(opened[(c.slowTurn + 1) * PerTurn - 1]->Parked());
            EXPECT_TRUE(opened[(c.slowTurn + 1) * PerTurn]->Parked());
        }
        // After the burst a new window is framed at once.
        EXPECT_FALSE(open(QStringLiteral("%1after").arg(c.maxWaitMs), false)->Parked());
    }
}

// A turn that opens no window while received lines still wait (on a busy
// machine a slice may hold only one channel's names) does not end the burst;
// a window the user brings forward meanwhile keeps the front when it ends.
TEST_F(ParkedWindows, ABurstGoesOnWhileReceivedLinesWaitAndYieldsToAChosenWindow)
{
    window->Parking()->setMaxWait(3600 * 1000);
    frmQuery *chosen = open(QStringLiteral("chosen"), false);
    ASSERT_TRUE(waitFor([&] { return !chosen->Parked(); }, 10000));
    // The burst of "chosen" ends in a turn that opens none.
    spinEventLoop(50);

    bool linesWait = true;
    server->ReceiveWork().Add([&linesWait](SliceBudget &budget) {
        budget.Count(1 << 20);
        return linesWait;
    });
    const qsizetype before = frames();
    frmQuery *first = open(QStringLiteral("first"), false);
    frmQuery *middle = open(QStringLiteral("middle"), false);
    EXPECT_FALSE(first->Parked());
    // Turns go by with nothing opened, but the connection's lines still wait.
    spinEventLoop(300);
    EXPECT_TRUE(middle->Parked());
    EXPECT_EQ(frames(), before + 1);
    frmQuery *newest = open(QStringLiteral("newest"), false);
    linesWait = false;
    ASSERT_TRUE(waitFor([&] { return !newest->Parked(); }, 10000));
    EXPECT_TRUE(middle->Parked());
    EXPECT_EQ(frames(), before + 2);
    EXPECT_EQ(window->MdiArea()->activeSubWindow(), newest->parentWidget());

    // Again, and the user brings "chosen" forward before the burst ends.
    spinEventLoop(50);
    linesWait = true;
    server->ReceiveWork().Add([&linesWait](SliceBudget &budget) {
        budget.Count(1 << 20);
        return linesWait;
    });
    open(QStringLiteral("again"), false);
    frmQuery *waiting = open(QStringLiteral("waiting"), false);
    ASSERT_TRUE(waiting->Parked());
    chosen->ShowAndFocus();
    linesWait = false;
    ASSERT_TRUE(waitFor([&] { return server->ReceiveWork().IsIdle(); }, 10000));
    spinEventLoop(300);
    EXPECT_TRUE(waiting->Parked());
    EXPECT_EQ(window->MdiArea()->activeSubWindow(), chosen->parentWidget());
    EXPECT_EQ(AsChildWindow(program().ActiveWindow.data()), static_cast<ChildWindow *>(chosen));
}

// Opened while the windows are maximised, a window restored later gets a
// usable frame inside the area, not a bare caption.
TEST_F(ParkedWindows, AWindowOpenedMaximisedRestoresToAUsableFrame)
{
    ASSERT_TRUE(window->AllWindowsMaxed());
    frmQuery *q = open(QStringLiteral("bob"), false);
    spinEventLoop(5);
    auto *sub = qobject_cast<QMdiSubWindow *>(q->parentWidget());
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(sub->isMaximized());
    sub->showNormal();
    spinEventLoop(2);
    EXPECT_GE(sub->width(), window->ChildMinimumSize().width());
    EXPECT_GE(sub->height(), window->ChildMinimumSize().height());
    EXPECT_TRUE(QRect(QPoint(0, 0), window->MdiArea()->viewport()->size()).contains(sub->geometry()));
}

TEST_F(ParkedWindows, ShutDownWithThousandsOfWindowsIsQuick)
{
    for (int i = 0; i < 3000; ++i)
        open(QStringLiteral("n%1").arg(i), true)->AddText(QStringLiteral("<x> hi"), 0);
    for (int i = 0; i < 40; ++i) {
        frmQuery *q = open(QStringLiteral("front%1").arg(i), false);
        spinEventLoop(1);
        q->ShowAndFocus();
    }
    // Its CPU time, which a busy machine leaves alone (nothing here waits
    // for a peer): quick against the shut-down's own deadline.
    QElapsedTimer t;
    t.start();
    const qint64 cpuBefore = ThreadCpuMs();
    ASSERT_TRUE(window->QueryUnload(false));
    const qint64 cpuMs = ThreadCpuMs() - cpuBefore;
    std::printf("[ time     ] shut-down with 3,040 windows: %lld ms\n", static_cast<long long>(t.elapsed()));
    EXPECT_TRUE(TookLessThan("shut-down with 3,040 windows (CPU time)", cpuMs, 150,
                             frmMain::ShutdownDeadlineMs));
    EXPECT_EQ(program().OpenWindows, nullptr);
}

TEST_F(ParkedWindows, ShutDownSavesEveryFramedChannelsPlaceUnderItsOwnNumber)
{
    program().Settings.SaveWindowPosition = true;
    const QString ini = program().ChannelIniPath;
    const auto openChannel = [&](const QString &name, bool background) {
        auto *c = new frmChannel;
        c->setServer(server);
        c->ChannelName = name;
        c->Register(WindowKey::Channel(7, name));
        MainWindow().ShowChild(c, background);
        // A channel asked for in front is framed a turn or two later; the
        // next one opened before that would take its place as the front.
        if (background)
            spinEventLoop(1);
        else
            EXPECT_TRUE(waitFor([&] { return qobject_cast<QMdiSubWindow *>(c->parentWidget()) != nullptr; }, 5000));
        return c;
    };
    QList<frmChannel *> framed;
    for (int i = 0; i < 3; ++i)
        framed << openChannel(QStringLiteral("#f%1").arg(i), false);
    frmChannel *waiting = openChannel(QStringLiteral("#waiting"), true);
    ASSERT_TRUE(waiting->Parked());
    QStringList expected;
    for (int i = 0; i < framed.size(); ++i) {
        auto *sub = qobject_cast<QMdiSubWindow *>(framed[i]->parentWidget());
        ASSERT_NE(sub, nullptr);
        sub->showNormal();
        sub->setGeometry(10 + 30 * i, 20 + 10 * i, 300 + i, 200 + i);
    }
    spinEventLoop(5);
    QList<int> positions;
    for (frmChannel *c : framed) {
        positions << c->WindowPos();
        expected << c->GeometryValue();
        ASSERT_FALSE(expected.last().isEmpty());
    }
    // A place stored by an earlier run for the waiting channel's number
    // stays as it was; a key spelt otherwise keeps its spelling.
    const QByteArray waitingKey = "Window" + QByteArray::number(waiting->WindowPos());
    folder.write(QStringLiteral("channel.ini"), "[Windows]\nwindow" + QByteArray::number(positions[0]) + "=0,0,0,0\n" +
                                                    waitingKey + "=1,2,3,4\nWindow99=9,9,9,9\n");
    ASSERT_TRUE(window->QueryUnload(false));

    // Each channel under the number it had when the program closed, not the
    // numbers a shrinking bar gives as the others close.
    for (int i = 0; i < framed.size(); ++i)
        EXPECT_EQ(ReadINI(ini, QStringLiteral("Windows"), QStringLiteral("Window%1").arg(positions[i])), expected[i])
            << "position " << positions[i];
    EXPECT_EQ(ReadINI(ini, QStringLiteral("Windows"), QString::fromLatin1(waitingKey)), QStringLiteral("1,2,3,4"));
    EXPECT_EQ(ReadINI(ini, QStringLiteral("Windows"), QStringLiteral("Window99")), QStringLiteral("9,9,9,9"));
    EXPECT_TRUE(ReadINISection(ini, QStringLiteral("Windows")).startsWith(QStringLiteral("window%1=").arg(positions[0])));
}

} // namespace
