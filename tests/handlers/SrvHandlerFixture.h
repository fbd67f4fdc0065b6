/*
 * Builds a handler test's surroundings and turns what the handler does into plain strings that a
 * test can compare. SetUp fills the global Program and ChatServices with recording doubles and
 * adds a connection under key 2. A test then calls the handler directly, going through
 * connectToPeer first when the lines on the wire matter. Effects pile up in the recorders until
 * take(), sent() or a clear empties them, so a test drains before the step it checks. TearDown
 * deletes the windows a test opened but spares the console, which is a member of the fixture.
 */
#pragma once
// What the server and private handler tests run on: a real clsServerHandler
// whose connection is connected over loopback to a peer that records every
// line it receives (so "sent" is what SendRaw wrote), a console that records
// its lines, a recording command interpreter and script host, and a recording
// main window. Colour slot n holds the colour 100 + n, so a recorded colour
// names its slot.

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatServices.h"
#include "core/ChildWindow.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "handlers/ServerReplyRules.h"
#include "handlers/UserTimerList.h"
#include "handlers/clsServerHandler.h"
#include "servers/colServerSetting.h"
#include "support/LinePeer.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/MainWindowLink.h"

namespace srvtest {

class RecordingConsole : public QObject, public ChildWindow {
public:
    WindowKind Kind() const override { return WindowKind::Console; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return level; }
    void setEventTrigger(int l) override { level = l; }
    // Text given without a connection is recorded under key 0, so it cannot be mistaken for a line
    // of connection 2.
    void AddText(const QString &text, int color) override { AddTextForConnection(text, 0, color); }
    // "key:slot:text"
    void AddTextForConnection(const QString &text, int key, int color) override
    {
        // Taking 100 off undoes the colour table filled in SetUp: colour 120 on connection 2 is
        // recorded as "2:20:text".
        lines << QStringLiteral("%1:%2:%3").arg(key).arg(color - 100).arg(text);
    }
    // Hands over the lines and empties the list, so the next take() sees new lines alone. The
    // level is left as it is.
    QStringList take()
    {
        QStringList out = lines;
        lines.clear();
        return out;
    }
    QStringList lines;
    int level = 0;
};

struct RecordingInterpreter : CommandInterpreter {
    void ParseCommands(const QString &line, int key, const CommandContext &context) override
    {
        lines << QStringLiteral("%1:%2").arg(key).arg(line);
        contexts << context;
        // Marks where in the sent lines the command ran.
        if (echoTo)
            echoTo->SendRaw(QStringLiteral("RAN ") + line);
    }
    QStringList take()
    {
        QStringList out = lines;
        // The contexts stay when the lines are taken, so after a take() the two lists no longer
        // match index by index.
        lines.clear();
        return out;
    }
    QStringList lines;
    QList<CommandContext> contexts;
    // Not owned. While null, commands are only recorded; once set, "/x" also sends "RAN /x" on
    // that connection, which shows its order among the raw lines.
    clsServer *echoTo = nullptr;
};

struct RecordingScripts : ScriptHost {
    bool RunScript(bool, const QString &name, const ScriptArgs &args) override
    {
        // Name and arguments become one string: ONQUIT with bob, bob@host, gone and 2 is recorded
        // as "ONQUIT|bob|bob@host|gone|2".
        QStringList parts{name};
        for (const QVariant &a : args)
            parts << a.toString();
        events << parts.join(QLatin1Char('|'));
        return true;
    }
    QString RunScriptValue(const QString &, ScriptArgs &) override { return QString(); }
    QString RunRawHook(const QString &kind, const QString &second, const QString &third, const QString &fourth,
                       qint16 key) override
    {
        hooks << QStringList{kind, second, third, fourth, QString::number(key)}.join(QLatin1Char('|'));
        // A kind without an entry in answers gets an empty string. A test puts an entry there to
        // make the hook reply.
        return answers.value(kind);
    }
    // True for any name, so a caller that asks first still goes on to run the script and the event
    // is recorded.
    bool HasProcedure(const QString &) const override { return true; }
    // Empties the events but not the hooks; hooks grow through the whole test, so a test compares
    // their tail or checks them early.
    QStringList take()
    {
        QStringList out = events;
        events.clear();
        return out;
    }
    QStringList events;
    QStringList hooks;
    QHash<QString, QString> answers;
};

struct RecordingMainWindow : MainWindowLink {
    void ConnectionStateChanged(int) override {}
    void SetFavoriteIcon(int listIndex, int icon) override { calls << QStringLiteral("icon %1 %2").arg(listIndex).arg(icon); }
    void SetFavoriteText(int listIndex, const QString &text) override
    {
        calls << QStringLiteral("text %1 %2").arg(listIndex).arg(text);
    }
    void ShowFavoriteChannels() override { calls << QStringLiteral("favourite channels"); }
    bool ShowBuddyList() const override { return buddyShown; }
    void RefreshBuddyList() override { calls << QStringLiteral("refresh buddies"); }
    bool InSystemTray() const override { return tray; }
    void ShowChild(QWidget *window, bool background) override
    {
        // The window itself is not shown. Filtering the calls by "show" finds both forms, so one
        // filter can prove that a single show took place.
        calls << (background ? QStringLiteral("show behind") : QStringLiteral("show"));
        Q_UNUSED(window)
    }
    void SetNickListHeader(const QString &text) override { calls << QStringLiteral("header ") + text; }
    void ClearNickList() override { calls << QStringLiteral("clear nicks"); }
    bool ShuttingDown() const override { return shuttingDown; }
    QStringList calls;
    bool shuttingDown = false;
    bool buddyShown = false;
    // Also read by the InSystemTray hook set in SetUp, so the main window and the chat services
    // give the same answer.
    bool tray = false;
};

// Reports an empty list and drops what is added, so no user timer runs during a test.
struct NoTimers : UserTimerList {
    bool ItemExists(const QString &) const override { return false; }
    qint32 Count() const override { return 0; }
    void AddTimer(const QString &, clsServer *, qint16, qint32, const QString &) override {}
    void TurnOffTimer(const QString &) override {}
    void Remove(const QString &) override {}
};

class SrvHandlerTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    RecordingConsole console;
    std::shared_ptr<RecordingInterpreter> commands = std::make_shared<RecordingInterpreter>();
    std::shared_ptr<RecordingScripts> scripts = std::make_shared<RecordingScripts>();
    std::shared_ptr<RecordingMainWindow> mainWindow = std::make_shared<RecordingMainWindow>();
    LinePeer peer;
    // Borrowed from the connection list; use it only between SetUp and TearDown.
    clsServerHandler *handler = nullptr;
    std::shared_ptr<clsServerSetting> entry;
    QStringList sounds;
    int flashes = 0;

    void SetUp() override
    {
        Program &p = program();
        QDir().mkpath(folder.file(QStringLiteral("logs")));
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ServersIniPath = folder.file(QStringLiteral("servers.ini"));
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.Connections = std::make_shared<colServerList>();
        // Done before Add(2) below, whose result is cast to clsServerHandler without a check.
        InstallServerHandlers(*p.Connections);
        p.FavoriteServers = std::make_shared<colServerSetting>();
        p.OpenWindows = std::make_shared<WindowRegistry>();
        for (size_t i = 0; i < p.ColorSlots.size(); ++i)
            p.ColorSlots[i] = qint16(100 + i);
        p.OpenWindows->Add(WindowKey::Console(), &console);
        p.Commands = commands;
        p.Scripts = scripts;
        p.MainWindow = mainWindow;
        p.MakeUserTimerList = [] { return std::make_shared<NoTimers>(); };
        ChatServices &chat = chatServices();
        // These hooks write into this fixture's members; the next test's SetUp replaces them with
        // its own.
        chat.PlaySound = [this](const QString &path) { sounds << path; };
        chat.FlashMainWindow = [this] { ++flashes; };
        chat.InSystemTray = [this] { return mainWindow->tray; };
        // Position 0 among the favourites goes with list index 1 on the connection, set below.
        // That 1 is the servers.ini section and the number in "text 1 me2".
        entry = p.FavoriteServers->Add(0);
        entry->setNick_Name(QStringLiteral("me"));
        handler = static_cast<clsServerHandler *>(p.Connections->Add(2).get());
        // Setting 9 is the connection's own nick and setting 1 the server's name. The nick equals
        // the entry's, so both start from "me".
        server().setServerSetting(9, QStringLiteral("me"));
        server().setServerSetting(1, QStringLiteral("irc.test"));
        server().setListIndex(1);
    }

    void TearDown() override
    {
        Program &p = program();
        for (ChildWindow *w : p.OpenWindows->Windows())
            if (w != &console)
                delete w->Object();
        // Deletions posted with deleteLater would otherwise wait for an event loop, and none is
        // running here. They are carried out while the services they may use still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        p.Connections.reset();
        p.Commands.reset();
        p.Scripts.reset();
        p.MainWindow.reset();
        p.Chat.reset();
        p.OpenWindows.reset();
    }

    clsServer &server() { return *handler->Server(); }

    // Connects the handler's connection to the peer and marks it registered;
    // the registration lines are drained.
    void connectToPeer()
    {
        clsServer &s = server();
        s.setServerSetting(0, QStringLiteral("127.0.0.1"));
        s.setServerSetting(4, QString::number(peer.port()));
        s.setServerSetting(5, QStringLiteral("ident"));
        s.setServerSetting(8, QStringLiteral("Full Name"));
        s.setIdentPort(0);
        s.SetConnectedState(true);
        // A failed ASSERT leaves this helper only; the calling test carries on after it.
        ASSERT_TRUE(waitFor([&] { return peer.count() > 0 && s.ConnectedState() >= 2; }, 5000));
        // The peer just records and sends no welcome, so the registered state is set by hand.
        s.setConnectedState(3);
        sent();
        console.lines.clear();
    }

    // The lines the connection sent since the last call.
    QStringList sent()
    {
        // Without a connection there is no buffer 0 to read and nothing to drain.
        if (peer.count() == 0)
            return {};
        QByteArray &buffer = peer.buffer(0);
        // A marker sent last on the same connection: TCP keeps the order, so once it has arrived,
        // so has everything sent before it.
        static const QByteArray mark = "VELMORA-SENT-MARK";
        clsServer &s = server();
        const int state = s.ConnectedState();
        // The mark is sent in the registered state, then the former state is put back so that
        // draining does not change what the test sees.
        s.setConnectedState(3);
        s.SendRaw(QString::fromLatin1(mark));
        s.setConnectedState(state);
        EXPECT_TRUE(waitFor([&] { return buffer.contains(mark); }, 3000));
        const qsizetype end = buffer.indexOf(mark);
        const QByteArray taken = end < 0 ? buffer : buffer.left(end);
        // The 2 skips the line end after the mark. With "NICK me2\r\nVELMORA-SENT-MARK\r\n" the
        // mark starts at 10: the first 10 bytes are taken and the buffer is left empty. Without a
        // mark the whole buffer is taken.
        buffer = end < 0 ? QByteArray() : buffer.mid(end + mark.size() + 2);
        QStringList lines;
        // Splitting at the line feed leaves an empty last piece, which is dropped, and a carriage
        // return at the end of a piece is cut off.
        for (const QByteArray &l : taken.split('\n'))
            if (!l.isEmpty())
                lines << QString::fromUtf8(l.endsWith('\r') ? l.chopped(1) : l);
        return lines;
    }
};

} // namespace srvtest
