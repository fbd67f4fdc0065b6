// Output, log and browser commands: /echo targets and colour word, /addtext,
// exported logs read back, /log, the web pages, /velmora, /help and /?.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QUrl>

#include "CommandFixture.h"
#include "commands/CommandHelp.h"
#include "commands/CommandScriptEngine.h"
#include "core/ChatServices.h"

namespace {

// Lines with their palette colour ("text #colour").
QStringList colored(QList<Shown> &lines)
{
    // Palette colours and ordinary slots share one number, set apart by 100. "/echo 4 hello"
    // arrives with slot -96 and is listed as #4, while the default slot 15 is listed as #115.
    QStringList out;
    for (const Shown &s : lines)
        out << s.text + QStringLiteral(" #%1").arg(s.slot + 100);
    // Emptying the window's list lets the next call see new lines only.
    lines.clear();
    return out;
}

QByteArray readFile(const QString &path)
{
    // A file that cannot be opened gives a readable text instead of nothing, so a failed
    // comparison tells a missing file from an empty one.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Stands in for a script engine by noting what it is asked to do and running none of it. A test
// can then compare the exact statement the interpreter built.
class RecordingEngine : public CommandScriptEngine {
public:
    int ModuleCount() const override { return int(modules.size()); }
    // Kept as "name=path", and ModuleCount follows from the same list, so the two cannot disagree.
    void AddModule(const QString &name, const QString &path) override { modules << name + u'=' + path; }
    void LoadScriptingInfo() override { ++reloads; }
    void ExecuteStatement(const QString &statement) override { statements << statement; }
    QStringList modules;
    QStringList statements;
    int reloads = 0;
};

// Keeps a second record of opened pages. /google reaches the host and lands in host->calls, while
// /googlevel and /browser go through OpenBrowserWindow and land in browserWindow; a page opened by
// the wrong route therefore shows up in the wrong list.
class OutputCommandsTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        // Set after the base SetUp, so that nothing done there can replace the hook.
        chatServices().OpenBrowserWindow = [this](const QString &a) { browserWindow << a; };
    }
    QStringList browserWindow;
};

TEST_F(OutputCommandsTest, EchoTargetsAndColourWord)
{
    connectServer(1);
    connectServer(2);
    program().CurrentServerKey = 1;
    FakeWindow *channel = addWindow(WindowKind::Channel, 1, QStringLiteral("#chan"));
    // Same channel name on the other connection. Its list must stay empty to the end, which shows
    // that a channel target is looked up on the connection in use and not by name alone.
    FakeWindow *otherNetwork = addWindow(WindowKind::Channel, 2, QStringLiteral("#chan"));
    FakeWindow *query = addWindow(WindowKind::Query, 1, QStringLiteral("Bob"));
    // One typed line, whether the channel or the console is active, and what each of the three
    // windows must receive.
    struct Case {
        const char *line;
        bool channelActive;
        QStringList channelLines, queryLines, consoleLines;
    };
    // A leading number is the colour only when something follows it to show: "/echo 4" shows the 4
    // itself, in colour 4. After -a a number is plain text, so "4 hi" stays whole, yet a colour
    // before -s counts. Names match in any case. An unknown switch like -ab, a bare -a and a
    // channel without text show nothing, whereas "/echo 3 =bob" shows the target word itself in
    // Bob's window.
    const QList<Case> cases = {
        {"/echo 4 hello", true, {"hello #4"}, {}, {}},
        {"/echo 4", true, {"4 #4"}, {}, {}},
        {"/echo hello", false, {}, {}, {}},
        {"/echo hello", true, {"hello #115"}, {}, {}},
        {"/echo -a hi", false, {}, {}, {"hi #115"}},
        {"/echo -A hi", true, {"hi #115"}, {}, {}},
        {"/echo -a 4 hi", false, {}, {}, {"4 hi #115"}},
        {"/echo -a", false, {}, {}, {}},
        {"/echo -ab hi", true, {}, {}, {}},
        {"/echo 7 -s hi there", true, {}, {}, {"hi there #7"}},
        {"/echo -c hi", true, {}, {}, {"hi #115"}},
        {"/echo #Chan hi", false, {"hi #115"}, {}, {}},
        {"/echo #chan", true, {}, {}, {}},
        {"/echo #other hi", true, {}, {}, {}},
        {"/echo =BOB hi", false, {}, {"hi #115"}, {}},
        {"/echo 3 =bob", false, {}, {"=bob #3"}, {}},
        {"/echo", false, {}, {}, {"* Improper use of Command - it should be: \\%C12/echo [-a|s] <Your Message> #112"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        // The cast gives both branches of the choice one type, as the channel and the console are
        // of different classes.
        program().ActiveWindow = k.channelActive ? static_cast<QObject *>(channel) : &console;
        run(QString::fromLatin1(k.line));
        // All three lists are taken in every case, also where nothing is expected. A line in the
        // wrong window fails its own case and cannot spill into the next.
        EXPECT_EQ(colored(channel->lines), k.channelLines);
        EXPECT_EQ(colored(query->lines), k.queryLines);
        EXPECT_EQ(colored(console.lines), k.consoleLines);
    }
    EXPECT_TRUE(otherNetwork->lines.isEmpty());
}

TEST_F(OutputCommandsTest, EchoToANickWithoutQueryWindowNeverSends)
{
    connectServer(1);
    run(QStringLiteral("/echo =bob secret text"));
    // The text was meant for a local window that does not exist. It must not turn into a message
    // to the nick, open a query window or appear elsewhere.
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_TRUE(windows->opened.empty());
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(OutputCommandsTest, EchoToTheConsoleNeedsAConnection)
{
    // The folder has to exist before the command runs, since the error log is read back from it.
    QDir().mkpath(folder.file(QStringLiteral("logs")));
    run(QStringLiteral("/echo -s hi"), 0);
    EXPECT_TRUE(takeShown().isEmpty());
    const QByteArray log = readFile(folder.file(QStringLiteral("logs/errors.txt")));
    // Without a connection the line is dropped from view but leaves a trace: the error log names
    // the routine that was running.
    EXPECT_TRUE(log.contains("ParseCommandSecond")) << log.constData();
}

TEST_F(OutputCommandsTest, AddTextFillsTheVisibleBox)
{
    connectServer(1);
    // The hidden box comes first in the list, so taking the first box instead of the visible one
    // would fail the test. A QLineEdit without a parent stays hidden until show() is called.
    QLineEdit hidden, shown;
    shown.show();
    host->inputBoxes = {&hidden, &shown};
    shown.setText(QStringLiteral("old"));
    run(QStringLiteral("/addtext /msg bob"));
    EXPECT_EQ(shown.text(), QStringLiteral("/msg bob "));
    // The old text is replaced and one blank is added, ready for more typing. "/msg bob " has nine
    // characters, so position 9 is the very end.
    EXPECT_EQ(shown.cursorPosition(), 9);
    EXPECT_TRUE(hidden.text().isEmpty());
    run(QStringLiteral("/addtext"));
    // Without a parameter the box keeps its text; it is not cleared.
    EXPECT_EQ(shown.text(), QStringLiteral("/msg bob "));
}

TEST_F(OutputCommandsTest, ExportLogWritesPlainTextUnderLogs)
{
    connectServer(1);
    FakeWindow *channel = addWindow(WindowKind::Channel, 1, QStringLiteral("#a.b"), true);
    channel->document.setPlainText(QStringLiteral("[10:00] <bob> hi\n[10:01] <me> hello"));
    run(QStringLiteral("/exportlog"));
    // The dot in the channel's name becomes an underscore and the # stays.
    const QString path = program().ProgramFolder + QStringLiteral("logs/#a_b.txt");
    EXPECT_EQ(readFile(path), QByteArray("[10:00] <bob> hi\n[10:01] <me> hello"));
    EXPECT_EQ(takeShown(true), QStringList{QStringLiteral("Channel log saved - ") + path + QStringLiteral(" @11")});

    // Slashes, dots and control characters each turn into one underscore: "/../" gives four and
    // the last two characters give two more, hence bob____x__. The name keeps no separator, so the
    // file stays directly under logs.
    FakeWindow *query = addWindow(WindowKind::Query, 1, QStringLiteral("bob/../x\x01\x7f"), true);
    query->document.setPlainText(QStringLiteral("q"));
    run(QStringLiteral("/exportlog"));
    EXPECT_EQ(readFile(program().ProgramFolder + QStringLiteral("logs/bob____x__.txt")), QByteArray("q"));

    // The console: nothing while no connection is current.
    program().ActiveWindow = &console;
    // The console has one document for each connection, found by its key. Which one is exported
    // depends on CurrentServerKey.
    console.documents[1].setPlainText(QStringLiteral("console text"));
    // Discards the line about the query's log, so that the next check sees only what the console
    // export shows.
    takeShown();
    run(QStringLiteral("/exportlog"));
    EXPECT_TRUE(takeShown().isEmpty());
    program().CurrentServerKey = 1;
    run(QStringLiteral("/exportlog"));
    // The file is named after the connection's address with its dots as underscores, not after the
    // console.
    const QString consolePath = program().ProgramFolder + QStringLiteral("logs/127_0_0_1.txt");
    EXPECT_EQ(readFile(consolePath), QByteArray("console text"));
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_EQ(console.lines[0].text, QStringLiteral("Console Log Saved - ") + consolePath);
    EXPECT_EQ(console.lines[0].key, 1);
}

TEST_F(OutputCommandsTest, ExportRtfWritesColoursBoldAndUnderline)
{
    connectServer(1);
    FakeWindow *channel = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    // Builds runs of different formats so that each has to come out as its own piece of RTF.
    QTextCursor cursor(&channel->document);
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    red.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("red {bold}"), red);
    QTextCharFormat under;
    under.setFontUnderline(true);
    cursor.insertText(QStringLiteral(" caf\u00e9\\"), under);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("line two"), QTextCharFormat());
    run(QStringLiteral("/exportrtf"));
    // The RTF goes under the same .txt name that the plain export would use for this channel.
    const QByteArray rtf = readFile(program().ProgramFolder + QStringLiteral("logs/#a.txt"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.constData();
    // The lone semicolon at the start of the table is entry 0, the default colour. Red is
    // therefore entry 1, which the \cf1 in the next check refers to.
    EXPECT_TRUE(rtf.contains("{\\colortbl ;\\red255\\green0\\blue0;}")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("{\\cf1\\b red \\{bold\\}}")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("{\\ul  caf\\u233?\\\\}\\par")) << rtf.constData();
    // The last run has no format and so no group of its own; the brace after it closes the whole
    // document.
    EXPECT_TRUE(rtf.contains("line two}")) << rtf.constData();
    EXPECT_TRUE(rtf.endsWith("}\n"));
    EXPECT_EQ(takeShown(true), QStringList{QStringLiteral("Channel file rtf saved  @11")});

    // The console's base view, reported through an /echo line.
    program().ActiveWindow = &console;
    // Document 0 is exported although no connection is current, a case in which /exportlog writes
    // nothing.
    console.documents[0].setPlainText(QStringLiteral("base"));
    run(QStringLiteral("/exportrtf"));
    EXPECT_TRUE(readFile(program().ProgramFolder + QStringLiteral("logs/console.txt")).contains("base"));
    EXPECT_EQ(takeShown(), QStringList{QStringLiteral("Console file rtf saved")});
}

TEST_F(OutputCommandsTest, LogSwitchesChannelLogs)
{
    connectServer(1);
    FakeWindow *channel = addWindow(WindowKind::Channel, 1, QStringLiteral("#Chan"));
    FakeWindow *query = addWindow(WindowKind::Query, 1, QStringLiteral("bob"), true);
    // The query window is active here, and without a channel name the command has nothing to act
    // on.
    run(QStringLiteral("/log off"));
    EXPECT_FALSE(channel->loggingDisabled);
    program().ActiveWindow = channel;
    run(QStringLiteral("/log OFF"));
    EXPECT_TRUE(channel->loggingDisabled);
    run(QStringLiteral("/log maybe"));
    EXPECT_TRUE(channel->loggingDisabled);
    // With a channel named, even the word xyz turns logging back on, while "maybe" without a name
    // left it as it was. The name is matched in any case.
    run(QStringLiteral("/log xyz #chan"));
    EXPECT_FALSE(channel->loggingDisabled);
    run(QStringLiteral("/log off bob"));
    run(QStringLiteral("/log off #none"));
    run(QStringLiteral("/log"));
    // The channel's lines are taken first, so that takeShown further down is left with the usage
    // line alone. The nick and the unknown channel add nothing to either.
    EXPECT_EQ(colored(channel->lines), (QStringList{QStringLiteral("* Logging Disabled for #Chan #112"),
                                                    QStringLiteral("* Logging Enabled for #Chan #112")}));
    EXPECT_FALSE(query->loggingDisabled);
    EXPECT_EQ(takeShown(), QStringList{QStringLiteral(
                               "* Improper use of Command - it should be: \\%C12/log on [#channel] - /log off "
                               "[#channel]")});
}

TEST_F(OutputCommandsTest, WebPagesOpenOnlyWebAddresses)
{
    connectServer(1);
    run(QStringLiteral("/google two words"));
    run(QStringLiteral("/google a&b=c#d"));
    run(QStringLiteral("/google"));
    // Three commands, two pages: without words nothing is opened. The size is asserted because the
    // entries are read by index next.
    ASSERT_EQ(host->calls.size(), 2);
    EXPECT_TRUE(host->calls[0].endsWith(QStringLiteral("/search?q=two%20words"))) << host->calls[0].toStdString();
    // Characters with a meaning in a web address are encoded, so & and # stay part of the search
    // text and cannot start another parameter or a fragment.
    EXPECT_TRUE(host->calls[1].endsWith(QStringLiteral("/search?q=a%26b%3Dc%23d"))) << host->calls[1].toStdString();

    run(QStringLiteral("/googlevel x y"));
    run(QStringLiteral("/browser http://example.org/a b"));
    run(QStringLiteral("/browser ftp://example.org/"));
    run(QStringLiteral("/browser file:///etc/passwd"));
    run(QStringLiteral("/browser javascript:alert(1)"));
    // The stored home page serves twice: a bare /browser opens it, and /help builds its address
    // for further reading from it.
    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("HomePage"),
             QStringLiteral("https://home.test/irc"));
    run(QStringLiteral("/browser"));
    // Six commands went this way. Four opened a page and two, the file and javascript addresses,
    // were refused with a line each.
    ASSERT_EQ(browserWindow.size(), 4);
    EXPECT_TRUE(browserWindow[0].endsWith(QStringLiteral("/search?q=x%20y")));
    EXPECT_EQ(browserWindow[1], QStringLiteral("http://example.org/a%20b"));
    EXPECT_EQ(browserWindow[2], QStringLiteral("ftp://example.org/"));
    EXPECT_EQ(browserWindow[3], QStringLiteral("https://home.test/irc"));
    EXPECT_EQ(takeShown().count(QStringLiteral("* Only http, https and ftp addresses can be opened")), 2);

    // /help opens nothing: it answers in the console (below).
    host->calls.clear();
    run(QStringLiteral("/help join"), 0);
    EXPECT_TRUE(host->calls.isEmpty());
    EXPECT_TRUE(browserWindow.size() == 4);
    // With no local help pages to point at, the address is built on the home page and the
    // command's name becomes the fragment.
    EXPECT_EQ(takeShown().last(), QStringLiteral("* More: https://home.test/irc/help/commands.html#join"));
}

TEST_F(OutputCommandsTest, HelpListsTheCommandsAndGivesOneCommandsUsageFromTheLocalPages)
{
    QDir().mkpath(program().ProgramFolder + QStringLiteral("help"));
    // Empty pages are enough. The usage lines expected below cannot come from them, so the pages
    // only decide where the last line points.
    for (const char *page : {"index.htm", "commands.htm"})
        folder.write(QStringLiteral("help/") + QLatin1String(page), "<html></html>");
    const QUrl commands = QUrl::fromLocalFile(program().ProgramFolder + QStringLiteral("help/commands.htm"));

    FakeWindow *channel = addWindow(WindowKind::Channel, 0, QStringLiteral("#a"), true);
    run(QStringLiteral("/help"), 0);
    // The console and the channel have to be looked at first, as takeShown gathers the lines of
    // the windows and empties them.
    const QStringList inConsole = consoleTexts();
    const qsizetype inChannel = channel->lines.size();
    const QStringList shown = takeShown();
    // Where it was typed, the active channel, not the console.
    EXPECT_EQ(inConsole, QStringList());
    EXPECT_EQ(inChannel, shown.size());
    // A heading, at least one line of commands and the closing address. Fewer than three would
    // leave no list for mid() to cut out.
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown.first(), QStringLiteral("* Commands (/help command shows how to use one):"));
    EXPECT_EQ(shown.last(), QStringLiteral("* More on every command: ") + commands.toString(QUrl::FullyEncoded));
    // The lines between first and last are joined, so it does not matter where the list wraps.
    // Splitting at blanks then compares whole words: a command that is merely part of a longer one
    // does not count as listed.
    const QString list = shown.mid(1, shown.size() - 2).join(QLatin1Char(' '));
    for (const CommandHelpEntry &e : CommandHelpTable())
        EXPECT_TRUE(list.split(QLatin1Char(' ')).contains(QLatin1String(e.word))) << e.word;
    EXPECT_TRUE(host->calls.isEmpty());

    struct Case {
        const char *line;
        QStringList shown;
    };
    QUrl join = commands;
    join.setFragment(QStringLiteral("join"));
    QUrl whois = commands;
    whois.setFragment(QStringLiteral("whois"));
    // The word is found in any case and with or without its slash. An unknown one gives a single
    // line with no address.
    const std::vector<Case> cases{
        {"/help JOIN",
         {"* Usage: /join #channel", "  Joins a channel (a key may follow the name).", "* More: " + join.toString(QUrl::FullyEncoded)}},
        {"/help /whois",
         {"* Usage: /whois nickname [nickname]", "  Asks the server who someone is.", "* More: " + whois.toString(QUrl::FullyEncoded)}},
        {"/help nosuchword", {"* No help for nosuchword: /help lists the commands"}},
    };
    for (const Case &c : cases) {
        run(QLatin1String(c.line), 0);
        EXPECT_EQ(takeShown(), c.shown) << c.line;
    }
}

// Every entry of /help is a command the interpreter runs, and the shipped
// commands page lists it with the same usage line.
TEST_F(OutputCommandsTest, HelpEntriesAreCommandsAndOnTheShippedCommandsPage)
{
    QFile page(QStringLiteral(VELMORA_HELP_PAGES "/commands.htm"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
    const QString html = QString::fromUtf8(page.readAll());
    for (const CommandHelpEntry &e : CommandHelpTable()) {
        // A help entry without a command behind it would send the user to a word the interpreter
        // does not know.
        EXPECT_NE(interpreter->table().Find(QLatin1String(e.word)), nullptr) << e.word;
        // e.word + 1 steps over the slash, so /join looks for id="join", the same name that /help
        // puts after the # of the address.
        const QString anchor = QStringLiteral("id=\"") + QLatin1String(e.word + 1) + QLatin1Char('"');
        EXPECT_TRUE(html.contains(anchor)) << e.word;
        // The page holds < and > as entities, so the usage text has to be escaped the same way
        // before it can be found there.
        EXPECT_TRUE(html.contains(QString(QLatin1String(e.usage)).toHtmlEscaped())) << e.usage;
    }
}

TEST_F(OutputCommandsTest, VelmoraAnnouncesInChatWindowsOnly)
{
    connectServer(1);
    run(QStringLiteral("/velmora"));
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_TRUE(takeShown().isEmpty());
    FakeWindow *channel = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    run(QStringLiteral("/velmora ignored"));
    const QString text = QStringLiteral("is using Velmora Version 5.50 Build 010905");
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, the A and C of ACTION would become part of the character number.
    EXPECT_EQ(sent(1), QStringList{QStringLiteral("PRIVMSG #a :\x01" "ACTION ") + text + QChar(1)});
    EXPECT_EQ(colored(channel->lines), QStringList{QStringLiteral("* me ") + text + QStringLiteral(" #101")});
    FakeWindow *chat = addWindow(WindowKind::DccChat, 1, QStringLiteral("bob"), true, 7);
    run(QStringLiteral("/velmora"));
    // A DCC chat gets the bare action text without PRIVMSG, as it does not pass through the
    // server.
    EXPECT_EQ(chat->dccSent, QStringList{QStringLiteral("\x01" "ACTION ") + text + QChar(1)});
}

TEST_F(OutputCommandsTest, EvaluateRunsPrintOut)
{
    auto engine = std::make_shared<RecordingEngine>();
    // The interpreter and the test share the engine, so its record can still be read after the
    // commands have run.
    interpreter->setScriptEngine(engine);
    run(QStringLiteral("/? 1+2"), 0);
    run(QStringLiteral("/?"), 0);
    // Two commands, one statement: without an expression nothing is run. Neither needs a
    // connection.
    EXPECT_EQ(engine->statements, QStringList{QStringLiteral("PrintOut 1+2")});
}

} // namespace
