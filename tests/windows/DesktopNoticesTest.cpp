// Desktop notifications: what reaches the notification service (through the
// real module, to a fake service on a private session bus), when, how often,
// and what a click does.
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include "core/ChatServices.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "support/FakeNotificationService.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/DesktopNotices.h"
#include "windows/frmChannel.h"
#include "windows/frmDebug.h"
#include "windows/frmQuery.h"

// Checks how chat text becomes a notification body, and then the whole route from NotifyDesktop to
// a service and back. The first test calls NoticeBody directly; the others share NoticeFixture,
// whose SetUp points the program-wide callbacks at fixture fields, so a test can flip the
// foreground state and count window raises. Calls arrive through the event loop, so a test starts
// the service, sends its notices, and waits before it reads what came. Showing that nothing more
// came takes a further spin of the loop.
TEST(DesktopNoticeText, BodyIsPlainBoundedText)
{
    // Exactly at the limit: the last two cases show that this text stays as it is, while four
    // characters more cost the tail and add an ellipsis on top of the limit.
    const QString cut = QString(DesktopNotices::BodyLimit, QLatin1Char('a'));
    // The literals are split after an escape where the next character is a hex digit: "\x02"
    // "bold" in one piece would read the b as part of the escape. The third case also shows a tab
    // being dropped, not turned into a space.
    struct Case {
        QString text, body;
    } cases[] = {
        {QStringLiteral("\x03" "4,1red\x03 \x02" "bold\x02 \x1funder\x1f"), QStringLiteral("red bold under")},
        // Services may read a subset of HTML; the text stays text.
        {QStringLiteral("<b>hi</b> & <img src=x>"), QStringLiteral("&lt;b&gt;hi&lt;/b&gt; &amp; &lt;img src=x&gt;")},
        {QStringLiteral("a\x01" "b\x0f" "c\x1d" "d\td"), QStringLiteral("abcdd")},
        {cut + QStringLiteral("tail"), cut + QChar(0x2026)},
        {cut, cut},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NoticeBody(c.text), c.body) << c.text.toStdString();

    // A character outside the basic plane is never cut in half.
    const QString emoji = QString(DesktopNotices::BodyLimit - 1, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") +
                          QStringLiteral("b");
    // The emoji takes two UTF-16 units, at positions BodyLimit - 1 and BodyLimit, so a plain cut
    // at the limit would leave half of it. The pair is kept whole, one unit over the limit, and
    // the "b" after it gives way to the ellipsis.
    const QString body = NoticeBody(emoji);
    EXPECT_TRUE(body.endsWith(QString::fromUtf8("\xF0\x9F\x98\x80") + QChar(0x2026))) << body.toStdString();
}

// Members are destroyed in reverse order, so the channel window goes before the service and the
// folder.
struct NoticeFixture : ::testing::Test {
    TempProgramFolder folder;
    FakeNotificationService service;
    // Read through the callback at the time of asking, so a test can change it between two
    // notices.
    bool foreground = false;
    int raised = 0;
    std::unique_ptr<frmChannel> channel;

    void SetUp() override
    {
        Program &p = program();
        p.ProgramFolder = folder.path();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        // A fresh registry for the test; it must be in place before openChannel, which adds the
        // window to it.
        p.OpenWindows = std::make_shared<WindowRegistry>();
        ChatServices &chat = chatServices();
        chat.IsForeGround = [this] { return foreground; };
        chat.InSystemTray = [] { return false; };
        chat.RaiseMainWindow = [this] { ++raised; };
        channel = openChannel(QStringLiteral("#velmora"));
    }

    // The caller owns the window; the registry is handed a plain pointer. The names must differ
    // within a test, as the name is part of the key.
    std::unique_ptr<frmChannel> openChannel(const QString &name)
    {
        auto w = std::make_unique<frmChannel>();
        w->ChannelName = name;
        program().OpenWindows->Add(WindowKey(1, WindowKind::Channel, name), w.get());
        return w;
    }

    // True for n calls or more, so it cannot show that no extra call came.
    bool callsReach(qsizetype n) { return waitFor([&] { return service.calls().size() >= n; }, 20000); }
};

TEST_F(NoticeFixture, HighlightInBackgroundReachesTheServiceOnce)
{
    ASSERT_TRUE(service.start());
    NotifyDesktop(NoticeKind::Highlight, channel.get(), QStringLiteral("alice"),
                  QStringLiteral("\x03" "4me: <look> at this"));
    ASSERT_TRUE(callsReach(1));
    const FakeNotificationService::Call &c = service.calls().first();
    EXPECT_EQ(c.title, QStringLiteral("alice in #velmora"));
    EXPECT_EQ(c.body, QStringLiteral("me: &lt;look&gt; at this"));
    EXPECT_EQ(c.app, QStringLiteral("Velmora5"));
    EXPECT_EQ(c.icon, QStringLiteral("velmora5"));
    // Zero is the protocol's value for a new notification, as opposed to an update of one already
    // shown.
    EXPECT_EQ(c.replaces, 0u);
    // The "default" action is what lets the service report a click on the notification itself.
    EXPECT_TRUE(c.actions.contains(QStringLiteral("default")));
    EXPECT_TRUE(c.hintKeys.contains(QStringLiteral("image-data"))) << c.hintKeys.join(u',').toStdString();
}

TEST_F(NoticeFixture, NothingInForegroundOrWhenTheKindIsOff)
{
    ASSERT_TRUE(service.start());
    foreground = true;
    NotifyDesktop(NoticeKind::Highlight, channel.get(), QStringLiteral("alice"), QStringLiteral("one"));
    foreground = false;
    // DCC offers are off by default; private messages switched off here.
    NotifyDesktop(NoticeKind::DccOffer, channel.get(), QStringLiteral("alice"), QStringLiteral("two"));
    // Written after SetUp, so the setting has to take effect on the very next notice.
    WriteINI(program().MainIniPath, Ini::Main::NotifyPrivate.Section(), Ini::Main::NotifyPrivate.Key(),
             QStringLiteral("0"));
    NotifyDesktop(NoticeKind::Private, channel.get(), QStringLiteral("alice"), QStringLiteral("three"));
    // The tray counts as the background even when the application is active.
    foreground = true;
    chatServices().InSystemTray = [] { return true; };
    NotifyDesktop(NoticeKind::Highlight, channel.get(), QStringLiteral("alice"), QStringLiteral("four"));
    // Waiting for "four" first and then spinning on shows that the earlier three were dropped, not
    // merely late.
    ASSERT_TRUE(callsReach(1));
    spinEventLoop(200); // nothing else arrives
    ASSERT_EQ(service.calls().size(), 1);
    EXPECT_EQ(service.calls().first().body, QStringLiteral("four"));
}

TEST_F(NoticeFixture, FloodInOneWindowIsOneNotificationThenOneUpdate)
{
    ASSERT_TRUE(service.start());
    DesktopNotices::Instance().setWindowGap(300);
    for (int i = 0; i < 500; ++i)
        NotifyDesktop(NoticeKind::Highlight, channel.get(), QStringLiteral("flooder"), QStringLiteral("line %1").arg(i));
    ASSERT_TRUE(callsReach(2));
    const auto &calls = service.calls();
    EXPECT_EQ(calls[0].body, QStringLiteral("line 0"));
    // The update replaces the first one and says how much it folds in.
    EXPECT_EQ(calls[1].replaces, calls[0].id);
    EXPECT_EQ(calls[1].body, QStringLiteral("line 499\n(499 lines)"));
    // More than two further gaps, time enough for a wrong third call to show.
    spinEventLoop(700);
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(NoticeFixture, ManyWindowsShareABudget)
{
    ASSERT_TRUE(service.start());
    // The gap holds back repeats within a window, and would still let twelve first notices
    // through. The count taken straight after the loop therefore tests the limit shared between
    // windows.
    DesktopNotices::Instance().setWindowGap(400);
    std::vector<std::unique_ptr<frmChannel>> windows;
    for (int i = 0; i < 12; ++i)
        windows.push_back(openChannel(QStringLiteral("#c%1").arg(i)));
    for (int round = 0; round < 20; ++round)
        for (auto &w : windows)
            NotifyDesktop(NoticeKind::Highlight, w.get(), QStringLiteral("x"), QStringLiteral("hi %1").arg(round));
    EXPECT_EQ(DesktopNotices::Instance().Calls(), DesktopNotices::BurstLimit);
    // Every window gets its notification in the end, at the budget's pace.
    const auto titles = [&] {
        // A set of titles, so updates for the same channel count once.
        QSet<QString> seen;
        for (const auto &c : service.calls())
            seen.insert(c.title);
        return seen.size();
    };
    EXPECT_TRUE(waitFor([&] { return titles() == 12; }, 30000)) << titles();
}

TEST_F(NoticeFixture, ClickBringsItsWindowToTheFront)
{
    ASSERT_TRUE(service.start());
    auto other = openChannel(QStringLiteral("#other"));
    // Another window is made active first, so the last check proves that the click switched
    // windows.
    SetActiveWindow(other.get());
    NotifyDesktop(NoticeKind::Highlight, channel.get(), QStringLiteral("alice"), QStringLiteral("hey"));
    ASSERT_TRUE(callsReach(1));
    // Another program's notification is not ours to act on.
    service.click(service.calls().first().id + 100);
    spinEventLoop(200);
    EXPECT_EQ(raised, 0);
    // The click comes from the bus once the id is known.
    ASSERT_TRUE(waitFor([&] { return DesktopNotices::Instance().Showing(service.calls().first().id); }, 20000));
    service.click(service.calls().first().id);
    ASSERT_TRUE(waitFor([&] { return raised == 1; }, 20000));
    EXPECT_TRUE(IsActiveWindow(channel.get()));
}

TEST_F(NoticeFixture, ClosedWindowBeforeTheAnswerIsForgotten)
{
    ASSERT_TRUE(service.start());
    auto gone = openChannel(QStringLiteral("#gone"));
    NotifyDesktop(NoticeKind::Highlight, gone.get(), QStringLiteral("alice"), QStringLiteral("hey"));
    // Closed before this test runs the event loop again, so the service's answer finds the window
    // already gone.
    gone.reset();
    ASSERT_TRUE(callsReach(1));
    service.click(service.calls().first().id);
    spinEventLoop(200);
    EXPECT_LE(raised, 1); // at most the main window comes up; nothing touches the closed window
}

TEST_F(NoticeFixture, WithoutAServiceOneDebugLineAndNothingMore)
{
    ASSERT_TRUE(service.start(false));
    // Must exist before the first notice, as the failure is counted in its text.
    frmDebug debug;
    ASSERT_TRUE(program().DebugWindowOpen);
    const auto failures = [&] {
        return debug.txtDebug()->toPlainText().count(QStringLiteral("Desktop notifications are not available"));
    };
    NotifyDesktop(NoticeKind::Highlight, channel.get(), QStringLiteral("alice"), QStringLiteral("one"));
    ASSERT_TRUE(waitFor([&] { return failures() == 1; }, 20000)) << debug.txtDebug()->toPlainText().toStdString();
    // Another window and another kind, so neither the window gap nor a setting for the first kind
    // explains the silence. Calls() staying at 1 shows that no second attempt was made.
    auto second = openChannel(QStringLiteral("#second"));
    NotifyDesktop(NoticeKind::Private, second.get(), QStringLiteral("bob"), QStringLiteral("two"));
    spinEventLoop(300);
    EXPECT_EQ(failures(), 1);
    EXPECT_EQ(DesktopNotices::Instance().Calls(), 1);
}
