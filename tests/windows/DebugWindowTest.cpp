// The debug window and the masking of what it shows: secrets never reach the
// view or logs/debug.txt, the file is owner-only and complete after close.
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "connection/protocol/SendFilter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/Program.h"
#include "servers/colServerSetting.h"
#include "support/TempProgramFolder.h"
#include "windows/MainWindowLink.h"
#include "windows/frmDebug.h"

// Runs single protocol lines through MaskSecrets without a window. Lines that must stay unchanged
// are in the table as well, because masking too much would make the debug window useless.
TEST(DebugMask, SecretFormsTheMirrorHides)
{
    // The mask has a fixed length, so it does not tell how long the hidden text was.
    const QString H = QStringLiteral("********");
    // A channel key is found by matching mode letters with their arguments. In "+lk 10 ..." the l
    // takes 10 and the k takes the next word; in "-l+ok bob ..." the l takes nothing when removed,
    // so bob belongs to o. The colour code literal is split in two because a hex escape would
    // otherwise swallow the digits that follow it.
    struct Case {
        QString line, shown;
    } cases[] = {
        // Services: more verbs, targets and spellings.
        {"PRIVMSG NickServ :SET PASSWORD hunter2", "PRIVMSG NickServ :SET PASSWORD " + H},
        {"NS SET PASSWORD hunter2", "NS SET PASSWORD " + H},
        {"PRIVMSG NickServ :ID hunter2", "PRIVMSG NickServ :ID " + H},
        {"PRIVMSG NickServ,me :IDENTIFY hunter2", "PRIVMSG NickServ,me :IDENTIFY " + H},
        {"PRIVMSG me,nickserv :IDENTIFY hunter2", "PRIVMSG me,nickserv :IDENTIFY " + H},
        {"PRIVMSG NickServ :\x02IDENTIFY\x02 hunter2", "PRIVMSG NickServ :\x02IDENTIFY\x02 " + H},
        {"PRIVMSG NickServ :\x03" "04,1IDENTIFY hunter2", "PRIVMSG NickServ :\x03" "04,1IDENTIFY " + H},
        {"PRIVMSG ChanServ :IDENTIFY #chan hunter2", "PRIVMSG ChanServ :IDENTIFY #chan " + H},
        {"CS IDENTIFY #chan hunter2", "CS IDENTIFY #chan " + H},
        {"PRIVMSG ChanServ :SET #chan PASSWORD hunter2", "PRIVMSG ChanServ :SET #chan PASSWORD " + H},
        {"PRIVMSG Q@CServe.quakenet.org :AUTH me hunter2", "PRIVMSG Q@CServe.quakenet.org :AUTH me " + H},
        {"PRIVMSG X@channels.undernet.org :LOGIN me hunter2", "PRIVMSG X@channels.undernet.org :LOGIN me " + H},
        {"PRIVMSG AuthServ :AUTH hunter2", "PRIVMSG AuthServ :AUTH " + H},
        {"SQUERY NickServ :IDENTIFY hunter2", "SQUERY NickServ :IDENTIFY " + H},
        {"IDENTIFY hunter2", "IDENTIFY " + H},
        {"IDENTIFY #chan hunter2", "IDENTIFY #chan " + H},
        {"AUTH hunter2", "AUTH " + H},
        {"AUTH NTLM I :TlRMTVNTUAABAAAA", "AUTH NTLM " + H},
        {"AUTH me hunter2", "AUTH me " + H},
        // Channel keys.
        {"JOIN #a,#b key1,key2", "JOIN #a,#b " + H},
        {"JOIN #a", "JOIN #a"},
        {"MODE #a +k sekrit", "MODE #a +k " + H},
        {"MODE #a +lk 10 sekrit", "MODE #a +lk 10 " + H},
        {"MODE #a -l+ok bob sekrit", "MODE #a -l+ok bob " + H},
        {"MODE #a -k sekrit", "MODE #a -k " + H},
        {":bob!b@h MODE #a +bk *!*@x sekrit", ":bob!b@h MODE #a +bk *!*@x " + H},
        {":irc.example 324 me #a +ntk sekrit", ":irc.example 324 me #a +ntk " + H},
        // Received lines are masked after their sender.
        {":me!u@h PRIVMSG NickServ :IDENTIFY hunter2", ":me!u@h PRIVMSG NickServ :IDENTIFY " + H},
        // What has no secret stays as it is.
        {"PRIVMSG #a :SET PASSWORD x", "PRIVMSG #a :SET PASSWORD x"},
        {"PRIVMSG NickServ :SET EMAIL a@b", "PRIVMSG NickServ :SET EMAIL a@b"},
        {"MODE #a +o bob", "MODE #a +o bob"},
        {"MODE me +i", "MODE me +i"},
        {":irc.example 001 me :Welcome", ":irc.example 001 me :Welcome"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MaskSecrets(c.line), c.shown) << c.line.toStdString();
}

// Here the text carries the mirror's own prefix and line ends, and the known passwords are handed
// in. The prefix has to be passed over before the line is masked, and the line ends must come out
// unchanged.
TEST(DebugMask, MirrorTextsAndKnownSecrets)
{
    const QString H = QStringLiteral("********");
    // The secrets are masked wherever they occur, even after "user:" in a notice that has no known
    // command form. A short one needs whole words: "abc" is hidden while "abcd" stays.
    struct Case {
        QString text, shown;
        QStringList secrets;
    } cases[] = {
        {"2-:PASS hunter2\r\n", "2-:PASS " + H + "\r\n", {}},
        {"12=:irc 324 me #a +k key\r\n", "12=:irc 324 me #a +k " + H + "\r\n", {}},
        // A bouncer's hand-shake: every line, and the passwords wherever they stand.
        {"BNC=:bnc NOTICE AUTH :*** Try /quote PASS user:bncpass\r\nPASS bncpass\r\n",
         "BNC=:bnc NOTICE AUTH :*** Try /quote PASS user:" + H + "\r\nPASS " + H + "\r\n",
         {"bncpass"}},
        // Short secrets only as whole words.
        {"3=:x NOTICE me :abc abcd", "3=:x NOTICE me :" + H + " abcd", {"abc"}},
        {"1-:NICK n\r\n", "1-:NICK n\r\n", {"hunter2"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MaskDebugText(c.text, c.secrets), c.shown) << c.text.toStdString();
}

namespace {

// Records what the debug window asks of the main window: where focus requests come from, the last
// header, and how often the nick list was cleared.
class Link : public MainWindowLink {
public:
    void ConnectionStateChanged(int) override {}
    void FocusInput(const QString &from, bool forced) override { focus << from; }
    void SetNickListHeader(const QString &text) override { header = text; }
    void ClearNickList() override { ++cleared; }
    QStringList focus;
    QString header;
    int cleared = 0;
};

// Points the debug log into a temporary folder and puts a recording link in the place of the main
// window.
class Debug : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The logs folder has to exist beforehand: without it lines reach the view but not the
        // file, as a test below shows.
        QDir().mkpath(folder.file(QStringLiteral("logs")));
        program().DebugLogPath = folder.file(QStringLiteral("logs/debug.txt"));
        program().MainWindow = link;
    }
    QByteArray logFile() const { return folder.read(QStringLiteral("logs/debug.txt")); }
    // An empty view gives a list with one empty string, not an empty list.
    QStringList viewLines(const frmDebug &w) const
    {
        return w.txtDebug()->toPlainText().split(u'\n');
    }

    TempProgramFolder folder;
    std::shared_ptr<Link> link = std::make_shared<Link>();
};

} // namespace

TEST_F(Debug, OpenRegistersAndClosingForgets)
{
    EXPECT_FALSE(program().DebugWindowOpen);
    // The constructor alone registers the window and sets the open flag; show is not needed.
    auto *w = new frmDebug;
    EXPECT_TRUE(program().DebugWindowOpen);
    EXPECT_EQ(DebugWindow(), w);
    EXPECT_TRUE(WindowExists(WindowKey::Debug()));
    EXPECT_EQ(w->windowTitle(), "Debug");
    // The debug window takes no part in the activity levels, so both values stay 0 whatever is
    // set.
    w->setEventTrigger(5);
    w->setEventColor(3);
    EXPECT_EQ(w->EventTrigger(), 0);
    EXPECT_EQ(w->EventColor(), 0);

    w->Activated();
    EXPECT_EQ(link->header, "Debug Window");
    EXPECT_EQ(link->cleared, 1);
    EXPECT_TRUE(IsActiveWindow(w));

    // Any key in the view moves the focus to the input box.
    QTest::keyClick(w->txtDebug(), Qt::Key_A);
    EXPECT_EQ(link->focus, QStringList{"Debug Window"});

    // Closing ends the registration at once, but the object lives until the delete below. Only the
    // delete is followed by a check that the active window pointer has become null.
    w->close();
    EXPECT_FALSE(program().DebugWindowOpen);
    EXPECT_FALSE(WindowExists(WindowKey::Debug()));
    DebugWindowText(QStringLiteral("1-:NICK x\r\n")); // nobody listens now
    delete w;
    EXPECT_TRUE(program().ActiveWindow.isNull());
}

TEST_F(Debug, MirroredLinesAreMaskedInTheViewAndTheFile)
{
    program().Connections = std::make_shared<colServerList>();
    // The favourite entry holds the services password. The list index set below ties the
    // connection to it, which is how the mirror learns a password that stands in free text.
    program().FavoriteServers = std::make_shared<colServerSetting>();
    program().FavoriteServers->Add(0)->setNickServ_Pass(QStringLiteral("nspass42"));
    clsServer *server = program().Connections->Add(4)->Server();
    server->setListIndex(1);
    // Joins the connection to the debug text, so that lines given to ParseData appear with its key
    // in front, here "4=".
    ConnectDebugMirror(server);
    frmDebug w;

    server->ParseData(QStringLiteral(":irc.example 324 me #a +k chankey"));
    // No command form matches this notice, so the password is hidden solely because it is known
    // from the favourite entry.
    server->ParseData(QStringLiteral(":NickServ!s@services NOTICE me :Your password is nspass42"));
    DebugWindowText(QStringLiteral("4-:PRIVMSG NickServ :SET PASSWORD hunter2\r\n"));
    DebugWindowText(QStringLiteral("BNC=:bnc NOTICE AUTH :welcome\r\n"));
    const QStringList expected{"4=:irc.example 324 me #a +k ********", "4=:NickServ!s@services NOTICE me :Your password is ********",
                               "4-:PRIVMSG NickServ :SET PASSWORD ********", "BNC=:bnc NOTICE AUTH :welcome"};
    EXPECT_EQ(viewLines(w), expected);
    // Lines may still be waiting to be written, so they are flushed before the file is read.
    w.FlushLog();
    const QByteArray file = logFile();
    // The view splits lines at a plain newline while the file has CR LF, including one after the
    // last line.
    EXPECT_EQ(file, expected.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    for (const char *secret : {"chankey", "nspass42", "hunter2"})
        EXPECT_FALSE(file.contains(secret)) << secret;

    // A connection whose flag is off copies nothing.
    server->setDebugWindow(false);
    server->ParseData(QStringLiteral(":irc.example NOTICE me :quiet"));
    EXPECT_EQ(viewLines(w).size(), 4);
}

TEST_F(Debug, TheFileIsOwnerOnlyCompleteAfterCloseAndAppendedTo)
{
    {
        // The inner block ends the window's life before the file is read, so the checks see what a
        // closed window leaves behind.
        frmDebug w;
        w.AddText(QStringLiteral("1-:NICK a\r\n"));
        w.AddText(QString());            // an empty line
        w.AddText(QStringLiteral("x"));  // no line end: nothing is cut off
        w.close();
    }
    const QString path = folder.file(QStringLiteral("logs/debug.txt"));
    // Qt reports the rights of the owner and of the current user separately. Both pairs appear for
    // a file that its owner alone can read and write.
    EXPECT_EQ(QFile::permissions(path),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    // The empty text becomes an empty line and "x" gets a line end, so the file has three complete
    // lines.
    EXPECT_EQ(logFile(), QByteArray("1-:NICK a\r\n\r\nx\r\n"));

    // Reopening appends, and a file left readable by others is tightened.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther);
    {
        // No close call this time: the destructor has to write the waiting line as well.
        frmDebug w;
        w.AddText(QStringLiteral("2=PING :x\r\n"));
    }
    EXPECT_EQ(logFile(), QByteArray("1-:NICK a\r\n\r\nx\r\n2=PING :x\r\n"));
    // The right to read for others, added by hand above, is gone after the next window has written
    // to the file.
    EXPECT_FALSE(QFile::permissions(path) & QFileDevice::ReadOther);
}

TEST_F(Debug, AMissingLogsFolderLosesOnlyTheFileLines)
{
    program().DebugLogPath = folder.file(QStringLiteral("nowhere/debug.txt"));
    frmDebug w;
    w.AddText(QStringLiteral("1-:NICK a\r\n"));
    EXPECT_EQ(viewLines(w), QStringList{"1-:NICK a"});
    EXPECT_FALSE(QFile::exists(program().DebugLogPath));

    // Once the folder is there the next line reaches the file.
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("nowhere"))));
    // The file is tried again for a new line. The earlier line is not kept for later, so the file
    // holds just this one.
    w.AddText(QStringLiteral("1=PING :x\r\n"));
    w.FlushLog();
    EXPECT_EQ(folder.read(QStringLiteral("nowhere/debug.txt")), QByteArray("1=PING :x\r\n"));
}

TEST_F(Debug, TheViewKeepsABoundedNumberOfLines)
{
    frmDebug w;
    // Writes 25 lines more than the view may hold, so its oldest 25 have to go. Counting starts at
    // 0, which makes the last line MaxLines + 24.
    for (int i = 0; i < frmDebug::MaxLines + 25; ++i)
        w.AddText(QStringLiteral("1=line %1\r\n").arg(i));
    EXPECT_EQ(w.txtDebug()->blockCount(), frmDebug::MaxLines);
    EXPECT_EQ(viewLines(w).last(), QStringLiteral("1=line %1").arg(frmDebug::MaxLines + 24));
    // Clearing empties the view alone; the count below shows that the file still has every line.
    w.ClearWindow();
    EXPECT_TRUE(w.txtDebug()->toPlainText().isEmpty());
    w.FlushLog();
    EXPECT_EQ(logFile().count("\r\n"), frmDebug::MaxLines + 25); // the file keeps everything
}

TEST_F(Debug, EveryLineMovesTheCaretToTheEnd)
{
    frmDebug w;
    w.resize(400, 120);
    w.show();
    // The scroll bar's range depends on the laid-out size, so the window must really be on the
    // screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 100; ++i)
        w.AddText(QStringLiteral("1=line %1\r\n").arg(i));
    // The user scrolls back and selects a word; the next line drops the
    // selection and shows itself.
    QPlainTextEdit *view = w.txtDebug();
    // Puts the caret at the start with a word selected and the view at the top, the state in which
    // a new line would go unseen if the caret were left alone.
    view->moveCursor(QTextCursor::Start);
    view->moveCursor(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    view->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(view->textCursor().hasSelection());
    w.AddText(QStringLiteral("1=PING :x\r\n"));
    EXPECT_FALSE(view->textCursor().hasSelection());
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    // Makes sure there was something to scroll. With a maximum of 0 the check above would hold
    // without any movement.
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
}
