/*
 * Gives a command test a complete program state in which typed lines run through the real
 * interpreter and all effects can be read back. run() passes a line in; the results come out
 * through sent() for the wire, takeShown() for the text in windows, and host->calls for the
 * windows and programs a command would open. sent() and takeShown() empty what they return, so
 * each check covers just the time since the one before. CommandTest owns the windows and puts them
 * into the global program state, which SetUp() fills before each test and TearDown() partly
 * clears. A connection has to be made before lines are run on it.
 */
#pragma once
// What the command tests run on: a real clsServer per connection key,
// connected over loopback to a peer that records every line it receives (so
// "what was sent" is exactly what SendRaw wrote), fake chat windows and a
// fake console that record their text, colour and activity level, a fake
// host and a fake resolver. Colour slot n holds the colour 100 + n, so a
// recorded colour names its slot.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>
#include <map>
#include <memory>

#include "commands/CommandHost.h"
#include "commands/CommandWindows.h"
#include "commands/HostResolver.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "servers/colServerSetting.h"
#include "support/LinePeer.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

// Readable failure output for QString and QStringList.
#include "servers/QtPrinters.h"

// One line a window or the console received.
struct Shown {
    QString text;
    // Filled through slotOf(), so a test can compare it with the plain slot number.
    int slot = -1; // colour - 100
    int key = 0;   // console lines: the connection view
};

// Undoes the numbering SetUp() gives the slots: colour 102 is slot 2. A colour that does not come
// from a slot gives a number outside the slot range.
inline int slotOf(int color) { return color - 100; }

// Stands for a channel, query or DCC window by its kind. The state is in public fields: tests set
// some of them to stage a situation, such as topic or channelKey, and read others to see what a
// command did, such as lines or closed.
class FakeWindow : public QObject, public ChildWindow, public IPacedWindow {
public:
    FakeWindow(WindowKind kind, int key, const QString &name) : m_kind(kind), connectionKey(key), name(name) {}

    WindowKind Kind() const override { return m_kind; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return level; }
    void setEventTrigger(int l) override { level = l; }
    // Only records. The level is left alone, so a level found by a test was set by the code under
    // test and is no side effect of showing text.
    void AddText(const QString &text, int color) override { lines.append({text, slotOf(color), connectionKey}); }

    // The pacing queue's view.
    QString FormName() const override
    {
        // Two names are enough here: every kind other than a channel, DCC windows included,
        // answers as a query.
        return m_kind == WindowKind::Channel ? QStringLiteral("frmChannel") : QStringLiteral("frmQuery");
    }
    QString PacedTarget() const override { return name; }
    void SetNoSendAwayMessage(bool value) override { noSendAway = value; }
    int EventColor() const override { return eventColor; }
    // As the forms do: the colour shows at level 6.
    void setEventColor(int color) override
    {
        eventColor = color;
        level = Activity::CustomColor;
    }

    QStringList texts() const
    {
        QStringList out;
        for (const Shown &s : lines)
            out << s.text;
        return out;
    }

    WindowKind m_kind;
    // Links the window to its connection: FakeWindows::Server() looks the connection up by this
    // key.
    int connectionKey;
    QString name;
    QList<Shown> lines;
    // The activity level as last set through setEventTrigger() or setEventColor(). takeShown()
    // does not reset it.
    int level = 0;
    // Sent with the PART line when the window is closed, so a command has to set it before
    // closing.
    QString partReason;
    // Set to false, the window closes without sending a PART.
    bool doPart = true;
    bool closed = false;
    // Counts how often the user list was emptied; no list is kept.
    int clearedUsers = 0;
    QString channelKey;
    // Unset means the channel has no topic. A set value is a topic whatever its text.
    std::optional<QString> topic;
    bool noSendAway = false;
    int dccType = 0;
    QStringList dccSent;
    // When false, DccServerSend() returns false and records nothing.
    bool dccServerOn = true;
    bool dccServerPeerGone = false; // the chat's peer left: the send fails
    // The key the window is registered under. CloseWindow() removes the registry entry by it, so
    // whoever registers the window must store the same key here.
    WindowKey key;
    int eventColor = 0;
    // Raised by ClearText() and ClearAllText() alike, so for a chat window the two cannot be told
    // apart.
    int cleared = 0;
    bool loggingDisabled = false;
    QTextDocument document;
};

// One console serves all connections, so a line is recorded with the key of the view it was meant
// for. Text added without a connection gets key 0.
class FakeConsole : public QObject, public ChildWindow {
public:
    WindowKind Kind() const override { return WindowKind::Console; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return level; }
    void setEventTrigger(int l) override { level = l; }
    void AddText(const QString &text, int color) override { lines.append({text, slotOf(color), 0}); }
    void AddTextForConnection(const QString &text, int key, int color) override
    {
        lines.append({text, slotOf(color), key});
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Shown &s : lines)
            out << s.text;
        return out;
    }
    QList<Shown> lines;
    int level = 0;
    // Views emptied: a connection key, or -1 for "every view".
    QList<int> clearedViews;
    // A QTextDocument can be neither copied nor moved; a std::map builds each one in place and
    // never shifts it. Asking for a key that is not there yet makes an empty document.
    std::map<int, QTextDocument> documents;
};

// Answers the interpreter's questions about a window from the fields of FakeWindow and writes its
// changes back to them. The console or a null pointer gets an empty answer, and changes to it are
// ignored, except that the two clearing methods also handle the console.
class FakeWindows : public CommandWindows {
public:
    // Gives null for the console, for a null pointer and for any other kind of window, so callers
    // test the result instead of the argument.
    static FakeWindow *fake(ChildWindow *w) { return dynamic_cast<FakeWindow *>(w); }

    clsServer *Server(ChildWindow *w) const override
    {
        FakeWindow *f = fake(w);
        // The list is checked as well, because TearDown() drops it while windows still exist.
        return f && program().Connections ? program().Connections->Server(qint16(f->connectionKey)) : nullptr;
    }
    QString ChannelName(ChildWindow *w) const override { return fake(w) ? fake(w)->name : QString(); }
    QString ChannelKey(ChildWindow *w) const override { return fake(w) ? fake(w)->channelKey : QString(); }
    std::optional<QString> Topic(ChildWindow *w) const override
    {
        return fake(w) ? fake(w)->topic : std::nullopt;
    }
    void SetPartReason(ChildWindow *w, const QString &reason) override
    {
        if (fake(w))
            fake(w)->partReason = reason;
    }
    void ClearUsers(ChildWindow *w) override
    {
        if (fake(w))
            ++fake(w)->clearedUsers;
    }
    QString UserName(ChildWindow *w) const override { return fake(w) ? fake(w)->name : QString(); }
    void SetNoSendAwayMessage(ChildWindow *w, bool v) override
    {
        if (fake(w))
            fake(w)->noSendAway = v;
    }
    // Opens a query the way a working program would: registered, active and ready to receive text.
    ChildWindow *OpenQuery(qint16 key, const QString &nick) override
    {
        // A test clears this flag to see what a command does when no query window can be opened.
        if (!canOpenQueries)
            return nullptr;
        auto w = std::make_unique<FakeWindow>(WindowKind::Query, key, nick);
        // Taken before the owner is moved into the list; the object itself stays where it is.
        FakeWindow *raw = w.get();
        // The key is filled in before it is used to register, so that a later CloseWindow() finds
        // the entry.
        raw->key = WindowKey(key, WindowKind::Query, nick);
        program().OpenWindows->Add(raw->key, raw);
        program().ActiveWindow = raw;
        // Kept here and not with the windows a test adds itself; takeShown() reads both lists.
        opened.push_back(std::move(w));
        return raw;
    }
    QString DccNick(ChildWindow *w) const override { return fake(w) ? fake(w)->name : QString(); }
    int DccType(ChildWindow *w) const override { return fake(w) ? fake(w)->dccType : 0; }
    void DccSendData(ChildWindow *w, const QString &text) override
    {
        if (fake(w))
            fake(w)->dccSent << text;
    }
    // Has three outcomes: false when the server is off or the window is no chat window, an
    // exception when the peer has left, and otherwise true with the text recorded.
    bool DccServerSend(ChildWindow *w, const QString &text) override
    {
        FakeWindow *f = fake(w);
        if (!f || !f->dccServerOn)
            return false;
        // Checked after dccServerOn, so a server that is off returns false even if the peer is
        // marked as gone.
        if (f->dccServerPeerGone)
            throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
        f->dccSent << text;
        return true;
    }
    // As a channel window's unload does: PART when registered and asked to.
    void CloseWindow(ChildWindow *w) override
    {
        FakeWindow *f = fake(w);
        if (!f)
            return;
        // The object is only marked. Its owner keeps it until the test ends, so a test can still
        // read its fields after the window was closed.
        f->closed = true;
        if (f->m_kind == WindowKind::Channel && f->doPart) {
            clsServer *s = Server(w);
            // Needs state 3. On a connection in any other state the window closes without a PART.
            if (s && s->ConnectedState() == 3)
                s->PartChannel(f->name, f->partReason);
        }
        // Done last and for every kind of window; from here on a search of the open windows no
        // longer finds it.
        program().OpenWindows->Remove(f->key);
    }

    static FakeConsole *fakeConsole(ChildWindow *w) { return dynamic_cast<FakeConsole *>(w); }
    void ClearText(ChildWindow *w, int key) override
    {
        // The console notes which view was emptied, while a chat window has a single text and just
        // counts.
        if (FakeConsole *c = fakeConsole(w))
            c->clearedViews << key;
        else if (FakeWindow *f = fake(w))
            ++f->cleared;
    }
    void ClearAllText(ChildWindow *w) override
    {
        if (FakeConsole *c = fakeConsole(w))
            c->clearedViews << -1;
        else if (FakeWindow *f = fake(w))
            ++f->cleared;
    }
    std::unique_ptr<QTextDocument> Document(ChildWindow *w, int key) const override
    {
        // Hands over a copy that the caller owns, so changing it leaves the stored document as it
        // was.
        if (FakeConsole *c = fakeConsole(w))
            return std::unique_ptr<QTextDocument>(c->documents[key].clone());
        FakeWindow *f = fake(w);
        return f ? std::unique_ptr<QTextDocument>(f->document.clone()) : nullptr;
    }
    bool LoggingDisabled(ChildWindow *w) const override { return fake(w) && fake(w)->loggingDisabled; }
    void SetLoggingDisabled(ChildWindow *w, bool v) override
    {
        if (fake(w))
            fake(w)->loggingDisabled = v;
    }

    bool canOpenQueries = true;
    // Owns the queries made by OpenQuery(); the registry and ActiveWindow only point to them.
    std::vector<std::unique_ptr<FakeWindow>> opened;
};

// Turns each request into one line of text, the method's name followed by its arguments, so a test
// compares plain strings and also sees the order of the calls. Nothing is opened or started. Where
// a parameter has no name, its value is left out of the line.
class FakeHost : public CommandHost {
public:
    int FavoriteCount() const override { return favorites; }
    void ConnectServer(int position, qint16 key) override { calls << QStringLiteral("ConnectServer %1 %2").arg(position).arg(key); }
    void MarkFavoriteConnected(int listIndex, qint16 key) override
    {
        calls << QStringLiteral("MarkFavoriteConnected %1 %2").arg(listIndex).arg(key);
    }
    void EditSelectedServer(qint16) override { calls << QStringLiteral("EditSelectedServer"); }
    void EditServer(int row, qint16) override { calls << QStringLiteral("EditServer %1").arg(row); }
    void AddServerTab(const QString &name, qint16 key) override
    {
        calls << QStringLiteral("AddServerTab %1 %2").arg(name).arg(key);
        // The one request with an effect: the new connection becomes current, so later code that
        // reads CurrentServerKey sees the new tab.
        program().CurrentServerKey = key;
    }
    void ActivateConsole() override { calls << QStringLiteral("ActivateConsole"); }
    // Named by the connection whose channel it shows.
    void ShowChannelInfo(clsServer &server, qint16, const QString &channel) override
    {
        calls << QStringLiteral("ShowChannelInfo %1 %2").arg(server.CollectionKey()).arg(channel);
    }
    void ShowUserInfo(clsServer &, qint16 key, const QString &nick, const QString &channel) override
    {
        // The brackets make an empty channel visible as "[]". Nick and channel are put in by one
        // arg() call, so a "%" in the nick cannot be taken for the next place marker.
        calls << QStringLiteral("ShowUserInfo %1 %2 [%3]").arg(key).arg(nick, channel);
    }
    void OpenSavedChannelList(clsServer &, qint16 key, const QString &name, const QString &file) override
    {
        calls << QStringLiteral("OpenSavedChannelList %1 %2 %3").arg(key).arg(name, file);
    }
    QList<QWidget *> InputBoxes() override { return inputBoxes; }
    void NewServerEditor(const NewServerFill &fill, qint16 key) override
    {
        // A port that was not given shows as "(unset)", which keeps it apart from a port given as
        // empty text, shown as "[]".
        calls << QStringLiteral("NewServerEditor [%1] [%2] [%3] [%4] %5 %6")
                     .arg(fill.caption, fill.serverName, fill.port.value_or(QStringLiteral("(unset)")), fill.nickName)
                     .arg(fill.copyFrom)
                     .arg(key);
    }
    void ShowFontSettings(qint16) override { calls << QStringLiteral("ShowFontSettings"); }
    // Recorded in fully encoded form, so spaces and other special characters appear as percent
    // codes.
    void OpenUrl(const QUrl &url) override { calls << QStringLiteral("OpenUrl ") + url.toString(QUrl::FullyEncoded); }
    void StartProgram(const QString &path) override { calls << QStringLiteral("StartProgram ") + path; }
    bool BuddyListShown() const override { return buddyListShown; }
    void RefreshBuddyList() override { calls << QStringLiteral("RefreshBuddyList"); }
    void ReloadSkins(qint16) override { calls << QStringLiteral("ReloadSkins"); }
    void RebuildCommandMenu() override { calls << QStringLiteral("RebuildCommandMenu"); }
    void RemoveServerTab(qint16 key) override { calls << QStringLiteral("RemoveServerTab %1").arg(key); }
    QString ActiveChildFormName() const override { return activeChildName; }

    int favorites = 0;
    QStringList calls;
    QList<QWidget *> inputBoxes;
    bool buddyListShown = false;
    QString activeChildName;
};

// Answers from a table instead of the network. Questions about names and addresses share one table
// and one log, kept apart by their prefix.
class FakeResolver : public HostResolver {
public:
    void LookUpHost(const QString &host, Done done) override { answer(QStringLiteral("host:") + host, std::move(done)); }
    void LookUpAddress(const QString &address, Done done) override
    {
        answer(QStringLiteral("address:") + address, std::move(done));
    }
    // A question without an entry is answered with an empty string, which is how a test stages a
    // failed lookup.
    QHash<QString, QString> answers; // "host:name" / "address:a.b.c.d" -> result
    QStringList asked;

private:
    void answer(const QString &question, Done done)
    {
        // Noted at once, so a test can see that a question was asked before the answer has
        // arrived.
        asked << question;
        const QString result = answers.value(question);
        // The answer comes from the event loop, never from inside the lookup call, as with a real
        // resolver. A test has to let the event loop run before it checks the result. The text was
        // fetched above, so changing the table in between has no effect.
        QTimer::singleShot(0, [done = std::move(done), result] { done(result); });
    }
};

// Base of the command tests. The program state is global and outlives each test, so it is filled
// again for every one.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program &p = program();
        // Both ini files lie in the temporary folder, so commands that save settings do not touch
        // the user's own files.
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ServersIniPath = folder.file(QStringLiteral("servers.ini"));
        p.Connections = std::make_shared<colServerList>();
        p.FavoriteServers = std::make_shared<colServerSetting>();
        p.OpenWindows = std::make_shared<WindowRegistry>();
        // Gives every slot a colour of its own, which is what lets slotOf() work back from a
        // recorded colour.
        for (size_t i = 0; i < p.ColorSlots.size(); ++i)
            p.ColorSlots[i] = qint16(100 + i);
        p.OpenWindows->Add(WindowKey::Console(), &console);
        p.ActiveWindow = &console;
        windows = std::make_shared<FakeWindows>();
        host = std::make_shared<FakeHost>();
        resolver = std::make_shared<FakeResolver>();
        Interpreter::Services services;
        services.windows = windows;
        services.host = host;
        services.resolver = resolver;
        // The list is read each time the interpreter asks, so a test may fill or change aliases
        // after SetUp().
        services.aliases = [this] { return aliases; };
        interpreter = InstallCommandInterpreter(services);
    }

    void TearDown() override
    {
        Program &p = program();
        // The registry holds plain pointers to the console and windows of this test, which are
        // destroyed after TearDown(). It must not stay in the global state.
        p.Commands.reset();
        p.OpenWindows.reset();
        p.Connections.reset();
    }

    // A connection under the key, connected to the peer and put into the
    // state (1 to 3); the registration lines are already drained.
    clsServer &connectServer(qint16 key, int state = 3, const QString &nick = QStringLiteral("me"))
    {
        clsServer *s = program().Connections->Add(key)->Server();
        s->setServerSetting(0, QStringLiteral("127.0.0.1"));
        s->setServerSetting(4, QString::number(peer.port()));
        s->setServerSetting(5, QStringLiteral("ident"));
        s->setServerSetting(8, QStringLiteral("Full Name"));
        s->setServerSetting(9, nick);
        s->setIdentPort(0);
        // The number of connections the peer has had so far is also the index the next one will
        // get: the first call stores 0 and the second 1.
        const int before = peer.count();
        s->SetConnectedState(true);
        // Waits until the peer has accepted and the connection has at least state 2. It is an
        // EXPECT because an ASSERT may only stand in a function that returns nothing.
        EXPECT_TRUE(waitFor([&] { return peer.count() > before && s->ConnectedState() >= 2; }, 5000));
        // Has to be stored before sent() is called below; without an index sent() returns at once
        // and the registration lines would turn up in the test's first check.
        m_peerIndex[key] = before;
        s->setConnectedState(3);
        s->setListIndex(1);
        sent(key);
        // Set last, so the caller's state is in force whatever was needed to drain the buffer.
        s->setConnectedState(state);
        return *s;
    }

    // A connection under the key that never connected (state 0).
    clsServer &idleServer(qint16 key, const QString &nick = QStringLiteral("me"))
    {
        // No peer index is stored for this connection, so sent() returns an empty list for it even
        // if a test raises its state.
        clsServer *s = program().Connections->Add(key)->Server();
        s->setServerSetting(9, nick);
        s->setIdentPort(0);
        s->setListIndex(1);
        return *s;
    }

    // The lines the connection sent since the last call.
    QStringList sent(qint16 key)
    {
        clsServer *s = program().Connections->Server(key);
        if (!m_peerIndex.contains(key))
            return {};
        // A reference, not a copy: the wait below watches the same buffer that the peer keeps
        // filling.
        QByteArray &buffer = peer.buffer(m_peerIndex[key]);
        static const QByteArray mark = "VELMORA-SENT-MARK\r\n";
        // A marker line is sent behind the test's own lines. TCP keeps the order, so once the
        // marker has arrived, everything written before it has arrived too and no fixed delay is
        // needed.
        if (s && s->ConnectedState() != 0) {
            const int state = s->ConnectedState();
            // State 3 is set just for the marker and then put back, so sent() also works while a
            // test holds the connection in a lower state.
            s->setConnectedState(3);
            // The marker goes out without its line end, because the connection adds one when it
            // writes the line.
            s->SendRaw(QString::fromLatin1(mark.left(mark.size() - 2)));
            s->setConnectedState(state);
            EXPECT_TRUE(waitFor([&] { return buffer.contains(mark); }, 3000));
        } else {
            // A closed connection cannot carry the marker, so lines still under way get a short
            // time to arrive.
            spinEventLoop(30);
        }
        qsizetype end = buffer.indexOf(mark);
        // For "JOIN #a" the marker is found at 9, the length of the line with its line end. Those
        // 9 bytes are taken and the buffer goes on at 9 + 19 = 28. Without a marker the whole
        // buffer is taken.
        QByteArray taken = end < 0 ? buffer : buffer.left(end);
        buffer = end < 0 ? QByteArray() : buffer.mid(end + mark.size());
        QStringList lines;
        for (const QByteArray &l : taken.split('\n')) {
            // The text ends with a line break, so the split leaves an empty last piece that is no
            // line.
            if (l.isEmpty())
                continue;
            lines << QString::fromUtf8(l.endsWith('\r') ? l.chopped(1) : l);
        }
        return lines;
    }

    // The key is passed as it is, whichever window is active. That lets a test run a line for one
    // connection while a window of another is in front.
    void run(const QString &line, int key = 1, CommandContext context = {})
    {
        ::ParseCommands(line, key, context);
    }

    // A chat window registered for the connection (DCC windows: under their
    // serial number, so several may share a nick).
    FakeWindow *addWindow(WindowKind kind, int key, const QString &name, bool active = false, qint64 serial = 0)
    {
        auto w = std::make_unique<FakeWindow>(kind, key, name);
        FakeWindow *raw = w.get();
        raw->key = WindowKey(key, kind, name);
        // Without the serial number two DCC windows of one nick would have equal keys. For other
        // kinds it stays 0.
        raw->key.id = serial;
        program().OpenWindows->Add(raw->key, raw);
        // Owned until the test object goes, so the returned pointer stays good even after a
        // command has closed the window.
        m_windows.push_back(std::move(w));
        if (active)
            program().ActiveWindow = raw;
        return raw;
    }

    QStringList consoleTexts() const { return console.texts(); }

    // Every line shown since the last call, in the console and in any window
    // (as "text" or, with slots, "text @slot"); the records are emptied.
    QStringList takeShown(bool withSlots = false)
    {
        QStringList out;
        auto take = [&](QList<Shown> &lines) {
            for (const Shown &s : lines)
                out << (withSlots ? s.text + QStringLiteral(" @%1").arg(s.slot) : s.text);
            lines.clear();
        };
        take(console.lines);
        for (auto &w : m_windows)
            take(w->lines);
        for (auto &w : windows->opened)
            take(w->lines);
        return out;
    }

    // Declared first and so destroyed last: the folder is there as long as any other member may
    // use it.
    TempProgramFolder folder;
    FakeConsole console;
    LinePeer peer;
    std::shared_ptr<FakeWindows> windows;
    std::shared_ptr<FakeHost> host;
    std::shared_ptr<FakeResolver> resolver;
    QList<CommandAlias> aliases;
    std::shared_ptr<Interpreter> interpreter;

private:
    // Connection key to the number of its connection at the peer, written by connectServer() and
    // read by sent().
    QHash<qint16, int> m_peerIndex;
    std::vector<std::unique_ptr<FakeWindow>> m_windows;
};

// Expands "$1", "$2", "$3", "$2-" from the parameter text, "$tick" to a
// counter that grows on every expansion, "$key" and "$awayflag" (the
// connection's away flag); writes the trimmed text back. A text holding
// "$cancel" gives an empty result, as a cancelled prompt or a failed
// evaluation does.
class FakeIdentifiers : public IdentifierEvaluator {
public:
    QString ParseIdentifiers(QString &text, int key, const QString &params) override
    {
        // Recorded before trimming, so a test sees the text exactly as it was handed over.
        calls << QStringLiteral("%1|%2").arg(text, params);
        // The caller's text is changed here already, so it is trimmed even when the expansion is
        // cancelled below.
        text = text.trimmed();
        if (text.contains(QStringLiteral("$cancel")))
            return QString();
        QString out = text;
        const QStringList words = params.split(u' ');
        // Has to come before the loop: there "$2" would match inside "$2-" and leave a stray "-".
        // With the parameters "a b c" it gives "b c".
        out.replace(QStringLiteral("$2-"), words.mid(1).join(u' '));
        for (int i = 3; i >= 1; --i)
            out.replace(QStringLiteral("$%1").arg(i), words.value(i - 1));
        // Replaced one at a time so that each gets its own number: "$tick $tick" becomes "1 2" at
        // first use. A test can thus tell whether a text was expanded once or twice.
        while (out.contains(QStringLiteral("$tick")))
            out.replace(out.indexOf(QStringLiteral("$tick")), 5, QString::number(++ticks));
        out.replace(QStringLiteral("$key"), QString::number(key));
        // The away flag of the connection at the moment of expansion.
        if (out.contains(QStringLiteral("$awayflag"))) {
            // Without a connection list or without this connection the flag becomes empty text.
            clsServer *s = program().Connections ? program().Connections->Server(qint16(key)) : nullptr;
            out.replace(QStringLiteral("$awayflag"), s ? s->ServerSetting(15) : QString());
        }
        return out;
    }
    QString IdentifiersNoServer(const QString &text) override { return text; }
    QStringList calls;
    // Goes on counting from one call to the next and is not reset.
    int ticks = 0;
};

// Answers the "Aliases" value hook with a fixed result and records its calls.
class FakeScripts : public ScriptHost {
public:
    // Reports that no script was run. Only the value hook below has an effect a test can see.
    bool RunScript(bool, const QString &, const ScriptArgs &) override { return false; }
    QString RunScriptValue(const QString &name, ScriptArgs &args) override
    {
        QStringList parts;
        for (const QVariant &v : args)
            parts << v.toString();
        // Recorded before the failure below, as in "name(a,b)", so a call that throws is counted
        // too.
        calls << name + u'(' + parts.join(u',') + u')';
        // Stages a script that breaks off, to show how the caller copes with an exception from the
        // hook.
        if (fail)
            throw std::runtime_error("script failed");
        return result;
    }
    QString RunRawHook(const QString &, const QString &, const QString &, const QString &, qint16) override
    {
        return QString();
    }
    // Claims that every procedure exists, so callers that ask first go on to make the call.
    bool HasProcedure(const QString &) const override { return true; }
    QString result;
    bool fail = false;
    QStringList calls;
};
