// Channel and query windows: the lines restored from their logs when they
// open, and the marker line they keep when they lose the focus.
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatLog.h"
#include "core/ChatLogFlush.h"
#include "core/ChatView.h"
#include "core/CurrentTime.h"
#include "core/LogScrollback.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/ChatWindowSupport.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

namespace {

struct ScrollbackWindows : ::testing::Test {
    TempProgramFolder folder;
    clsServer *server = nullptr;

    void SetUp() override
    {
        Program &p = program();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.Connections = std::make_shared<colServerList>();
        p.Settings.ChannelLog = p.Settings.QueryLog = true;
        p.Settings.UseTimeStamp = false;
        p.Connections->Add(3);
        server = p.Connections->Server(3);
        server->setServerSetting(0, QStringLiteral("irc.example.net"));
        server->setServerSetting(1, QStringLiteral("irc.example.net"));
        server->setGotNetworkInfo(true);
    }
    void TearDown() override
    {
        FlushAllChatLogs();
        program().ActiveWindow = nullptr;
        program().Connections.reset();
    }

    QString todaysLog(ChatLogKind kind, const QString &name, const QString &address = QString()) const
    {
        return ChatLogPath(ChatSupport::LogTargetOf(kind, server, name, address, false), program().Settings,
                           CurrentLocalTime().date(), folder.path());
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Shows the window and waits until its restored lines are in.
    static void showRestored(QWidget *w)
    {
        w->show();
        ASSERT_TRUE(waitFor([] { return ChatSupport::RestoresWaiting() == 0; }, 10000));
    }
    static QStringList lines(const ChatView *view)
    {
        return view->toPlainText().split(QLatin1Char('\n')).mid(1);
    }
    std::unique_ptr<frmChannel> channel(const QString &name)
    {
        auto w = std::make_unique<frmChannel>();
        w->setServer(server);
        w->ChannelName = name;
        return w;
    }
    std::unique_ptr<frmQuery> query(const QString &nick, const QString &host)
    {
        auto w = std::make_unique<frmQuery>();
        w->setServer(server);
        w->setUser_Name(nick);
        w->sethost_name(host);
        return w;
    }
};

QByteArray numbered(int count, const char *text)
{
    QByteArray out = "Session Start: Mon Dec 14 09:00:00 2026\r\nSession Ident: #velmora\r\n";
    for (int i = 1; i <= count; ++i)
        out += "[09:00] <ann> " + QByteArray(text) + QByteArray::number(i) + "\r\n";
    return out;
}

} // namespace

// A channel opened after a restart shows the last 100 lines of its log,
// dimmed, above the separator, then what arrived before it was first shown;
// the log gets only the new line, and nothing is restored twice.
TEST_F(ScrollbackWindows, AChannelShowsItsLogsLastLinesAboveTheSeparator)
{
    const QString log = todaysLog(ChatLogKind::Channel, QStringLiteral("#velmora"));
    write(log, numbered(120, "said "));
    auto w = channel(QStringLiteral("#velmora"));
    w->AddText(QStringLiteral("* Now talking in #velmora"), 3);
    ASSERT_FALSE(w->WidgetsBuilt());

    showRestored(w.get());
    ChatView *view = w->ChatView();
    const QStringList shown = lines(view);
    ASSERT_EQ(shown.size(), 102);
    EXPECT_EQ(shown.first(), QStringLiteral("[09:00] <ann> said 21"));
    EXPECT_EQ(shown.at(99), QStringLiteral("[09:00] <ann> said 120"));
    EXPECT_EQ(shown.at(100), QLatin1String(Scrollback::Separator));
    EXPECT_EQ(shown.at(101), QStringLiteral("* Now talking in #velmora"));
    // Dimmed: restored lines and the separator in the view's grey.
    const QColor dimmed = PaletteQColor(view->DimmedColor());
    const ChatLineStore &stored = view->Lines();
    const auto colourOfLine = [&](int line) { return view->FormatAt(stored.LineStart(line)).foreground().color(); };
    EXPECT_EQ(colourOfLine(0), dimmed);
    EXPECT_EQ(colourOfLine(100), dimmed);
    EXPECT_NE(colourOfLine(101), dimmed);

    FlushAllChatLogs();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), numbered(120, "said ") + "* Now talking in #velmora\r\n");

    // Closed and opened again in the same session: the log now holds the
    // line it showed, which is restored this time.
    w.reset();
    FlushAllChatLogs();
    auto again = channel(QStringLiteral("#velmora"));
    showRestored(again.get());
    const QStringList second = lines(again->ChatView());
    ASSERT_EQ(second.size(), 101);
    EXPECT_EQ(second.at(99), QStringLiteral("* Now talking in #velmora"));
}

// RestoreLines=0 switches it off; a window without logs shows no separator.
TEST_F(ScrollbackWindows, NothingRestoredWhenSwitchedOffOrWithoutLogs)
{
    write(todaysLog(ChatLogKind::Query, QStringLiteral("bob"), QStringLiteral("bob@host.example")),
          numbered(5, "hi "));
    write(folder.file(QStringLiteral("velmora.ini")), "[Log Settings]\nRestoreLines=0\n");
    auto off = query(QStringLiteral("bob"), QStringLiteral("bob@host.example"));
    showRestored(off.get());
    EXPECT_TRUE(lines(off->ChatView()).isEmpty());
    off.reset();

    write(folder.file(QStringLiteral("velmora.ini")), "[Log Settings]\nRestoreLines=2\n");
    auto two = query(QStringLiteral("bob"), QStringLiteral("bob@host.example"));
    showRestored(two.get());
    EXPECT_EQ(lines(two->ChatView()), (QStringList{QStringLiteral("[09:00] <ann> hi 4"), QStringLiteral("[09:00] <ann> hi 5"),
                                                   QLatin1String(Scrollback::Separator)}));
    auto stranger = query(QStringLiteral("carol"), QStringLiteral("carol@host.example"));
    showRestored(stranger.get());
    EXPECT_TRUE(lines(stranger->ChatView()).isEmpty());
}

// A query that loses the focus to another window keeps its marker under the
// last line it showed; with MarkerLine=0 it keeps none.
TEST_F(ScrollbackWindows, AQueryMarksItsLastLineWhenAnotherWindowBecomesActive)
{
    auto q = query(QStringLiteral("bob"), QStringLiteral("bob@host.example"));
    auto other = channel(QStringLiteral("#other"));
    q->show();
    other->show();
    q->Activated();
    ASSERT_TRUE(IsActiveWindow(q.get()));
    q->AddText(QStringLiteral("<bob> read this"), 1);
    other->Activated();
    q->AddText(QStringLiteral("<bob> and this is new"), 1);
    ChatView *view = q->ChatView();
    ASSERT_TRUE(view->MarkerShown());
    EXPECT_EQ(view->Lines().At(view->Lines().LineAt(*view->MarkerPosition())).text, QStringLiteral("<bob> read this"));
    EXPECT_FALSE(other->ChatView()->MarkerPosition()) << "never left";

    write(folder.file(QStringLiteral("velmora.ini")), "[View Settings]\nMarkerLine=0\n");
    q->Activated();
    other->Activated();
    EXPECT_FALSE(view->MarkerPosition());
}

// "/query bob" (the address not known) and a query opened by bob's message
// show the same lines: those of bob's logs under any address.
TEST_F(ScrollbackWindows, AQueryRestoresTheSameLinesWithOrWithoutTheAddress)
{
    const QDate today = CurrentLocalTime().date();
    const QString todays = todaysLog(ChatLogKind::Query, QStringLiteral("bob"), QStringLiteral("~bob@new.example"));
    const QString queries = todays.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/');
    write(queries + QStringLiteral("bob!~bob@127.0.0.1 - ") + today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd")) +
              QStringLiteral(".txt"),
          numbered(3, "yesterday "));
    write(todays, numbered(2, "today "));
    const QStringList expected = {QStringLiteral("[09:00] <ann> yesterday 1"), QStringLiteral("[09:00] <ann> yesterday 2"),
                                  QStringLiteral("[09:00] <ann> yesterday 3"), QStringLiteral("[09:00] <ann> today 1"),
                                  QStringLiteral("[09:00] <ann> today 2"),     QLatin1String(Scrollback::Separator)};
    auto typed = query(QStringLiteral("bob"), QString());
    showRestored(typed.get());
    EXPECT_EQ(lines(typed->ChatView()), expected);
    typed.reset();
    auto received = query(QStringLiteral("Bob"), QStringLiteral("~bob@127.0.0.1"));
    showRestored(received.get());
    EXPECT_EQ(lines(received->ChatView()), expected);
}

// Windows opening at once share the turns: those past the turn's share get
// their lines in later turns, and what each receives meanwhile goes below
// them, shown once.
TEST_F(ScrollbackWindows, WindowsOpeningTogetherRestoreInLaterTurnsAndKeepTheirOrder)
{
    std::vector<std::unique_ptr<frmChannel>> windows;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("#many%1").arg(i);
        write(todaysLog(ChatLogKind::Channel, name), numbered(5, "old "));
        windows.push_back(channel(name));
    }
    const int share = ChatSupport::SetRestoreShare(0);
    for (auto &w : windows)
        w->show();
    ChatSupport::SetRestoreShare(share);
    EXPECT_EQ(ChatSupport::RestoresWaiting(), 3);
    windows[1]->AddText(QStringLiteral("* arrived meanwhile"), 3);
    EXPECT_TRUE(lines(windows[1]->ChatView()).isEmpty());
    ASSERT_TRUE(waitFor([] { return ChatSupport::RestoresWaiting() == 0; }, 10000));
    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList shown = lines(windows[i]->ChatView());
        ASSERT_GE(shown.size(), 6);
        EXPECT_EQ(shown.first(), QStringLiteral("[09:00] <ann> old 1"));
        EXPECT_EQ(shown.at(5), QLatin1String(Scrollback::Separator));
        EXPECT_EQ(shown.size(), i == 1 ? 7 : 6);
    }
    EXPECT_EQ(lines(windows[1]->ChatView()).last(), QStringLiteral("* arrived meanwhile"));
    // A window closed while it waits is passed over.
    auto gone = channel(QStringLiteral("#many0"));
    ChatSupport::SetRestoreShare(0);
    gone->show();
    ChatSupport::SetRestoreShare(share);
    ASSERT_EQ(ChatSupport::RestoresWaiting(), 1);
    gone.reset();
    EXPECT_TRUE(waitFor([] { return ChatSupport::RestoresWaiting() == 0; }, 10000));
}
