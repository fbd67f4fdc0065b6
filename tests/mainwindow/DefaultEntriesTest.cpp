// Every entry the program ships as a default (the popup files, the command
// menu, the "?" button's help commands, the aliases and the script editor's
// snippets) run in the real main window on a registered connection, with
// the arguments a user gives, the way the menus and the input box run them.
// What it sent to the server, showed, asked, opened or wrote is looked at:
// an entry that does nothing, or only says it was used wrongly, fails.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include "MainWindowTestSupport.h"
#include "connection/server/clsServer.h"
#include "core/ChatServices.h"
#include "core/ChatView.h"
#include "core/FileDialogs.h"
#include "core/OpenWindows.h"
#include "editors/EditorFiles.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "menus/PopupCommands.h"
#include "menus/PopupFile.h"
#include "resources/DefaultFiles.h"
#include "scripting/ScriptInputBox.h"
#include "support/ModalGuard.h"
#include "support/ScriptedPrompter.h"
#include "support/WaitFor.h"
#include "windows/frmChannel.h"

namespace {

// Runs the shipped entries through a real main window connected to a small IRC server in the same
// process, and judges each by comparing two snapshots. SetUp() writes settings that point at the
// stub's port, then load() opens the window and waits until it is registered and in the channel.
// From there expectActs() takes a Traces snapshot, runs one entry and waits for something to
// differ. Server, window and dialogs share one event loop, so things move on only while a wait
// spins it. Entries that end the connection are held back until the others of their list have run.
constexpr const char *Me = "velmora";
constexpr const char *Channel = "#chan";

// A server that registers anyone, answers joins with a member list (the
// user and bob), MOTD and PING, and records every line it gets.
class StubIrcServer : public QObject {
public:
    StubIrcServer()
    {
        // Port 0 lets the system pick a free port, and port() then tells SetUp() which one to
        // write into servers.ini.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                // The bracket marks this as a note and not a line from the client; traces() leaves
                // out lines that start with one.
                lines << QStringLiteral("(accepted)");
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // TCP may cut a line anywhere, so the unfinished rest is kept on the socket
                    // until more arrives. If "JOI" comes first and "N #chan" with its line end
                    // later, handle() sees one whole line.
                    QByteArray buffer = s->property("buffer").toByteArray() + s->readAll();
                    qsizetype end;
                    while ((end = buffer.indexOf('\n')) >= 0) {
                        // The line feed is not in left(end), and trimmed() takes off the carriage
                        // return before it.
                        handle(s, buffer.left(end).trimmed());
                        buffer.remove(0, end + 1);
                    }
                    s->setProperty("buffer", buffer);
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QStringList lines;

private:
    void handle(QTcpSocket *s, const QByteArray &line)
    {
        lines << QString::fromUtf8(line);
        const QList<QByteArray> words = line.split(' ');
        const QByteArray command = words.value(0).toUpper();
        const QByteArray nick = s->property("nick").toByteArray();
        // NICK and USER may come in either order, so each is noted and the welcome waits for both.
        // Once welcomed, a later NICK gets no answer, and replies go on using the first nickname.
        if ((command == "NICK" || command == "USER") && !s->property("welcomed").toBool()) {
            if (command == "NICK")
                s->setProperty("nick", words.value(1));
            else
                s->setProperty("user", true);
            const QByteArray n = s->property("nick").toByteArray();
            if (!n.isEmpty() && s->property("user").toBool()) {
                // Set before the reply so that a connection is welcomed once. Numeric 001 carries
                // the nickname the client registered with.
                s->setProperty("welcomed", true);
                s->write(":stub.test 001 " + n + " :Welcome\r\n:stub.test 376 " + n + " :End of MOTD\r\n");
            }
        } else if (command == "JOIN") {
            // One JOIN may name several channels split by commas. Each gets the join echo, a name
            // list with the user as operator and bob, and the end of that list.
            for (const QByteArray &channel : words.value(1).split(','))
                s->write(":" + nick + "!u@127.0.0.1 JOIN :" + channel + "\r\n:stub.test 353 " + nick + " = " + channel +
                         " :@" + nick + " bob\r\n:stub.test 366 " + nick + " " + channel + " :End\r\n");
        } else if (command == "MOTD") {
            s->write(":stub.test 375 " + nick + " :- stub.test Message of the day\r\n:stub.test 376 " + nick +
                     " :End of MOTD\r\n");
        } else if (command == "PING") {
            s->write(":stub.test PONG stub.test :" + words.value(1) + "\r\n");
        } else if (command == "QUIT") {
            // Closing from this side after QUIT lets the client see its connection end as it would
            // with a real server.
            s->disconnectFromHost();
        }
    }
    QTcpServer m_server;
};

// What the program did, counted so that two moments can be compared.
struct Traces {
    int sent = 0;
    // Length of the text in each view, keyed by the view's address. The pointer serves as a key
    // and is not followed, so a view that has since been closed does no harm here.
    QHash<const ChatView *, qsizetype> shown;
    int questions = 0;
    int windows = 0;
    // Path, size and modification time of the files strung together, so a new file, a removed one
    // and one rewritten at the same length all change the string.
    QString files;
    int boxes = 0;
    int sounds = 0;
};

// Holds the program folder, the stub server and the window for one test. A test calls load()
// before anything else, because SetUp() prepares the files and hooks but opens no window. The
// server is a member, so it is already listening when SetUp() asks for its port.
class DefaultEntriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderForMainWindow(folder, prompts);
        program().AliasesIniPath = folder.file(QStringLiteral("aliases.ini"));
        // Puts the shipped files into the empty temporary folder first; the settings written after
        // this replace or add to them.
        ASSERT_TRUE(DefaultFiles::InstallMissing(folder.path()).isEmpty());
        // The [Scripts] entry names the file that load() writes under scripts/ before it opens the
        // window.
        folder.write(QStringLiteral("velmora.ini"),
                     "[Main Settings]\nCheckBeforeClose=0\nQueryForeGround=0\n[Scripts]\nn0=snippets.vbs\n");
        // AutoStartup and AutoJoinList let the window connect and join by itself, which is what
        // load() waits for. Nothing types a /join for the first channel.
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nNickname=" + QByteArray(Me) + "\nIdent=velmora\nFullName=Velmora\nPort=" +
                         QByteArray::number(server.port()) + "\nAutoStartup=1\nAutoJoinListEnable=1\nAutoJoinList=" +
                         QByteArray(Channel) + "\n");
        folder.write(QStringLiteral("wavs/ding.wav"), "RIFF");
        folder.write(QStringLiteral("to-send.txt"), "a file to send");
        // Picks the first answer whose key occurs in the prompt, so "Reason for the kick" gives
        // "enough". A prompt that matches none gets "value", which keeps an entry from stopping
        // for lack of input.
        prompts->answerInput = [](const QString &prompt) -> std::optional<QString> {
            static const QList<std::pair<const char *, const char *>> answers = {
                {"Channel to join", "chan2"}, {"New nickname", "velmora2"}, {"Away reason", "lunch"},
                {"New topic", "a new topic"}, {"Nickname to invite", "bob"}, {"Channel key", "k3y"},
                {"Most users allowed", "10"}, {"Reason for the kick", "enough"}};
            for (const auto &[asked, answer] : answers)
                if (prompt.contains(QLatin1String(asked)))
                    return QString::fromLatin1(answer);
            return QStringLiteral("value");
        };
        // Stands in for the file dialog and accepts the file written above. The former hook is
        // kept so that TearDown() can put it back for later tests.
        m_previousDialog = setFileDialogHook([this](const FileDialogRequest &) {
            FileDialogAnswer answer;
            answer.accepted = true;
            answer.files = {folder.file(QStringLiteral("to-send.txt"))};
            return answer;
        });
        // The script input box is modal: typed into and confirmed like a user would.
        QObject::connect(&m_boxWatch, &QTimer::timeout, [this] {
            // A modal box blocks the entry that opened it, but its own loop still fires this
            // timer. That is how the box gets filled in while run() has not yet returned.
            auto *box = qobject_cast<frmInputbox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            box->txtValue->setPlainText(QStringLiteral("typed"));
            // The box is gone again by the time the snapshots are compared, so this count is what
            // shows that it was open.
            ++m_boxes;
            box->cmdok->click();
        });
        m_boxWatch.start(20);
    }
    void TearDown() override
    {
        // The watch stops before the window goes, and the window is told to unload before it is
        // destroyed. The window is null if a test failed before load() made it.
        m_boxWatch.stop();
        setFileDialogHook(m_previousDialog);
        if (window)
            window->QueryUnload(false);
        window.reset();
    }

    void load(const QByteArray &script)
    {
        // The script has to be on disk before the window loads, since the settings name it. Tests
        // that need no script pass an empty one.
        folder.write(QStringLiteral("scripts/snippets.vbs"), script);
        window = std::make_unique<frmMain>(QStringList{}, MainWindowMenuHooks());
        window->Load();
        LoadAliases(program().AliasesIniPath);
        // Counts instead of playing, so a sound entry leaves a trace that changed() can compare.
        chatServices().PlaySound = [this](const QString &) { ++m_sounds; };
        // State 3 is the registered state and 0 the closed one in these tests. Waiting for the
        // channel window as well means the automatic join is through before the first entry runs.
        ASSERT_TRUE(waitFor([&] { return channel() && connection() && connection()->ConnectedState() == 3; }, 15000));
        inTheChannel();
    }
    // Null as long as the program has no connection list; load() polls this while the window is
    // still starting.
    clsServer *connection() const { return program().Connections ? program().Connections->Server(1) : nullptr; }
    frmChannel *channel() const
    {
        // Looks the window up afresh on each call, because an entry may part the channel or close
        // the window, and a kept pointer would then dangle. Null means the channel is not open.
        for (ChildWindow *w : program().OpenWindows->Windows())
            if (auto *c = qobject_cast<frmChannel *>(w->Object()); c && c->ChannelName == QLatin1String(Channel))
                return c;
        return nullptr;
    }
    Traces traces() const
    {
        // Leaves out traffic the client may send without being asked, so a PING or ISON during the
        // wait does not pass for the entry's work.
        Traces t;
        for (const QString &line : server.lines)
            if (!line.startsWith(QLatin1String("PING")) && !line.startsWith(QLatin1String("PONG")) &&
                !line.startsWith(QLatin1String("ISON")) && !line.startsWith(u'('))
                ++t.sent;
        for (ChildWindow *w : program().OpenWindows->Windows())
            for (const ChatView *view : w->Object()->findChildren<ChatView *>())
                t.shown.insert(view, view->toPlainText().size());
        t.questions = int(prompts->questions.size());
        t.windows = int(program().OpenWindows->Windows().size());
        // Visible top-level widgets are added to the child windows, so a dialog that opens counts
        // as well.
        for (QWidget *w : QApplication::topLevelWidgets())
            t.windows += w->isVisible() ? 1 : 0;
        QDirIterator files(folder.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo f(files.next());
            // Log files are left out: a line written to a log is no sign that the entry itself did
            // something.
            if (!f.filePath().contains(QLatin1String("/logs/")))
                t.files += f.filePath() + QString::number(f.size()) + QString::number(f.lastModified().toMSecsSinceEpoch());
        }
        t.boxes = m_boxes;
        t.sounds = m_sounds;
        return t;
    }
    // The text every view gained since then.
    QString newText(const Traces &since) const
    {
        QString text;
        // Cuts each view at its earlier length: 120 characters before and 150 now gives the last
        // 30. A view missing from the snapshot counts from 0, so a new window gives its whole
        // text.
        for (ChildWindow *w : program().OpenWindows->Windows())
            for (const ChatView *view : w->Object()->findChildren<ChatView *>())
                text += view->toPlainText().mid(since.shown.value(view, 0)) + QLatin1Char('\n');
        return text.trimmed();
    }
    bool changed(const Traces &a) const
    {
        // A difference in either direction counts, so an entry that closes a window has acted just
        // as one that opens a window.
        const Traces b = traces();
        return b.sent != a.sent || b.questions != a.questions || b.windows != a.windows || b.files != a.files ||
               b.boxes != a.boxes || b.sounds != a.sounds || !newText(a).isEmpty();
    }

    // Runs the entry and checks that it did something and said no error.
    void expectActs(const QString &what, const std::function<void()> &run)
    {
        SCOPED_TRACE(what.toStdString());
        // Comes before the snapshot, so that a join needed to get back into the channel is not
        // counted for the entry.
        inTheChannel();
        const Traces before = traces();
        const QByteArray errorsBefore = folder.read(QStringLiteral("logs/errors.txt"));
        ModalGuard guard;
        run();
        // Ends at the first difference, or after 1.5 seconds without one, which is the failure
        // "did nothing".
        const bool acted = waitFor([&] { return changed(before); }, 1500);
        spinEventLoop(100); // the rest of what the entry does
        const QString text = newText(before);
        EXPECT_TRUE(acted) << "the entry did nothing";
        // An entry can act and still be wrong, since a usage message is new text too. The text
        // gained is therefore searched for the words the program uses to complain.
        for (const char *error : {"Improper use", "Error", "not disconnected", "Unknown command", "not available"})
            EXPECT_FALSE(text.contains(QLatin1String(error))) << text.toStdString();
        // The snapshots skip the logs folder, so the error log is compared on its own. This
        // catches errors that no window showed.
        EXPECT_EQ(folder.read(QStringLiteral("logs/errors.txt")), errorsBefore);
    }

    // A command as the menus run it: typed lines through the interpreter.
    static void typed(const QString &line) { ParseCommands(line, 1, CommandContext{}); }

    struct Item {
        QString caption, command;
    };
    // The items of a popup file that run something, in file order, named
    // by their path of captions.
    QList<Item> popupItems(const QString &file) const
    {
        QFile f(folder.file(file));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        QList<Item> items;
        QList<qint32> parents;
        // Both operator settings are on so that lines meant for channel operators are listed too.
        // The stub gives the user operator status on each join, so they can be run.
        PopupFillOptions options;
        options.isopLines = true;
        options.isOperator = [] { return true; };
        FillPopupItems(PopupFileText(f.readAll()), options, [&](const QString &caption, qint32 parent, const QString &command) {
            // The callback returns the item's position counted from 1, and children name their
            // parent by that number. Parent 3 is therefore items[2], and 0 or less means the top
            // level.
            const QString path = parent > 0 ? items[parent - 1].caption + QStringLiteral(" > ") + caption : caption;
            items.append({path, command});
            parents.append(parent);
            return qint32(items.size());
        });
        QList<Item> out;
        // Drops items without a command and those that another item names as parent, which leaves
        // what a user can pick. i + 1 turns the index back into the number given out above.
        for (qsizetype i = 0; i < items.size(); ++i)
            if (!items[i].command.isEmpty() && !parents.contains(qint32(i + 1)))
                out.append(items[i]);
        return out;
    }

    // Ends the connection and registers it again, for the entries that need it closed.
    void disconnected()
    {
        typed(QStringLiteral("/disconnect"));
        // The close takes some turns of the loop, so callers may count on state 0 only after this
        // wait.
        ASSERT_TRUE(waitFor([&] { return connection() && connection()->ConnectedState() == 0; }, 10000));
    }
    void registeredAgain()
    {
        // Types /reconnect only from the closed state. After an entry that already connects again
        // by itself, it just waits for that to finish.
        if (connection()->ConnectedState() == 0)
            typed(QStringLiteral("/reconnect"));
        ASSERT_TRUE(waitFor([&] { return connection()->ConnectedState() == 3; }, 15000))
            << "state " << connection()->ConnectedState() << "; the server got\n"
            << server.lines.mid(std::max<qsizetype>(0, server.lines.size() - 14)).join(QLatin1Char('\n')).toStdString()
            << "\nand the windows show\n" << newText(Traces()).right(4000).toStdString();
        inTheChannel();
    }
    // The entries run in the channel window, as a user picks them there;
    // one that left the channel (or closed its window) is followed by a join.
    void inTheChannel()
    {
        if (!channel()) {
            // Needs a registered connection, since the window opens when the server answers the
            // join.
            typed(QStringLiteral("/join ") + QLatin1String(Channel));
            ASSERT_TRUE(waitFor([&] { return channel() != nullptr; }, 10000));
        }
        // Set each time, even when the channel was open, because an entry before may have made
        // another window the active one.
        program().ActiveWindow = channel();
    }

    // Members are destroyed in reverse order, so the window goes before the prompter, the server
    // and the folder it uses.
    TempProgramFolder folder;
    StubIrcServer server;
    std::shared_ptr<ScriptedPrompter> prompts = std::make_shared<ScriptedPrompter>();
    std::unique_ptr<frmMain> window;

private:
    FileDialogHook m_previousDialog;
    QTimer m_boxWatch;
    int m_boxes = 0;
    int m_sounds = 0;
};

bool endsTheConnection(const QString &command)
{
    // Takes the first word in lower case without its slash, so "/Quit bye" gives "quit".
    const QString word = command.trimmed().section(QLatin1Char(' '), 0, 0).toLower().remove(QLatin1Char('/'));
    return word == QLatin1String("disconnect") || word == QLatin1String("reconnect") || word == QLatin1String("quit") ||
           word == QLatin1String("server");
}

} // namespace

TEST_F(DefaultEntriesTest, PopupAndCommandMenuEntriesSendOrShowSomething)
{
    load(QByteArray());
    // Replacements for the placeholders in the popup files, with bob as the chosen user because
    // the stub lists him in each channel.
    const PopupValues nickValues = {{QStringLiteral("$nick"), QStringLiteral("bob")},
                                    {QStringLiteral("$$1"), QStringLiteral("bob")},
                                    {QStringLiteral("$fullhost"), QStringLiteral("bob!b@127.0.0.1")},
                                    {QStringLiteral("$host"), QStringLiteral("b@127.0.0.1")}};
    const PopupValues consoleValues = {{QStringLiteral("$me"), QLatin1String(Me)}};
    const struct {
        const char *file;
        PopupValues values;
        bool commandMenu;
    } files[] = {
        {"pop-console.ini", consoleValues, false}, {"pop-channel.ini", nickValues, false},
        {"pop-nicklist.ini", nickValues, false},   {"pop-query.ini", nickValues, false},
        {"command-menu.ini", {}, true},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        QList<Item> last;
        for (const Item &item : popupItems(QLatin1String(f.file))) {
            // Put aside, because the entries after it in the file still need a registered
            // connection.
            if (endsTheConnection(item.command)) {
                last.append(item);
                continue;
            }
            expectActs(item.caption, [&] {
                // The two kinds of menu reach the interpreter by different ways: the command menu
                // builds its line with CommandMenuLine(), while popups go through
                // RunPopupCommand() with the placeholder values.
                if (f.commandMenu)
                    ParseCommands(CommandMenuLine(item.command, 1), 1, CommandContext{CommandOrigin::Popup});
                else
                    RunPopupCommand(item.command, f.values, 1);
            });
        }
        // Disconnect, then reconnect and the rest, as a user would use them.
        std::stable_sort(last.begin(), last.end(), [](const Item &a, const Item &b) {
            // Moves commands with "disconnect" to the front. The sort is stable, so the others
            // keep the order they have in the file.
            return a.command.contains(QLatin1String("disconnect")) && !b.command.contains(QLatin1String("disconnect"));
        });
        for (const Item &item : last) {
            // A reconnect entry is tried from a closed connection, as "not disconnected" is among
            // the texts that expectActs() treats as a failure.
            if (item.command.contains(QLatin1String("reconnect")) && connection()->ConnectedState() != 0)
                disconnected();
            expectActs(item.caption, [&] {
                if (f.commandMenu)
                    ParseCommands(CommandMenuLine(item.command, 1), 1, CommandContext{CommandOrigin::Popup});
                else
                    RunPopupCommand(item.command, f.values, 1);
            });
            // Brings the connection back after each of these, so the next one starts registered
            // and in the channel.
            registeredAgain();
        }
    }
}

TEST_F(DefaultEntriesTest, HelpCommandsWithTheirExampleArgumentsSendOrShowSomething)
{
    load(QByteArray());
    // The "?" menu puts the command into the input box; the user completes
    // it as the caption shows ("Ban - /ban nick").
    const QList<std::pair<QString, QString>> words = {
        {QStringLiteral("#channel"), QLatin1String(Channel)}, {QStringLiteral("newnick"), QStringLiteral("velmora2")},
        {QStringLiteral("nick"), QStringLiteral("bob")},      {QStringLiteral("text"), QStringLiteral("hello there")},
        {QStringLiteral("reason"), QStringLiteral("lunch")},  {QStringLiteral("message"), QStringLiteral("good night")},
        {QStringLiteral("address"), QStringLiteral("127.0.0.1:%1").arg(server.port())}};
    QList<std::pair<QString, QString>> last;
    for (const Item &item : popupItems(QStringLiteral("help-commands.ini"))) {
        // Takes what follows the last " - ", so "Ban - /ban nick" gives "/ban nick" even with the
        // names of parent menus in front of it.
        const QString example = item.caption.section(QStringLiteral(" - "), -1);
        // Ties the caption to the command: a caption that shows another command than the one
        // inserted fails here.
        ASSERT_TRUE(example.startsWith(item.command)) << item.caption.toStdString();
        QStringList parts = example.split(QLatin1Char(' '));
        // Compares whole words, so "newnick" is not mistaken for "nick". A word that goes on with
        // "!" has just its front replaced, as in "nick!user" to "bob!user".
        for (QString &part : parts)
            for (const auto &[placeholder, value] : words)
                if (part == placeholder || part.startsWith(placeholder + QLatin1Char('!')))
                    part.replace(0, placeholder.size(), value);
        const QString line = parts.join(QLatin1Char(' '));
        if (endsTheConnection(line))
            last.append({item.caption, line});
        else
            expectActs(item.caption + QStringLiteral(": ") + line, [&] { typed(line); });
    }
    // These run in file order without registeredAgain() between them, each from the state the one
    // before it left.
    for (const auto &[caption, line] : last)
        expectActs(caption + QStringLiteral(": ") + line, [&] { typed(line); });
}

TEST_F(DefaultEntriesTest, AliasesWithArgumentsSendOrShowSomething)
{
    load(QByteArray());
    const QHash<QString, QString> arguments = {
        {QStringLiteral("/k"), QStringLiteral("bob go away")},   {QStringLiteral("/m"), QStringLiteral("bob hello there")},
        {QStringLiteral("/j"), QStringLiteral("chan3")},          {QStringLiteral("/n"), QStringLiteral("chan")},
        {QStringLiteral("/send"), QStringLiteral("bob ") + folder.file(QStringLiteral("to-send.txt"))},
        {QStringLiteral("/nickserv"), QStringLiteral("help")},    {QStringLiteral("/ns"), QStringLiteral("help")},
        {QStringLiteral("/chanserv"), QStringLiteral("help")},    {QStringLiteral("/cs"), QStringLiteral("help")},
        {QStringLiteral("/memoserv"), QStringLiteral("help")},    {QStringLiteral("/ms"), QStringLiteral("help")},
        {QStringLiteral("/back"), QString()},                     {QStringLiteral("/modex"), QString()},
        {QStringLiteral("/p"), QString()}};
    // With an empty table the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(program().AliasTable.isEmpty());
    for (const AliasEntry &alias : program().AliasTable) {
        const QString name = alias.Name.toLower();
        if (name == QLatin1String("/back"))
            typed(QStringLiteral("/away lunch")); // coming back needs being away
        // An alias missing from the table gets "bob". One listed with an empty string is found, so
        // it runs with no argument at all.
        const QString args = arguments.value(name, QStringLiteral("bob"));
        const QString line = args.isEmpty() ? alias.Name : alias.Name + QLatin1Char(' ') + args;
        expectActs(line, [&] { typed(line); });
    }
}

TEST_F(DefaultEntriesTest, ScriptSnippetsRunAndTheirMembersAct)
{
    // One snippet as it goes into the generated script: the procedure that wraps it, the
    // parameters to pass, and how its result is judged.
    struct Snippet {
        QString file, caption, procedure;
        QStringList parameters;
        bool acts = false;      // calls a member that sends, shows, asks or writes
        bool function = false;
        QString valueOf;        // "X = ...": the variable it fills
    };
    // Values the snippets' free names and the events' parameters take.
    const QHash<QString, QString> values = {
        {QStringLiteral("Message"), QStringLiteral("hello there")}, {QStringLiteral("Channel"), QLatin1String(Channel)},
        {QStringLiteral("Nick"), QStringLiteral("bob")},            {QStringLiteral("Kicked"), QLatin1String(Me)},
        {QStringLiteral("Kicker"), QStringLiteral("bob")},          {QStringLiteral("Status"), QStringLiteral("ONLINE")},
        {QStringLiteral("Command"), QStringLiteral("/hello")},      {QStringLiteral("Line"), QStringLiteral("hi")},
        {QStringLiteral("Text"), QStringLiteral("one two three")},  {QStringLiteral("Reason"), QStringLiteral("bye")}};
    // A snippet that holds one of these names as a whole word has to leave a trace; the others
    // only have to run.
    static const QRegularExpression acting(QStringLiteral("\\b(SendCommand|PrintOut|Echo|MesBox|InpBox|WriteIniFile|"
                                                          "PlaySound)\\b"));
    static const QRegularExpression header(QStringLiteral("^(Sub|Function) (\\w+)\\(([^)]*)\\)"));
    static const QRegularExpression assignment(QStringLiteral("^(\\w+) = "));
    // Declares and fills the names that snippets use without setting them. GetLastValue() hands
    // the test the value that a value snippet has stored.
    QByteArray script = "Dim LastValue, Text, Message, Channel, Condition, Argument, Value\r\n"
                        "Text = \"one two three\"\r\nMessage = Chr(3) & \"4red\"\r\nChannel = \"#chan\"\r\n"
                        "Condition = True\r\nArgument = \"a\"\r\nValue = \"v\"\r\n"
                        "Function GetLastValue()\r\n    GetLastValue = LastValue\r\nEnd Function\r\n";
    QList<Snippet> snippets;
    for (const char *file : {"scripts/commands.ini", "scripts/events.ini"}) {
        const QString path = folder.file(QLatin1String(file));
        const QStringList captions = SnippetCaptions(path);
        ASSERT_FALSE(captions.isEmpty()) << file;
        // Snippets are numbered from 1 and the caption list from 0, hence k - 1 below.
        for (int k = 1; k <= captions.size(); ++k) {
            QStringList lines = SnippetLines(path, k);
            Snippet s;
            s.file = QLatin1String(file);
            s.caption = captions[k - 1];
            s.acts = lines.join(QLatin1Char('\n')).contains(acting);
            const QRegularExpressionMatch h = header.match(lines.value(0));
            if (h.hasMatch()) {
                // Events become procedures of their own name, so the
                // program's own events do not call them meanwhile.
                s.function = h.captured(1) == QLatin1String("Function");
                s.procedure = QStringLiteral("Snippet_") + h.captured(2);
                for (const QString &p : h.captured(3).split(QLatin1Char(','), Qt::SkipEmptyParts))
                    s.parameters << p.trimmed();
                // Replaces by position, so the name changes in the header even if the same word
                // also occurs among the parameters.
                lines[0].replace(h.capturedStart(2), h.capturedLength(2), s.procedure);
                // A VBScript function returns by assigning to its own name. "MyFunction = " must
                // therefore become "Snippet_MyFunction = ", or the renamed function would return
                // nothing.
                for (QString &line : lines)
                    line.replace(QRegularExpression(QStringLiteral("\\b") + h.captured(2) + QStringLiteral(" = ")),
                                 s.procedure + QStringLiteral(" = "));
            } else {
                // "scripts/" has eight characters, so file[8] is the first letter of the file
                // name. The third snippet becomes Snippet1_3 from commands.ini and Snippet2_3 from
                // events.ini, which keeps the names apart in the one script.
                s.procedure = QStringLiteral("Snippet%1_%2").arg(file[8] == 'c' ? 1 : 2).arg(k);
                s.parameters = {QStringLiteral("Key")};
                // Looks at the snippet before the Sub line is put around it, so size() == 1 means
                // a single assignment. Its variable is then copied to LastValue at the end of the
                // Sub.
                if (const QRegularExpressionMatch a = assignment.match(lines.value(0)); a.hasMatch() && lines.size() == 1)
                    s.valueOf = a.captured(1);
                lines.prepend(QStringLiteral("Sub ") + s.procedure + QStringLiteral("(Key)"));
                if (!s.valueOf.isEmpty())
                    lines << QStringLiteral("LastValue = ") + s.valueOf;
                lines << QStringLiteral("End Sub");
            }
            script += lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
            snippets << s;
        }
    }
    // Comes after the loops because load() writes the script and opens the window on it; a snippet
    // added later would not be in it.
    load(script);
    // Coming back from away runs nothing here; the away status snippet
    // acts only while away.
    typed(QStringLiteral("/away testing"));
    // Gives what /away sends or shows time to arrive before the first snapshot, where it would
    // otherwise count for the first snippet.
    spinEventLoop(50);
    for (const Snippet &s : snippets) {
        ScriptArgs args;
        for (const QString &p : s.parameters) {
            // Key is the number of the connection, 1 as in typed(). The flags are passed as true,
            // and a name without a value in the table gets "x".
            if (p == QLatin1String("Key"))
                args << QVariant::fromValue(qint16(1));
            else if (p == QLatin1String("Given") || p == QLatin1String("Away") || p == QLatin1String("Complete"))
                args << true;
            else
                args << values.value(p, QStringLiteral("x"));
        }
        const QString what = s.file + QStringLiteral(": ") + s.caption;
        if (s.acts) {
            expectActs(what, [&] {
                // Each run gets its own copy of the arguments, so args stays as it was built.
                ScriptArgs a = args;
                if (s.function)
                    RunScriptValue(s.procedure, a);
                else
                    RunScript(false, s.procedure, a);
            });
            continue;
        }
        // The rest are templates: they run without an error, and a value
        // snippet fills its variable.
        SCOPED_TRACE(what.toStdString());
        const Traces before = traces();
        ScriptArgs a = args;
        if (s.function)
            RunScriptValue(s.procedure, a);
        else
            EXPECT_TRUE(RunScript(false, s.procedure, a));
        // Lets output that is still on its way reach the views before they are searched for an
        // error.
        spinEventLoop(20);
        EXPECT_FALSE(newText(before).contains(QLatin1String("Error"))) << newText(before).toStdString();
        // For the two captions named here the value is not looked at; running without an error is
        // enough.
        if (!s.valueOf.isEmpty() && s.caption != QLatin1String("Read a Setting") &&
            s.caption != QLatin1String("Active Window")) {
            ScriptArgs none;
            // Read right after the snippet ran, because the next value snippet overwrites
            // LastValue.
            EXPECT_FALSE(RunScriptValue(QStringLiteral("GetLastValue"), none).isEmpty());
        }
    }
    // The message box snippet shows its text under its title as an
    // information box (64).
    bool box = false;
    // The prompter keeps the questions of the whole test, so the message box is looked for after
    // all snippets have run.
    for (const ScriptedPrompter::Question &q : prompts->questions)
        box = box || (q.text == QLatin1String("Message") && q.title == QLatin1String("Title") && q.style == 64);
    EXPECT_TRUE(box);
    ScriptArgs argument{QStringLiteral("echoed")};
    // Shows that the renaming kept the return value: the function hands back the argument it was
    // given.
    EXPECT_EQ(RunScriptValue(QStringLiteral("Snippet_MyFunction"), argument), QStringLiteral("echoed"));
}
