// Server replies, notices, errors, PING, whois, CTCP replies and the hidden
// host: where each line goes, what the raw-line hook withholds, the events.
#include <QDirIterator>
#include <QFile>

#include "core/IniHelpers.h"
#include "servers/QtPrinters.h"
#include "SrvHandlerFixture.h"
#include "core/ChatView.h"
#include "windows/frmQuery.h"

using namespace srvtest;

namespace {
// Feeds the server handler replies, notices and errors, some by direct call and some through the
// parser. The tests compare what comes out on up to four sides: console lines, hooks offered to
// scripts, script events and the lines sent to the peer. Those recorders keep filling until they
// are taken, so a test that takes too late also sees the output of its earlier calls. The small
// helpers turn literals into named strings, which the handler methods are given in place of
// temporaries. The last test also reads the log files back from the program folder.
class SrvRepliesTest : public SrvHandlerTest {
protected:
    void welcome(const char *trigger, const char *text)
    {
        QString t = QString::fromLatin1(trigger), m = QString::fromLatin1(text);
        handler->ServerWelcome(t, m);
    }
    void message(const char *trigger, const char *text)
    {
        QString t = QString::fromLatin1(trigger), m = QString::fromLatin1(text);
        handler->ServerMessage(t, m);
    }
    void notice(const char *text)
    {
        QString m = QString::fromLatin1(text);
        handler->ServerNotice(m);
    }
};
} // namespace

TEST_F(SrvRepliesTest, WelcomeAndServerMessagesGoToTheConsoleUnlessTheHookTakesThem)
{
    // The fixture leaves server setting 1 filled, and the welcome line gets it as the prefix
    // "-irc.test- ". Once the setting is emptied, the next welcome has no prefix and no leftover
    // dashes.
    welcome("001", "Welcome");
    server().setServerSetting(1, QString());
    welcome("002", "Your host");
    message("372", "text");
    message("", "* BNC Connection closed");
    EXPECT_EQ(console.take(), (QStringList{QStringLiteral("2:36:-irc.test- Welcome"), QStringLiteral("2:36:Your host"),
                                           QStringLiteral("2:11:text"), QStringLiteral("2:11:* BNC Connection closed")}));
    EXPECT_EQ(console.level, 1);
    // Each entry is the trigger, two empty fields, the text and the connection's key. The console
    // received four lines but only three were offered.
    EXPECT_EQ(scripts->hooks, (QStringList{QStringLiteral("001|||Welcome|2"), QStringLiteral("002|||Your host|2"),
                                           QStringLiteral("372|||text|2")}))
        << "a message without a trigger is never offered";

    // A line is withheld when the hook's answer equals its trigger exactly. "372" for 372 hides
    // the line, while "001 " with its trailing space differs from "001" and the welcome is still
    // shown.
    scripts->answers[QStringLiteral("372")] = QStringLiteral("372");
    scripts->answers[QStringLiteral("001")] = QStringLiteral("001 ");
    message("372", "hidden");
    welcome("001", "shown");
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:36:shown")});
}

TEST_F(SrvRepliesTest, MotdOnlyWhenTheEntryAsksOrMotdWasRequested)
{
    QString line = QStringLiteral("*** Message of the day ***");
    entry->setShowMOTD(false);
    handler->ServerMOTD(line);
    EXPECT_TRUE(console.take().isEmpty());
    // Each switch is tried with the other one off, which shows that either is enough by itself.
    // The forced request is therefore taken back before the entry's own setting is turned on.
    server().setForceMOTD(true);
    handler->ServerMOTD(line);
    server().setForceMOTD(false);
    entry->setShowMOTD(true);
    handler->ServerMOTD(line);
    // Two equal lines, one from the forced pass and one from the entry's setting. The first call,
    // with both off, added nothing.
    EXPECT_EQ(console.take(), QStringList(2, QStringLiteral("2:10:") + line));
    // No entry answers to this index, so there is no setting to ask. With the forced request off
    // too, the message is dropped instead of failing on the absent entry.
    server().setListIndex(40); // the entry has gone
    handler->ServerMOTD(line);
    EXPECT_TRUE(console.take().isEmpty());
}

TEST_F(SrvRepliesTest, NoticesErrorsAndTheHiddenHost)
{
    program().Settings.NoticeCurrent = false;
    notice("*** Looking up your hostname");
    QString description = QStringLiteral("Nickname is already in use"), number = QStringLiteral("433");
    // The error line is put together from both arguments, number first: "Error 433 - " and then
    // the description.
    handler->ServerError(description, number);
    EXPECT_EQ(console.take(), (QStringList{QStringLiteral("2:36:*** Looking up your hostname"),
                                           QStringLiteral("2:12:Error 433 - Nickname is already in use")}));

    // With NoticeCurrent and another connection current, the console of this
    // connection gets the line at level 1.
    program().Settings.NoticeCurrent = true;
    program().CurrentServerKey = 9;
    // The recorder keeps the level of the last line. Setting it to 0 makes the 1 checked below
    // come from this notice and not from an earlier one.
    console.level = 0;
    notice("current");
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:36:current")});
    EXPECT_EQ(console.level, 1);

    // A script that withholds server notices hides the hidden host too, but
    // still hears of it.
    scripts->answers[QStringLiteral("SNOTICE")] = QStringLiteral("SNOTICE");
    notice("gone");
    QString hidden = QStringLiteral("user.example is now your displayed host");
    handler->ServerHiddenHost(hidden);
    EXPECT_TRUE(console.take().isEmpty());
    // This is the first time the events are taken in this test, so the single entry also shows
    // that the notices and the error before it raised none.
    EXPECT_EQ(scripts->take(), QStringList{QStringLiteral("HIDDENHOST|2")});
}

TEST_F(SrvRepliesTest, PingIsAnsweredWithItsTokenAndShownOnlyOnRequest)
{
    connectToPeer();
    // The token itself holds the word PING. Replacing every occurrence would send "tokPONGen",
    // which is not what the server asked to have returned; only the command word may change.
    QString ping = QStringLiteral("PING :tokPINGen");
    program().Settings.ShowPingPong = false;
    handler->ServerPing(ping);
    EXPECT_EQ(sent(), QStringList{QStringLiteral("PONG :tokPINGen")});
    EXPECT_TRUE(console.take().isEmpty());
    program().Settings.ShowPingPong = true;
    handler->ServerPing(ping);
    // The answer is the same with the setting on. The setting decides about the console line,
    // never about the reply.
    EXPECT_EQ(sent(), QStringList{QStringLiteral("PONG :tokPINGen")});
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:13:Ping? Pong!")});
    EXPECT_EQ(console.level, 4);
}

TEST_F(SrvRepliesTest, WhoisLinesAndTheirEvent)
{
    program().Settings.WhoisCurrent = false;
    QString msg = QStringLiteral("* bob is bob@host.example (Bob)"), trigger = QStringLiteral("311"),
            nick = QStringLiteral("bob"), raw = QStringLiteral(":irc.test 311 me bob bob host.example * :Bob");
    handler->ServerWhoisData(msg, trigger, nick, raw);
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:14:") + msg});
    EXPECT_EQ(console.level, 4);
    // The hook gets the nick, the numeric and the raw server line, while the console got the
    // readable text.
    EXPECT_EQ(scripts->hooks.last(), QStringLiteral("WHOIS|bob|311|") + raw + QStringLiteral("|2"));

    // From here the script withholds the console line. The event is raised all the same, because
    // it does not depend on the hook's answer.
    scripts->answers[QStringLiteral("WHOIS")] = QStringLiteral("WHOIS");
    handler->ServerWhoisData(msg, trigger, nick, raw);
    EXPECT_TRUE(console.take().isEmpty());
    // Two events, since the one from the first call had not been taken yet. The leading "* " of
    // the console text is cut off before scripts get it.
    EXPECT_EQ(scripts->take(), QStringList(2, QStringLiteral("ONWHOISREPLY|bob|311|bob is bob@host.example (Bob)|2")));

    QString word = QStringLiteral("VERSION"), reply = QStringLiteral("irssi 1.4");
    // A CTCP reply reaches scripts as an event with nick, word and reply text, and prints no
    // console line.
    handler->ServerCTCPReply(nick, word, reply);
    EXPECT_EQ(scripts->take(), QStringList{QStringLiteral("ONCTCPREPLY|bob|VERSION|irssi 1.4|2")});
    EXPECT_TRUE(console.take().isEmpty());
}

namespace {
// Every file under the logs folder holding the text.
QStringList logsHolding(const TempProgramFolder &folder, const QString &text)
{
    // Searches subfolders too and passes over files that cannot be opened. A file is listed once
    // however often it holds the text, so the size of the result counts files and not lines.
    QStringList found;
    QDirIterator it(folder.file(QStringLiteral("logs")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(text))
            found << f.fileName();
    }
    return found;
}
} // namespace

TEST_F(SrvRepliesTest, NoSuchNickGoesToThisConnectionsQueryWindowAndItsLog)
{
    program().Settings.QueryLog = true;
    // Logs are written once the connection knows its network.
    server().setServerSetting(0, QStringLiteral("irc.test"));
    server().setGotNetworkInfo(true);
    QString n = QStringLiteral("Ghost"), h = QStringLiteral("g@host"), m = QStringLiteral("boo");
    // The private message is what opens the query window. The lookup below uses "ghost" for
    // "Ghost" and must find the same window.
    handler->UserPrivMessage(n, h, m);
    frmQuery *ghost = handler->QueryWindow(QStringLiteral("ghost"));
    ASSERT_TRUE(ghost);
    // The same nick in a query window of another connection.
    auto *other = static_cast<clsServerHandler *>(program().Connections->Add(3).get());
    other->Server()->setServerSetting(9, QStringLiteral("me"));
    other->UserPrivMessage(n, h, m);
    frmQuery *otherGhost = other->QueryWindow(QStringLiteral("ghost"));
    ASSERT_TRUE(otherGhost);
    ASSERT_NE(otherGhost, ghost);
    // Drops what opening the windows may have printed, leaving only the two 401 lines for the
    // comparison below.
    console.take();

    // Through the parser: the console line first, then the query window (the
    // nick compared without letter case); a 401 for a nick without a window
    // reaches only the console.
    server().ParseData(QStringLiteral(":irc.test 401 me gHOST :No such nick/channel"));
    server().ParseData(QStringLiteral(":irc.test 401 me nobody :No such nick/channel"));
    EXPECT_EQ(console.take(), (QStringList{QStringLiteral("2:11:* gHOST :No such nick/channel"),
                                           QStringLiteral("2:11:* nobody :No such nick/channel")}));
    // Comparing the end of the text shows that the 401 was appended after the earlier message and
    // that the line for "nobody" did not follow it.
    const QString shown = ghost->ChatView()->toPlainText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("* gHOST :No such nick/channel"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("nobody")));
    EXPECT_FALSE(otherGhost->ChatView()->toPlainText().contains(QStringLiteral("No such nick")));

    // The query window's log has the line too.
    ghost->ChatView()->Log()->Close();
    // Exactly one file may hold the line. A second one would mean that it was also logged for
    // another window.
    EXPECT_EQ(logsHolding(folder, QStringLiteral("* gHOST :No such nick/channel")).size(), 1);
}
