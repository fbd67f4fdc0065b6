// The main window in process, offscreen, on a temporary program folder with
// three favourites; connections go to a real ngircd started by the test, and a
// raw-socket client in the same channel sees what the window sends.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QDir>
#include <QTcpSocket>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>

#include "auxwindows/frmBalloon.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "core/Services.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/LinkOpener.h"
#include "mainwindow/ServerEditorRequest.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/MenuBar.h"
#include "mainwindow/frmMainMenus.h"
#include "windows/ChanBar.h"
#include "windows/NickListPanel.h"
#include "platform/IniFile.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"
#include "MainWindowTestSupport.h"
#include "support/TempProgramFolder.h"
#include "support/TlsTestCertificates.h"
#include "support/WaitFor.h"
#include "support/TimeBound.h"
#include "windows/frmConsole.h"
#include "windows/gnTab.h"

namespace {

class AnsweringPrompter : public Prompter {
public:
    int MessageBox(const QString &text, int style, const QString &title) override
    {
        asked << title + QLatin1Char('|') + text;
        return answers.isEmpty() ? Prompter::Yes : answers.takeFirst();
    }
    std::optional<QString> InputBox(const QString &prompt, const QString &title, const QString &def) override
    {
        asked << title + QLatin1Char('|') + prompt + QLatin1Char('|') + def;
        return input;
    }
    QStringList asked;
    QList<int> answers;
    std::optional<QString> input;
};

// A plain IRC client on a raw socket.
class RawClient {
public:
    bool connect(quint16 port, const QString &nick)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(5000))
            return false;
        send("NICK " + nick);
        send("USER " + nick + " 0 * :raw client");
        return waitLine(" 001 ", 5000);
    }
    void send(const QString &line)
    {
        socket.write(line.toUtf8() + "\r\n");
        socket.flush();
    }
    // Waits for a received line that contains the text; lines stay recorded.
    bool waitLine(const QString &text, int ms)
    {
        return waitFor([&] { return hasLine(text); }, ms);
    }
    bool hasLine(const QString &text)
    {
        while (socket.bytesAvailable() || socket.waitForReadyRead(5)) {
            if (!socket.canReadLine())
                continue;
            const QString l = QString::fromUtf8(socket.readLine()).trimmed();
            if (l.startsWith(QLatin1String("PING ")))
                send(QStringLiteral("PONG ") + l.mid(5));
            lines << l;
        }
        for (const QString &l : std::as_const(lines))
            if (l.contains(text))
                return true;
        return false;
    }
    QTcpSocket socket;
    QStringList lines;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderForMainWindow(folder, prompts);
        Program &p = program();
        p.Settings.SaveWindowPosition = true;
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=1\n");
    }
    void TearDown() override
    {
        if (window)
            window->QueryUnload(false);
        window.reset();
    }

    // Three favourites; the second points at the test's server when one runs.
    void writeServers(quint16 port = 6667, bool autoStart = false)
    {
        const QByteArray text = "[ServerList]\nList=3\n"
                                "[1]\nServerName=irc.one.example\nNickname=alpha\nPort=6660\n"
                                "[2]\nServerName=127.0.0.1\nNickname=beta\nPort=" +
                                QByteArray::number(port) + "\nAutoStartup=" + (autoStart ? "1" : "0") +
                                "\nQuitMessage=bye from $me\nAutoJoinListEnable=1\nAutoJoinList=#velmora\n"
                                "[3]\nServerName=irc.three.example\nNickname=gamma\nPort=7000\n";
        folder.write(QStringLiteral("servers.ini"), text);
    }
    void load()
    {
        window = std::make_unique<frmMain>();
        window->Load();
        spinEventLoop(20);
    }
    clsServer *connection(int key) { return program().Connections->Server(qint16(key)); }
    bool startServer()
    {
        const auto r = server.start();
        EXPECT_TRUE(r) << r.message();
        return bool(r);
    }

    TempProgramFolder folder;
    std::shared_ptr<AnsweringPrompter> prompts = std::make_shared<AnsweringPrompter>();
    std::unique_ptr<frmMain> window;
    IrcServerFixture server;
};

TEST_F(MainWindowTest, StartsWithTheFavouritesAndTheConsole)
{
    writeServers();
    load();
    ASSERT_EQ(window->RowCount(), 3);
    const QStringList nicks{"alpha", "beta", "gamma"};
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(window->lvServers()->topLevelItem(row - 1)->text(0), nicks[row - 1]);
        EXPECT_EQ(window->RowIcon(row), 1);
        EXPECT_EQ(window->RowTag(row), 0);
    }
    EXPECT_EQ(window->RowTip(1), "alpha on irc.one.example:6660");
    EXPECT_EQ(window->SelectedRow(), 0);
    EXPECT_EQ(window->windowTitle(), "Velmora Version 5.50 Build 010905");
    ASSERT_NE(window->Console(), nullptr);
    EXPECT_EQ(program().OpenWindows->Console(), window->Console());
    EXPECT_EQ(window->MdiArea()->subWindowList().size(), 1);
    EXPECT_FALSE(window->IsLoading());
    EXPECT_TRUE(window->BuddyTimer()->isActive());
    // The load's last write, and no favourite connected without AutoStartup.
    EXPECT_EQ(ReadINI(program().MainIniPath, "Main Settings", "StartupLog"), "1");
    EXPECT_EQ(program().Connections->Count(), 0);
    EXPECT_TRUE(window->Console()->View(0)->toPlainText().contains("Thanks for using Velmora Version 5.50"));
}

// What a screen reader calls the controls it stops at: the input box, the
// nick list, the window bar and the buttons that show a picture only.
TEST_F(MainWindowTest, AScreenReaderHearsTheControlsNamed)
{
    writeServers();
    load();
    frmMainMenus::Install(*window); // the tool bar, as the program's start puts it on
    const auto name = [](QWidget *w) {
        QAccessibleInterface *a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
        return a ? a->text(QAccessible::Name) : QStringLiteral("(none)");
    };
    const struct {
        QWidget *widget;
        const char *name;
    } cases[] = {
        {window->Input()->txtEdit(), "Input"},
        {window->Input()->txtInput(), "Input"},
        {window->NickList()->List(), "Nick list"},
        {window->WindowBar(), "Window bar"},
        {window->findChild<QToolButton *>(QStringLiteral("cmdColor")), "Color Picker (CTRL-K)"},
        {window->findChild<QToolButton *>(QStringLiteral("cmdIRCHelp")), "Basic IRC Commands Help (CTRL-H)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(name(c.widget), QLatin1String(c.name));
    auto *bar = window->findChild<QToolBar *>(QStringLiteral("tBar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(bar->actions().isEmpty());
    for (QAction *a : bar->actions()) {
        if (QWidget *shown = bar->widgetForAction(a); shown && !a->toolTip().isEmpty()) {
            EXPECT_EQ(name(shown), a->toolTip()) << a->objectName().toStdString();
        }
    }
}

TEST_F(MainWindowTest, AutoStartupConnectsAndDisconnectAsksFirst)
{
    ASSERT_TRUE(startServer());
    writeServers(server.port(), true);
    load();
    // The first activation connected the second favourite under key 1.
    ASSERT_EQ(program().Connections->Count(), 1);
    EXPECT_EQ(window->RowTag(2), 1);
    EXPECT_EQ(connection(1)->ListIndex(), 2);
    EXPECT_EQ(window->Console()->TabOf(1), 1);
    ASSERT_TRUE(waitFor([&] { return window->RowIcon(2) == 3; }, 10000)) << "icon " << window->RowIcon(2);
    EXPECT_EQ(connection(1)->ConnectedState(), 3);

    // No keeps the connection.
    program().CurrentServerKey = 1;
    window->SelectRow(2);
    prompts->answers = {Prompter::No};
    window->DisconnectSelectedServer();
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_EQ(prompts->asked[0], "127.0.0.1|Are you sure you want to disconnect from 127.0.0.1?");
    EXPECT_EQ(window->RowIcon(2), 3);
    spinEventLoop(100);
    EXPECT_EQ(connection(1)->ConnectedState(), 3);

    // Yes sends QUIT and the row goes back to icon 1; the tag stays.
    prompts->answers = {Prompter::Yes};
    window->DisconnectSelectedServer();
    EXPECT_EQ(window->RowIcon(2), 1);
    EXPECT_EQ(window->RowTag(2), 1);
    EXPECT_TRUE(connection(1)->StopReconnect());
    ASSERT_TRUE(waitFor([&] { return connection(1)->ConnectedState() == 0; }, 10000));

    // Connecting again reuses key, connection and tab.
    window->ConnectSelectedServer();
    EXPECT_EQ(program().Connections->Count(), 1);
    EXPECT_EQ(window->RowIcon(2), 2);
    EXPECT_EQ(window->Console()->Tabs()->TotalTabs(), 1);
    ASSERT_TRUE(waitFor([&] { return window->RowIcon(2) == 3; }, 10000));
}

TEST_F(MainWindowTest, NewConnectionTakesTheLowestFreeKey)
{
    writeServers();
    program().Connections->Add(1);
    program().Connections->Add(3);
    load();
    // The host is unreachable: only the bookkeeping is looked at.
    window->ConnectServer(0);
    EXPECT_EQ(window->RowTag(1), 2);
    EXPECT_EQ(window->RowIcon(1), 2);
    EXPECT_EQ(connection(2)->ListIndex(), 1);
    EXPECT_EQ(connection(2)->ServerSetting(0), "irc.one.example");
    EXPECT_EQ(connection(2)->ServerSetting(9), "alpha");
    // Past the last row nothing happens.
    window->ConnectServer(3);
    EXPECT_EQ(program().Connections->Count(), 3);
}

TEST_F(MainWindowTest, NamesWithoutADotThatNameNoNetworkAreHosts)
{
    // "localhost", an IPv6 literal and a name of the local network are hosts,
    // as the wizard and the editor write them from "host:port".
    ASSERT_TRUE(startServer());
    QTcpServer v6;
    ASSERT_TRUE(v6.listen(QHostAddress::LocalHostIPv6));
    folder.write(QStringLiteral("ServerList.ini"),
                 "[servers]\nn0=One 1SERVER:127.0.0.1:" + QByteArray::number(server.port()) + "GROUP:NearNet\n");
    folder.write(QStringLiteral("servers.ini"),
                 "[ServerList]\nList=3\n[1]\nServerName=localhost\nNickname=viahost\nPort=" +
                     QByteArray::number(server.port()) + "\n[2]\nServerName=::1\nNickname=viav6\nPort=" +
                     QByteArray::number(v6.serverPort()) + "\n[3]\nServerName=NearNet\nNickname=vianet\nPort=1\n");
    load();
    window->ConnectServer(0);
    window->ConnectServer(1);
    window->ConnectServer(2);
    EXPECT_TRUE(waitFor([&] { return window->RowIcon(1) == 3; }, 10000));
    EXPECT_TRUE(waitFor([&] { return v6.hasPendingConnections(); }, 10000));
    // A name the full server list groups is still the network.
    EXPECT_TRUE(waitFor([&] { return window->RowIcon(3) == 3; }, 10000));
    EXPECT_FALSE(window->Console()->View(0)->toPlainText().contains("can not be found in the Network list"));
}

// A favourite naming a group whose row is "+port" connects to that server
// over TLS (the certificate's authority trusted as the system's would be).
TEST_F(MainWindowTest, AGroupsPlusPortRowConnectsOverTls)
{
    TlsTestCertificates certs;
    ASSERT_TRUE(certs.make());
    certs.trustAuthorityInProcess();
    server.enableTls(certs.server.certificate, certs.server.key);
    ASSERT_TRUE(startServer());
    folder.write(QStringLiteral("ServerList.ini"),
                 "NearSERVER:localhost:+" + QByteArray::number(server.tlsPort()) + "GROUP:SecureNet\r\n");
    folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=SecureNet\nNickname=viatls\n");
    load();
    window->ConnectServer(0);
    ASSERT_TRUE(waitFor([&] { return window->RowIcon(1) == 3; }, 15000))
        << window->Console()->View(1)->toPlainText().toStdString();
    EXPECT_TRUE(connection(1)->IsSecure());
    EXPECT_TRUE(window->Console()->View(1)->toPlainText().contains(QStringLiteral("* Secure connection: ")));
}

// An entry without Ident, FullName, AltNickName, AwayNick and QuitMessage (a
// file written by hand or by an older program) registers again on
// /reconnect with what its first connect sent.
TEST_F(MainWindowTest, AReconnectRegistersAsTheFirstConnectDid)
{
    ASSERT_TRUE(startServer());
    folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nNickname=plain\nPort=" +
                                                    QByteArray::number(server.port()) + "\n");
    load();
    RawClient watcher;
    ASSERT_TRUE(watcher.connect(server.port(), QStringLiteral("watcher")));
    // The user and real name the server registered, from its WHOIS reply.
    const auto registeredAs = [&] {
        watcher.lines.clear();
        watcher.send(QStringLiteral("WHOIS plain"));
        EXPECT_TRUE(watcher.waitLine(QStringLiteral(" 311 watcher plain "), 5000)) << watcher.lines.join(u'\n').toStdString();
        for (const QString &line : std::as_const(watcher.lines))
            if (line.contains(QLatin1String(" 311 watcher plain ")))
                return line;
        return QString();
    };

    window->ConnectServer(0);
    ASSERT_TRUE(waitFor([&] { return window->RowIcon(1) == 3; }, 10000));
    const QString first = registeredAs();
    EXPECT_TRUE(first.endsWith(QStringLiteral(" :Velmora5 User"))) << first.toStdString();
    clsServer *s = connection(1);
    QStringList settings;
    for (int item : {5, 8, 10, 11, 16})
        settings << s->ServerSetting(item);

    ParseCommands(QStringLiteral("/quit"), 1);
    ASSERT_TRUE(waitFor([&] { return s->ConnectedState() == 0; }, 10000));
    ParseCommands(QStringLiteral("/reconnect"), 1);
    ASSERT_TRUE(waitFor([&] { return s->ConnectedState() == 3; }, 10000))
        << window->Console()->View(0)->toPlainText().right(1500).toStdString();
    EXPECT_EQ(window->RowIcon(1), 3);
    EXPECT_EQ(registeredAs(), first);
    QStringList again;
    for (int item : {5, 8, 10, 11, 16})
        again << s->ServerSetting(item);
    EXPECT_EQ(again, settings);
}

TEST_F(MainWindowTest, NetworkNameUsesTheLastGoodServer)
{
    folder.write(QStringLiteral("ServerList.ini"),
                 "[networks]\n[servers]\nn0=One 1SERVER:a.net.example:6661GROUP:Net\n"
                 "n1=One 2SERVER:b.net.example:6662GROUP:Net\n");
    folder.write(QStringLiteral("servers.ini"),
                 "[ServerList]\nList=2\n[1]\nServerName=Net\nLastGoodServer=2\n[2]\nServerName=Net\nLastGoodServer=9\n");
    load();
    window->ConnectServer(0);
    window->ConnectServer(1);
    ASSERT_EQ(program().Connections->Count(), 2);
    EXPECT_EQ(connection(1)->ServerSetting(0), "b.net.example");
    EXPECT_EQ(connection(1)->ServerSetting(4), "6662");
    // Out of range: the first server, and the file says so.
    EXPECT_EQ(connection(2)->ServerSetting(0), "a.net.example");
    EXPECT_EQ(ReadINI(program().ServersIniPath, "2", "LastGoodServer"), "1");
}

TEST_F(MainWindowTest, NicknameOfAnUnconnectedFavourite)
{
    writeServers();
    load();
    window->SelectRow(3);
    prompts->input = QStringLiteral("delta");
    window->ChangeSelectedNickname();
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_EQ(prompts->asked[0], "Change Nickname|Enter your new nickname|gamma");
    EXPECT_EQ(window->lvServers()->topLevelItem(2)->text(0), "delta");
    EXPECT_EQ(program().FavoriteServers->Item(2)->Nick_Name(), "delta");
    IniFile::clearCache();
    EXPECT_EQ(ReadINI(program().ServersIniPath, "3", "Nickname"), "delta");
    // The same name again, or a cancel, changes nothing.
    const QByteArray before = folder.read(QStringLiteral("servers.ini"));
    window->ChangeSelectedNickname();
    prompts->input.reset();
    window->ChangeSelectedNickname();
    EXPECT_EQ(folder.read(QStringLiteral("servers.ini")), before);
}

TEST_F(MainWindowTest, ReorderAndDeleteRewriteTheServersFile)
{
    writeServers();
    load();
    window->SelectRow(2);
    window->MoveSelectedUp();
    IniFile::clearCache();
    EXPECT_EQ(ReadINI(program().ServersIniPath, "1", "Nickname"), "beta");
    EXPECT_EQ(ReadINI(program().ServersIniPath, "2", "Nickname"), "alpha");
    EXPECT_EQ(window->SelectedRow(), 1);
    EXPECT_EQ(window->lvServers()->topLevelItem(0)->text(0), "beta");

    window->SelectRow(1);
    window->MoveSelectedDown();
    window->MoveSelectedDown();
    IniFile::clearCache();
    EXPECT_EQ(ReadINI(program().ServersIniPath, "3", "Nickname"), "beta");
    EXPECT_EQ(window->SelectedRow(), 3);

    // Drag: the third entry goes before the first.
    window->MoveRowBefore(3, 1);
    IniFile::clearCache();
    EXPECT_EQ(ReadINI(program().ServersIniPath, "1", "Nickname"), "beta");

    // Delete asks first; No keeps everything.
    window->SelectRow(2);
    prompts->answers = {Prompter::No};
    window->DeleteSelectedServer();
    EXPECT_EQ(window->RowCount(), 3);
    ASSERT_FALSE(prompts->asked.isEmpty());
    EXPECT_EQ(prompts->asked.last(), "Remove Server|Are you sure you wish to remove irc.one.example ?");
    // A connected entry: the question first, then the refusal.
    const qsizetype asked = prompts->asked.size();
    window->SetRowIcon(1, 3);
    prompts->answers = {Prompter::Yes, Prompter::Ok};
    window->DeleteSelectedServer();
    ASSERT_EQ(prompts->asked.size(), asked + 2);
    EXPECT_EQ(prompts->asked[asked], "Remove Server|Are you sure you wish to remove irc.one.example ?");
    EXPECT_EQ(prompts->asked.last(),
              "Cannot Delete Servers|Disconnect from all servers before removing anything from the list");
    EXPECT_EQ(window->RowCount(), 3);
    window->SetRowIcon(1, 1);
    prompts->answers = {Prompter::Yes};
    window->DeleteSelectedServer();
    IniFile::clearCache();
    EXPECT_EQ(window->RowCount(), 2);
    EXPECT_EQ(ReadINI(program().ServersIniPath, "ServerList", "List"), "2");
    EXPECT_EQ(ReadINI(program().ServersIniPath, "2", "Nickname"), "gamma");
    EXPECT_FALSE(IniFile::hasSection(program().ServersIniPath, "3"));
}

TEST_F(MainWindowTest, DraggingARowMovesItsEntryAndADropOffTheRowsDoesNothing)
{
    writeServers();
    load();
    QTreeWidget *list = window->lvServers();
    QWidget *vp = list->viewport();
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), vp->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    const auto centre = [&](int row) { return list->visualItemRect(list->topLevelItem(row - 1)).center(); };
    const QByteArray before = folder.read(QStringLiteral("servers.ini"));
    // Off the rows: nothing moves.
    send(QEvent::MouseButtonPress, centre(3), Qt::LeftButton);
    send(QEvent::MouseMove, centre(3) + QPoint(0, 40), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(5, vp->height() + 50), Qt::NoButton);
    EXPECT_EQ(folder.read(QStringLiteral("servers.ini")), before);
    // Dropped off the rows, the dragged row is selected and shown as before.
    EXPECT_EQ(window->SelectedRow(), 3);
    EXPECT_EQ(list->topLevelItem(2)->foreground(0), QBrush());
    // On the way, the dragged row is dimmed and unselected, and only the row
    // under the pointer is marked, none of those passed over selected.
    send(QEvent::MouseButtonPress, centre(3), Qt::LeftButton);
    send(QEvent::MouseMove, centre(2), Qt::LeftButton);
    send(QEvent::MouseMove, centre(1), Qt::LeftButton);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_NE(list->topLevelItem(2)->foreground(0), QBrush());
    EXPECT_NE(list->topLevelItem(0)->background(0), QBrush());
    EXPECT_EQ(list->topLevelItem(1)->background(0), QBrush());
    // Third onto first: it goes before it.
    send(QEvent::MouseButtonRelease, centre(1), Qt::NoButton);
    IniFile::clearCache();
    EXPECT_EQ(ReadINI(program().ServersIniPath, "1", "Nickname"), "gamma");
    EXPECT_EQ(ReadINI(program().ServersIniPath, "2", "Nickname"), "alpha");
    EXPECT_EQ(list->topLevelItem(0)->text(0), "gamma");
}

TEST_F(MainWindowTest, ReorderIsRefusedWhileAConnectionIsUp)
{
    writeServers();
    load();
    window->ConnectServer(0); // icon 2 while it tries
    window->SelectRow(2);
    const QByteArray before = folder.read(QStringLiteral("servers.ini"));
    window->MoveSelectedUp();
    ASSERT_FALSE(prompts->asked.isEmpty());
    EXPECT_EQ(prompts->asked.last(),
              "Cannot Move Servers|Disconnect from all servers before moving anything in the list");
    EXPECT_EQ(folder.read(QStringLiteral("servers.ini")), before);
    // A /server connection (no row) blocks too.
    window->SetRowIcon(1, 1);
    program().Connections->Server(1)->setConnectedState(2);
    window->MoveSelectedDown();
    EXPECT_TRUE(prompts->asked.last().contains("including ones connect with the /server command"));
    EXPECT_EQ(folder.read(QStringLiteral("servers.ini")), before);
}

TEST_F(MainWindowTest, DockClampsAtSmallAndLargeSizes)
{
    writeServers();
    load();
    window->resize(900, 700);
    spinEventLoop(20);
    for (double wanted : {-50.0, 5.0, 29.0, 10000.0}) {
        window->SizeControls(wanted);
        EXPECT_GE(window->SplitTop(), 31) << wanted;
        EXPECT_GE(window->lvServers()->height(), 0);
    }
    // A tiny window: every size stays at least 0 and the pass ends.
    window->resize(120, 90);
    spinEventLoop(20);
    window->SizeControls(500);
    EXPECT_GE(window->lvServers()->width(), 0);
    EXPECT_GE(window->lvServers()->height(), 0);
}

TEST_F(MainWindowTest, TypedTextReachesTheChannelAndShutdownSendsQuit)
{
    ASSERT_TRUE(startServer());
    writeServers(server.port(), true);
    RawClient raw;
    ASSERT_TRUE(raw.connect(server.port(), QStringLiteral("rawpeer")));
    raw.send(QStringLiteral("JOIN #velmora"));
    ASSERT_TRUE(raw.waitLine(QStringLiteral("366 rawpeer #velmora"), 5000));
    load();
    ASSERT_TRUE(waitFor([&] { return window->RowIcon(2) == 3; }, 10000));
    QLineEdit *edit = window->Input()->txtEdit();
    const auto type = [&](const QString &text) {
        edit->setFocus();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    type(QStringLiteral("/join #velmora"));
    EXPECT_TRUE(edit->text().isEmpty());
    ASSERT_TRUE(raw.waitLine(QStringLiteral("JOIN :#velmora"), 10000) || raw.hasLine(QStringLiteral("JOIN #velmora")))
        << raw.lines.join(QLatin1Char('\n')).toStdString();
    // The channel window opens in the MDI area and becomes the active one.
    ASSERT_TRUE(waitFor([&] { return window->MdiArea()->subWindowList().size() == 2; }, 5000));
    spinEventLoop(100);
    type(QStringLiteral("hello channel"));
    EXPECT_TRUE(raw.waitLine(QStringLiteral("PRIVMSG #velmora :hello channel"), 5000))
        << raw.lines.join(QLatin1Char('\n')).toStdString();
    type(QStringLiteral("/msg rawpeer hello from the input box"));
    EXPECT_TRUE(raw.waitLine(QStringLiteral("PRIVMSG rawpeer :hello from the input box"), 5000));

    // Shut-down without questions: QUIT with the expanded message, within the deadline.
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(window->QueryUnload(false));
    EXPECT_TRUE(
        TookLessThan("a shut-down with one connection", t.elapsed(), 15, frmMain::ShutdownDeadlineMs + 1000));
    ASSERT_TRUE(raw.waitLine(QStringLiteral("QUIT"), 5000));
    bool quitSeen = false;
    for (const QString &l : raw.lines)
        if (l.startsWith(QLatin1String(":beta!")) && l.contains(QLatin1String("QUIT :")))
            quitSeen = l.contains(QLatin1String("bye from beta"));
    EXPECT_TRUE(quitSeen) << raw.lines.join(QLatin1Char('\n')).toStdString();
    // The layout keys were written; a second close is ignored.
    IniFile::clearCache();
    EXPECT_EQ(ReadINI(program().MainIniPath, "View Settings", "NickDockSide"), "4");
    EXPECT_FALSE(ReadINI(program().ChannelIniPath, "Window Positions", "Main").isEmpty());
    EXPECT_FALSE(window->QueryUnload(false));
    EXPECT_EQ(program().Connections, nullptr);
}

TEST_F(MainWindowTest, CloseAsksAboutOpenConnectionsAndNoKeepsEverything)
{
    writeServers();
    load();
    window->ConnectServer(0);
    prompts->answers = {Prompter::No};
    EXPECT_FALSE(window->QueryUnload(true));
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_EQ(prompts->asked[0],
              "Close Velmora|Are you sure you want to close Velmora?\r\nYou still have Servers Connected.");
    EXPECT_FALSE(window->ShuttingDown());
    EXPECT_NE(program().Connections, nullptr);
    // CheckBeforeClose 0: no question.
    WriteINI(program().MainIniPath, "Main Settings", "CheckBeforeClose", QStringLiteral("0"));
    EXPECT_TRUE(window->QueryUnload(true));
    EXPECT_EQ(prompts->asked.size(), 1);
}

} // namespace

TEST_F(MainWindowTest, LoadCallsTheLaterSubsystemsInTheirPlace)
{
    // No favourites yet: the wizard runs and writes the first entry.
    QStringList calls;
    MainWindowHooks hooks;
    hooks.RegisterHotKey = [&](frmMain &) { calls << "hot key"; };
    hooks.LoadSkins = [&] {
        calls << "skins";
        return false;
    };
    hooks.SetInputLinks = [&](frmMain &) { calls << "input links"; };
    hooks.CreateHelpPopup = [&](frmMain &) { calls << "help popup"; };
    hooks.InstallMenus = [&](frmMain &) { calls << "menus"; };
    hooks.CreateScriptMenu = [&](frmMain &) { calls << "command menu"; };
    hooks.LoadEmoticonPicker = [&] { calls << "emoticons"; };
    hooks.RunWizard = [&](const QStringList &arguments) {
        calls << QStringLiteral("wizard(%1)").arg(arguments.join(' '));
        writeServers();
    };
    hooks.InstallMessageHooks = [&](frmMain &) { calls << "message hooks"; };
    // The splash covers neither the wizard nor the tip.
    hooks.HideSplash = [&] { calls << "hide splash"; };
    // Hidden at its step, the splash is taken down once the window has drawn.
    int paints = 0;
    int paintsAtClose = -1;
    hooks.CloseSplash = [&] {
        calls << "close splash";
        paintsAtClose = paints;
    };
    // The tip waits for the end of the load: it shows over the finished
    // window, not in the middle of its layout and before its scripts.
    bool loaded = false;
    hooks.ShowContextHelp = [&](const QString &title, const QString &, int, int, int, int) {
        calls << title;
        EXPECT_TRUE(loaded);
    };
    hooks.ShowHelpTopic = [&](int command, int data, const QString &page) {
        calls << QStringLiteral("help %1 %2 %3").arg(command).arg(data).arg(page);
    };
    // The wizard's mark for a user new to IRC.
    WriteINI(program().MainIniPath, "Beginner", "ShowTips", "5");
    window = std::make_unique<frmMain>(QStringList{}, hooks);
    struct PaintCounter : QObject {
        int *n = nullptr;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++*n;
            return false;
        }
    } painted;
    painted.n = &paints;
    window->installEventFilter(&painted);
    window->Load();
    loaded = true;
    EXPECT_FALSE(calls.contains(QStringLiteral("close splash")));
    ASSERT_TRUE(waitFor(
        [&] { return calls.contains(QStringLiteral("Velmora New User Tip")) && calls.contains("close splash"); }, 5000));
    EXPECT_GT(paintsAtClose, 0);
    const qsizetype closed = calls.indexOf(QStringLiteral("close splash"));
    EXPECT_GT(closed, calls.lastIndexOf(QStringLiteral("hide splash")));
    calls.removeAt(closed);
    EXPECT_EQ(calls, (QStringList{"hot key", "skins", "input links", "help popup", "menus", "command menu", "emoticons",
                                  "hide splash", "wizard()", "message hooks", "hide splash", "Velmora New User Tip",
                                  "help 15 1003 /pages/help/quickstart.htm"}));
    EXPECT_EQ(ReadINI(program().MainIniPath, "Beginner", "ShowTips"), "4");
    EXPECT_EQ(window->RowCount(), 3);
}

// The beginner tip holds nothing up: a click on the favourite list while it
// shows selects the row (and closes the tip), and typing reaches the input
// box. It stands clear of the input area it points at.
TEST_F(MainWindowTest, TheBeginnerTipLetsClicksAndKeysThrough)
{
    writeServers();
    WriteINI(program().MainIniPath, "Beginner", "ShowTips", "2");
    // The real menus and their tip balloon.
    window = std::make_unique<frmMain>(QStringList{}, MainWindowMenuHooks());
    window->Load();
    const auto tip = [] {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *b = qobject_cast<frmBalloon *>(w); b && b->isVisible())
                return b;
        return static_cast<frmBalloon *>(nullptr);
    };
    ASSERT_TRUE(waitFor([&] { return tip() != nullptr; }, 5000));
    EXPECT_EQ(tip()->lblTitle()->text(), QStringLiteral("Velmora New User Tip"));
    EXPECT_FALSE(QApplication::activeModalWidget());
    QWidget *input = window->Input();
    const QRect inputArea(input->mapToGlobal(QPoint(0, 0)), input->size());
    EXPECT_FALSE(tip()->frameGeometry().intersects(inputArea))
        << "tip " << tip()->frameGeometry().y() << "+" << tip()->height() << ", input at " << inputArea.y();
    EXPECT_EQ(ReadINI(program().MainIniPath, "Beginner", "ShowTips"), "1");

    QTreeWidget *list = window->lvServers();
    const QPoint row3 = list->visualItemRect(list->topLevelItem(2)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row3);
    EXPECT_EQ(window->SelectedRow(), 3);
    EXPECT_TRUE(waitFor([&] { return tip() == nullptr; }, 5000));

    // The same tip from the Help menu: "abc" typed while it shows is kept.
    QAction *showTip = frmMainMenus::Of(*window)->Bar()->Item(QStringLiteral("mnuShowTips"));
    ASSERT_TRUE(showTip);
    showTip->trigger();
    ASSERT_TRUE(waitFor([&] { return tip() != nullptr; }, 5000));
    QWidget *box = window->Input()->Editor();
    QTest::keyClicks(box, QStringLiteral("abc"));
    const QString typed = qobject_cast<QLineEdit *>(box) ? qobject_cast<QLineEdit *>(box)->text()
                                                         : qobject_cast<QPlainTextEdit *>(box)->toPlainText();
    EXPECT_EQ(typed, QStringLiteral("abc"));
    EXPECT_TRUE(waitFor([&] { return tip() == nullptr; }, 5000));
}

// With the help pages in place the quick start for a user new to IRC is the
// local page, in a window of its own over the chat area: it takes no focus
// and covers neither the favourite list nor the input line.
TEST_F(MainWindowTest, TheQuickStartIsTheLocalPageBesideTheFavouritesWithoutTheFocus)
{
    writeServers();
    QDir().mkpath(program().ProgramFolder + QStringLiteral("help"));
    folder.write(QStringLiteral("help/index.htm"), "<html><body>Contents</body></html>");
    folder.write(QStringLiteral("help/quickstart.htm"), "<html><body><h1>Getting started</h1></body></html>");
    QStringList topics;
    MainWindowHooks hooks;
    hooks.ShowHelpTopic = [&](int, int, const QString &page) { topics << page; };
    WriteINI(program().MainIniPath, "Beginner", "ShowTips", "5");
    window = std::make_unique<frmMain>(QStringList{}, hooks);
    window->Load();
    window->show();
    window->activateWindow();
    QWidget *page = nullptr;
    ASSERT_TRUE(waitFor([&] { return (page = window->findChild<QWidget *>(QStringLiteral("frmHelpPage"))) &&
                                     page->isVisible(); },
                        5000));
    EXPECT_TRUE(topics.isEmpty());
    auto *text = page->findChild<QTextBrowser *>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Getting started")));
    EXPECT_TRUE(page->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(page->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(!focus || !page->isAncestorOf(focus));
    const QRect shown = page->frameGeometry();
    const auto global = [](QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    const QRect area = global(window->MdiArea());
    EXPECT_TRUE(area.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
                                      << " in " << area.x() << "," << area.y() << " " << area.width() << "x"
                                      << area.height();
    EXPECT_FALSE(shown.intersects(global(window->lvServers())));
    EXPECT_FALSE(shown.intersects(global(window->Input())));
}

// The hot key's check waits for the console (the display may still be busy
// with the splash at the hot key's step); its line, when there is one, stands
// where that step put it among the load's other lines, and a check that finds
// nothing missing leaves none.
TEST_F(MainWindowTest, ALaterCheckReportsInItsPlaceOnceTheConsoleIsThere)
{
    writeServers();
    // The hot key's check waits for an answer of the display: when it is not
    // there yet, the load goes on, and the check and every line after it
    // (the missing emoticon picker's, step 17) wait; the check runs once the
    // window is shown, at the latest, before the console shows.
    struct Case {
        bool missing;
        bool answeredLate;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.missing ? "missing" : "there") + (c.answeredLate ? ", answered late" : ""));
        QStringList calls;
        int asked = 0;
        MainWindowHooks hooks;
        hooks.RegisterHotKey = [&](frmMain &w) {
            calls << "hot key";
            w.NotAvailableLater(
                [&] {
                    const bool console = window->Console() != nullptr;
                    const auto *sub = console ? window->Console()->parentWidget() : nullptr;
                    calls << (!console                  ? "hot key checked without a console"
                              : c.answeredLate && !window->isVisible() ? "hot key checked before the show"
                              : sub && sub->isVisible()               ? "hot key checked after the console showed"
                                                                      : "hot key checked");
                    return c.missing ? QStringLiteral("The first thing") : QString();
                },
                [&] {
                    ++asked;
                    return !c.answeredLate;
                });
        };
        hooks.LoadSkins = [&] {
            window->NotAvailable(QStringLiteral("The second thing"));
            return false;
        };
        hooks.SetInputLinks = [&](frmMain &w) {
            calls << "input links";
            w.NotAvailable(QStringLiteral("The third thing"));
        };
        hooks.InstallMessageHooks = [&](frmMain &w) {
            // With the console there and nothing waiting, the check runs at once.
            w.NotAvailableLater([&] {
                calls << "late check";
                return QStringLiteral("The fourth thing");
            });
            calls << "message hooks";
        };
        window = std::make_unique<frmMain>(QStringList{}, hooks);
        window->Load();
        EXPECT_EQ(calls, (QStringList{"hot key", "input links", "hot key checked", "late check", "message hooks"}));
        if (c.answeredLate) {
            EXPECT_GT(asked, 1) << "asked again after later steps";
        }
        const QString text = window->Console()->View(0)->toPlainText();
        QStringList order;
        for (const char *thing :
             {"The first thing", "The second thing", "The third thing", "The emoticon picker", "The fourth thing"}) {
            const QString line = QStringLiteral("* %1 is not available").arg(QLatin1String(thing));
            EXPECT_EQ(text.count(line), c.missing || thing != std::string("The first thing") ? 1 : 0) << thing;
            if (text.contains(line))
                order << QLatin1String(thing);
        }
        // Sorted by where each line stands in the console.
        std::sort(order.begin(), order.end(), [&](const QString &a, const QString &b) {
            return text.indexOf(a) < text.indexOf(b);
        });
        QStringList expected{"The second thing", "The third thing", "The emoticon picker", "The fourth thing"};
        if (c.missing)
            expected.prepend(QStringLiteral("The first thing"));
        EXPECT_EQ(order, expected) << text.toStdString();
        window->QueryUnload(false);
        window.reset();
    }
}

TEST_F(MainWindowTest, TheWizardsNicknameIsTheDefaultFromThenOn)
{
    // The program read its settings before the wizard ran.
    program().Settings.DefaultNickName = QStringLiteral("VelGuest_5");
    MainWindowHooks hooks;
    hooks.RunWizard = [&](const QStringList &) {
        WriteINI(program().MainIniPath, "Main Settings", "DefaultNickName", QStringLiteral("freshnick"));
        writeServers();
    };
    window = std::make_unique<frmMain>(QStringList{}, hooks);
    window->Load();
    EXPECT_EQ(program().Settings.DefaultNickName, QStringLiteral("freshnick"));
    // What the settings dialog shows and saves, and what Add Server proposes.
    EXPECT_EQ(NewServerRequest(window->RowCount()).Fields.txtNickname, QStringLiteral("freshnick"));
}

TEST_F(MainWindowTest, ACloseWhileTheWizardWaitsEndsTheLoadWithoutTouchingTheClosedWindows)
{
    // SIGTERM or a log-out while the first-start wizard is open: the close
    // runs inside the wizard's wait and takes the console's frame down.
    MainWindowHooks hooks;
    bool laterStepRan = false;
    hooks.RunWizard = [&](const QStringList &) {
        window->QueryUnload(false);
        spinEventLoop(20); // the frames' deferred deletes run here, as in the wait
    };
    hooks.InstallMessageHooks = [&](frmMain &) { laterStepRan = true; };
    window = std::make_unique<frmMain>(QStringList{}, hooks);
    window->Load();
    EXPECT_TRUE(window->ShuttingDown());
    EXPECT_FALSE(laterStepRan);
}

TEST_F(MainWindowTest, WebAddressesWithoutADesktopBrowserOpenInTheClientsOwnWindow)
{
    writeServers();
    load();
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit()); // the desktop's opener is the test's own
    QStringList opened;
    bool clientOpens = true;
    // The client's browser windows: each opening tells which one it may reuse.
    QWidget browserWindow;
    QList<QWidget *> reused;
    InstallLinkOpener([&](const QString &address, QWidget *reuse) -> QWidget * {
        opened << address;
        reused << reuse;
        return clientOpens ? &browserWindow : nullptr;
    });
    const QString page = QStringLiteral("https://www.velmora.net/pages/help5/index.htm");
    const auto xdgOpen = [&](const QByteArray &script) {
        QFile f(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + script);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    const auto consoleCount = [&](const QString &text) { return window->Console()->View(0)->toPlainText().count(text); };

    // No opener at all.
    EXPECT_TRUE(OpenInDefaultBrowser(page));
    EXPECT_EQ(opened, QStringList{page});
    // The next page shows in the same window.
    opened.clear();
    EXPECT_TRUE(OpenInDefaultBrowser(QStringLiteral("https://home.test/help/commands.html")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://home.test/help/commands.html")});
    EXPECT_EQ(reused, (QList<QWidget *>{nullptr, &browserWindow}));
    // A local file that is none of the program's help pages: nothing opened.
    opened.clear();
    EXPECT_FALSE(OpenInDefaultBrowser(QStringLiteral("file:///etc/help/commands.html")));
    EXPECT_TRUE(opened.isEmpty());
    // An opener that finds nothing to show it with (xdg-open's exit 3).
    opened.clear();
    xdgOpen("exit 3\n");
    EXPECT_TRUE(OpenInDefaultBrowser(page));
    EXPECT_TRUE(waitFor([&] { return !opened.isEmpty(); }, 10000));
    EXPECT_EQ(opened, QStringList{page});
    // The program's own help pages take the same road (F1 without a desktop
    // browser): the client's window shows the local page.
    QDir().mkpath(program().ProgramFolder + QStringLiteral("help"));
    folder.write(QStringLiteral("help/index.htm"), "<html></html>");
    const QString local = QUrl::fromLocalFile(program().ProgramFolder + QStringLiteral("help/index.htm")).toString();
    opened.clear();
    EXPECT_TRUE(OpenInDefaultBrowser(local));
    EXPECT_TRUE(waitFor([&] { return !opened.isEmpty(); }, 10000));
    EXPECT_EQ(opened, QStringList{local});
    // A desktop browser that shows it: the client's window stays shut.
    opened.clear();
    const QString shown = bin.filePath(QStringLiteral("shown"));
    xdgOpen("echo \"$1\" > '" + shown.toLocal8Bit() + "'\n");
    EXPECT_TRUE(OpenInDefaultBrowser(page));
    EXPECT_TRUE(waitFor([&] { return QFileInfo(shown).size() > 0; }, 10000));
    spinEventLoop(300);
    EXPECT_TRUE(opened.isEmpty());
    // Neither can show it, and mail has no program: one console line each.
    QFile::remove(bin.filePath(QStringLiteral("xdg-open")));
    clientOpens = false;
    EXPECT_TRUE(OpenInDefaultBrowser(page));
    EXPECT_EQ(consoleCount(QStringLiteral("* No web browser could open ") + page), 1);
    opened.clear();
    EXPECT_TRUE(OpenLink(QUrl(QStringLiteral("mailto:support@velmora.net"))));
    EXPECT_EQ(consoleCount(QStringLiteral("* No program of the desktop could open mailto:support@velmora.net")), 1);
    EXPECT_TRUE(opened.isEmpty());

    qputenv("PATH", path);
    setUrlOpenerHook({});
}
