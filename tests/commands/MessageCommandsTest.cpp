// Messages, actions and notices: the argument forms of each command, the
// lines they send and the echo they leave (text, colour slot, level).
#include "CommandFixture.h"
#include "core/TextHelpers.h"

namespace {

// Runs each message command on connection 1 and compares the lines sent, the echo shown and the
// level left on the window. Fake windows decide where an echo lands and how it reads, and several
// commands act on the active window. Both sent() and takeShown() empty what they return, so every
// check covers only the commands since the one before. The character defined here encloses an
// ACTION on the wire.
const QString kCtcp = QString(QChar(1));

class MessageCommandsTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        connectServer(1);
        program().CurrentServerKey = 1;
    }
};

TEST_F(MessageCommandsTest, MsgForms)
{
    FakeWindow *chan = addWindow(WindowKind::Channel, 1, QStringLiteral("#chan"));
    // #chan and Bob have windows; ann and #nowin have none, which changes the form of their echo
    // in the cases below.
    FakeWindow *query = addWindow(WindowKind::Query, 1, QStringLiteral("Bob"));
    const QString syntax = QStringLiteral(" \\%C12/msg nickname <Your Message>");
    // Each case is the line typed, the lines sent and the echo. With a window the echo reads "<me>
    // hi", without one "-> * #nowin hi". "/me" counts as an action in any letter case, but only
    // with a blank after it, so "/mewaves" goes out as plain text. "=bob" means a DCC chat; as
    // none is open, nothing is sent or shown.
    const QList<std::tuple<QString, QStringList, QStringList>> cases = {
        {"/msg", {}, {"* No nickname specified" + syntax + " @12"}},
        {"/msg bob", {}, {"* No message specified" + syntax + " @12"}},
        {"/msg #chan hi  there", {"PRIVMSG #chan :hi  there"}, {"<me> hi  there @2"}},
        {"/msg #nowin hi", {"PRIVMSG #nowin :hi"}, {"-> * #nowin hi @2"}},
        {"/msg bob hi", {"PRIVMSG bob :hi"}, {"<me> hi @2"}},
        {"/msg ann /me waves", {"PRIVMSG ann :" + kCtcp + "ACTION waves" + kCtcp}, {"-> *ann* *me waves @1"}},
        {"/msg ann /ME waves", {"PRIVMSG ann :" + kCtcp + "ACTION waves" + kCtcp}, {"-> *ann* *me waves @1"}},
        {"/msg bob /me waves", {"PRIVMSG bob :" + kCtcp + "ACTION waves" + kCtcp}, {"* me waves @1"}},
        {"/msg ann /mewaves", {"PRIVMSG ann :/mewaves"}, {"-> *ann* /mewaves @3"}},
        {"/msg =bob hi", {}, {}},
    };
    for (const auto &[line, lines, shown] : cases) {
        // Levels are reset before every case, so the check after the loop sees only what the last
        // one did.
        chan->level = query->level = 0;
        run(line);
        EXPECT_EQ(sent(1), lines) << line.toStdString();
        EXPECT_EQ(takeShown(true), shown) << line.toStdString();
    }
    EXPECT_EQ(chan->level, 0);
    // Sending to a channel whose window is not active raises its level from 0 to 1, and #CHAN
    // finds #chan.
    run(QStringLiteral("/msg #CHAN x"));
    EXPECT_EQ(chan->level, 1);
}

TEST_F(MessageCommandsTest, MsgToADccChatGoesNowhereElse)
{
    // The "=" picks this window, without regard to case; the text goes over the chat and the
    // server sees nothing.
    FakeWindow *dcc = addWindow(WindowKind::DccChat, 1, QStringLiteral("bob"));
    run(QStringLiteral("/msg =BOB hi there"));
    EXPECT_EQ(dcc->dccSent, QStringList{"hi there"});
    EXPECT_EQ(takeShown(true), QStringList{"<me> hi there @2"});
    EXPECT_TRUE(sent(1).isEmpty());
}

TEST_F(MessageCommandsTest, MsgToServicesIsSentWholeAndEchoedMasked)
{
    run(QStringLiteral("/msg NickServ identify hunter2"));
    run(QStringLiteral("/msg chanserv IDENTIFY #chan hunter2"));
    EXPECT_EQ(sent(1), (QStringList{"PRIVMSG NickServ :identify hunter2", "PRIVMSG chanserv :IDENTIFY #chan hunter2"}));
    // Only the echo is masked. For chanserv the channel name stays readable and just the password
    // is hidden. The mask has eight stars for a password of seven characters, so it does not give
    // away the length.
    EXPECT_EQ(takeShown(), (QStringList{"-> *NickServ* identify ********", "-> *chanserv* IDENTIFY #chan ********"}));
}

TEST_F(MessageCommandsTest, QueryOpensOnceAndSendsUserhost)
{
    run(QStringLiteral("/query"));
    EXPECT_EQ(takeShown(true),
              QStringList{"* No nickname and message specified \\%C12/query nickname <Your Message> @12"});
    run(QStringLiteral("/query bob"));
    ASSERT_EQ(windows->opened.size(), 1u);
    FakeWindow *bob = windows->opened[0].get();
    EXPECT_EQ(program().ActiveWindow.data(), bob);
    // Opening the window asks for the nick's host; with no text given there is no PRIVMSG.
    EXPECT_EQ(sent(1), QStringList{"USERHOST bob"});
    run(QStringLiteral("/query bob"));
    run(QStringLiteral("/query BOB")); // the same window in other letters
    // An open query is only gone to: no second USERHOST and no second window.
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_EQ(windows->opened.size(), 1u);

    bob->level = 0;
    run(QStringLiteral("/query bob hello  you"));
    EXPECT_EQ(sent(1), QStringList{"PRIVMSG bob :hello  you"});
    // The echo of /query uses slot 0, while /msg to an open window uses slot 2.
    EXPECT_EQ(takeShown(true), QStringList{"<me> hello  you @0"});
    EXPECT_EQ(bob->level, 1);

    run(QStringLiteral("/query ann /me waves"));
    // For a new nick the USERHOST goes out before the message.
    EXPECT_EQ(sent(1), (QStringList{"USERHOST ann", "PRIVMSG ann :" + kCtcp + "ACTION waves" + kCtcp}));
    EXPECT_EQ(takeShown(true), QStringList{"* me waves @1"});
}

TEST_F(MessageCommandsTest, SayInEachKindOfWindow)
{
    // The last argument makes this the active window, which is where /say sends its text.
    FakeWindow *chan = addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    run(QStringLiteral("/say"));
    EXPECT_EQ(takeShown(true), QStringList{"* No message given \\%C12/say <Your Message> @12"});
    // A missing text sets level 4, whereas a /say that succeeds leaves the level alone, as checked
    // below.
    EXPECT_EQ(chan->level, 4);
    chan->level = 0;
    run(QStringLiteral("/say hello"));
    EXPECT_EQ(sent(1), QStringList{"PRIVMSG #a :hello"});
    EXPECT_EQ(takeShown(true), QStringList{"<me> hello @2"});
    EXPECT_EQ(chan->level, 0);

    FakeWindow *dcc = addWindow(WindowKind::DccChat, 1, QStringLiteral("bob"), true);
    run(QStringLiteral("/say hi"));
    EXPECT_EQ(dcc->dccSent, QStringList{"hi"});
    EXPECT_EQ(takeShown(), QStringList{"<me> hi"});

    program().ActiveWindow = &console;
    run(QStringLiteral("/say hello"));
    EXPECT_EQ(takeShown(true), QStringList{"* You are not in a channel/query @12"});
    // The error lands in the active console and sets its level to 5.
    EXPECT_EQ(console.level, 5);
    EXPECT_TRUE(sent(1).isEmpty());
}

TEST_F(MessageCommandsTest, SayNeverSendsToAnotherNetwork)
{
    connectServer(2, 3, QStringLiteral("other"));
    FakeWindow *theirs = addWindow(WindowKind::Query, 2, QStringLiteral("ann"), true);
    // The command is run for connection 1 while the active window belongs to connection 2. The
    // window decides: the line goes out on 2 and the echo uses that connection's nick.
    run(QStringLiteral("/say hello"), 1);
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_EQ(sent(2), QStringList{"PRIVMSG ann :hello"});
    EXPECT_EQ(theirs->texts(), QStringList{"<other> hello"});
}

TEST_F(MessageCommandsTest, MeAndActionInEachKindOfWindow)
{
    run(QStringLiteral("/action"));
    EXPECT_EQ(takeShown(true),
              QStringList{"* Improper use of Command - it should be: \\%C12/me <Your Message> @12"});
    run(QStringLiteral("/me waves"));
    EXPECT_EQ(takeShown(true), QStringList{"* You are not in a channel/query @12"});
    EXPECT_EQ(console.level, 1);

    addWindow(WindowKind::Channel, 1, QStringLiteral("#a"), true);
    run(QStringLiteral("/me waves"));
    addWindow(WindowKind::Query, 1, QStringLiteral("bob"), true);
    run(QStringLiteral("/action waves  back"));
    EXPECT_EQ(sent(1), (QStringList{"PRIVMSG #a :" + kCtcp + "ACTION waves" + kCtcp,
                                     "PRIVMSG bob :" + kCtcp + "ACTION waves  back" + kCtcp}));
    EXPECT_EQ(takeShown(true), (QStringList{"* me waves @1", "* me waves  back @1"}));

    FakeWindow *dcc = addWindow(WindowKind::DccChat, 1, QStringLiteral("ann"), true);
    run(QStringLiteral("/me nods"));
    // The chat partner gets the same framed ACTION a server would, without a PRIVMSG around it.
    EXPECT_EQ(dcc->dccSent, QStringList{kCtcp + "ACTION nods" + kCtcp});
}

TEST_F(MessageCommandsTest, MeForAnotherConnectionsWindowDoesNothing)
{
    connectServer(2);
    FakeWindow *theirs = addWindow(WindowKind::Channel, 2, QStringLiteral("#b"), true);
    // Unlike /say, /me does not follow the window to its connection: with a mismatch it sends
    // nothing and echoes nothing.
    run(QStringLiteral("/me waves"), 1);
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_TRUE(sent(2).isEmpty());
    EXPECT_TRUE(theirs->lines.isEmpty());
}

TEST_F(MessageCommandsTest, Describe)
{
    FakeWindow *chan = addWindow(WindowKind::Channel, 1, QStringLiteral("#chan"));
    FakeWindow *bob = addWindow(WindowKind::Query, 1, QStringLiteral("bob"));
    FakeWindow *ann = addWindow(WindowKind::Query, 1, QStringLiteral("ann"));
    run(QStringLiteral("/describe #chan"));
    EXPECT_EQ(takeShown(true), QStringList{
                                   "* Improper use of Command - it should be: \\%C12/describe #channel <Your Message> @12"});
    run(QStringLiteral("/describe #other waves"));
    run(QStringLiteral("/describe #chan waves"));
    run(QStringLiteral("/describe bob waves"));
    run(QStringLiteral("/describe zed waves"));
    // #other is missing because a channel needs an open window here, while the nick zed is sent to
    // without one.
    EXPECT_EQ(sent(1), (QStringList{"PRIVMSG #chan :" + kCtcp + "ACTION waves" + kCtcp, "PRIVMSG bob :" + kCtcp + "ACTION waves" + kCtcp,
                                     "PRIVMSG zed :" + kCtcp + "ACTION waves" + kCtcp}));
    EXPECT_EQ(chan->texts(), QStringList{"* me waves"});
    EXPECT_EQ(bob->texts(), QStringList{"* me waves"});
    EXPECT_TRUE(ann->lines.isEmpty());
    EXPECT_EQ(chan->level, 1);
    EXPECT_EQ(bob->level, 1);
    // The action to zed has no window to show it and is not echoed in the console either.
    EXPECT_TRUE(console.lines.isEmpty());
}

TEST_F(MessageCommandsTest, NoticeOnoticeAndSquery)
{
    // A /notice without text, and an /onotice without text or to a nick, do nothing at all, with
    // no usage hint as /msg would give. Blanks around the notice text are dropped. /onotice puts
    // "@" before the channel, so "#a" is addressed as "@#a".
    const QList<std::tuple<QString, QStringList, QStringList>> cases = {
        {"/notice bob", {}, {}},
        {"/notice bob  hi there  ", {"NOTICE bob :hi there"}, {"--> bob - hi there @3"}},
        {"/onotice bob hi", {}, {}},
        {"/onotice #a", {}, {}},
        {"/onotice #a hi all", {"NOTICE @#a :hi all"}, {"--> @#a - hi all @11"}},
        {"/squery x", {}, {}},
        {"/squery service help topic", {"service :help topic"}, {}},
        {"/squery service :help topic", {"service :help  topic"}, {}},
        {"/squery service help", {"service :help"}, {}},
    };
    for (const auto &[line, lines, shown] : cases) {
        run(line);
        EXPECT_EQ(sent(1), lines) << line.toStdString();
        EXPECT_EQ(takeShown(true), shown) << line.toStdString();
    }
}

} // namespace
