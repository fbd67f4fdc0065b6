// Other users' typing notices through the connection's parser, the real
// handler and the real channel and query windows: the line under the view
// shows who types, and nothing else changes (no text, console line, script
// event or activity); leaving, a nick change and a message end or move it.
#include "ChannelEventFixture.h"
#include "connection/negotiation/CapNegotiation.h"
#include "servers/colServerSetting.h"
#include "windows/TypingLine.h"
#include "windows/frmQuery.h"

namespace {

// Feeds raw server lines to the connection and reads the hint that the typing line of a channel or
// query window then shows. Setup enables the message-tags capability, joins #chat with three other
// members and empties the script recorders, so later checks for silence cover only the notices.
// Notices add, change or remove a typist; a message, departure, nick change or closed connection
// must update the same hint. The window's text and the console are compared as well, because a
// notice may not leave a trace there.
struct TypingNotices : ChannelEventFixture {
    void SetUp() override
    {
        ChannelEventFixture::SetUp();
        // The request is noted before the ACK arrives, so that the ACK answers something this
        // connection asked for.
        server().Caps().NoteRequest(u"message-tags");
        line(QStringLiteral(":irc.test CAP Me ACK :message-tags"));
        ASSERT_TRUE(joinChat(QStringLiteral("@op +voice plain Me")));
        // Joining goes through the same script recorder. What it left there is dropped, or the
        // checks for no events would fail on the join.
        scripts->events.clear();
        scripts->hooks.clear();
    }
    void typing(const QString &source, const QString &target, const QString &state)
    {
        line(QStringLiteral("@+typing=") + state + QStringLiteral(" :") + source + QStringLiteral(" TAGMSG ") + target);
    }
    // A window that has no typing line yet gives an empty hint, the same as one where nobody
    // types. Asking this way does not require the line to exist.
    QString hint(ChildWindowBase *w) const { return w->TypingIfAny() ? w->TypingIfAny()->Hint() : QString(); }
};

} // namespace

TEST_F(TypingNotices, AMembersNoticeShowsBesideTheTextAndNowhereElse)
{
    // Kept from before the first notice, so the comparison below notices any text added by the
    // three that follow.
    const QString before = window->ChatView()->toPlainText();
    typing(QStringLiteral("plain!p@p.host"), QStringLiteral("#chat"), QStringLiteral("active"));
    EXPECT_EQ(hint(window), QStringLiteral("plain is typing"));
    typing(QStringLiteral("op!o@o.host"), QStringLiteral("#chat"), QStringLiteral("active"));
    // Names stand in the order in which their notices came, not by rank: op is the operator but
    // started second.
    EXPECT_EQ(hint(window), QStringLiteral("plain and op are typing"));
    // A "done" takes out its sender alone; plain is still typing.
    typing(QStringLiteral("op!o@o.host"), QStringLiteral("#chat"), QStringLiteral("done"));
    EXPECT_EQ(hint(window), QStringLiteral("plain is typing"));

    EXPECT_EQ(window->ChatView()->toPlainText(), before);
    EXPECT_EQ(window->EventTrigger(), 0);
    EXPECT_TRUE(console.lines.isEmpty()) << console.lines.join(u'\n').toStdString();
    EXPECT_TRUE(scripts->events.isEmpty()) << scripts->events.join(u'\n').toStdString();
    EXPECT_TRUE(scripts->hooks.isEmpty()) << scripts->hooks.join(u'\n').toStdString();

    // Their message says the rest.
    line(QStringLiteral(":plain!p@p.host PRIVMSG #chat :hello"));
    // No "done" was sent for plain. The message itself ends the notice, otherwise the hint would
    // claim that more is coming.
    EXPECT_EQ(hint(window), QString());
}

TEST_F(TypingNotices, LeavingKicksQuitsAndNickChangesFollowTheMember)
{
    for (const char *nick : {"plain", "op", "voice"})
        typing(QString::fromLatin1(nick) + QStringLiteral("!u@h"), QStringLiteral("#chat"), QStringLiteral("active"));
    ASSERT_EQ(hint(window), QStringLiteral("plain, op and voice are typing"));
    // The new nick takes over the old one's place at the front. Handling it as a leave and a new
    // start would have put it last.
    line(QStringLiteral(":plain!u@h NICK :plainer"));
    EXPECT_EQ(hint(window), QStringLiteral("plainer, op and voice are typing"));
    line(QStringLiteral(":plainer!u@h PART #chat :bye"));
    EXPECT_EQ(hint(window), QStringLiteral("op and voice are typing"));
    // The member taken out is the one kicked, voice. The source of the line, op, is still typing.
    line(QStringLiteral(":op!u@h KICK #chat voice :out"));
    EXPECT_EQ(hint(window), QStringLiteral("op is typing"));
    line(QStringLiteral(":op!u@h QUIT :gone"));
    EXPECT_EQ(hint(window), QString());
    // The typing line stays in the window once it has been made and is only hidden when the last
    // typist goes, so the pointer may be used here.
    EXPECT_FALSE(window->TypingIfAny()->isVisible());
}

TEST_F(TypingNotices, NoticesThatConcernNoOneHereChangeNothing)
{
    // All of these run against one window without a reset between them. A case that wrongly sets
    // the hint can therefore make the ones after it fail too, and the first failure is the one to
    // look at.
    const struct {
        const char *line;
        const char *why;
    } cases[] = {
        {"@+typing=active :stranger!s@h TAGMSG #chat", "not a member"},
        {"@+typing=active :Me!me@my.host TAGMSG #chat", "the own notice, echoed"},
        {"@+typing=active :plain!p@h TAGMSG #elsewhere", "no such window"},
        {"@+typing=active :plain!p@h TAGMSG someone", "a private notice to another nick"},
        {"@+typing=act\\sive :plain!p@h TAGMSG #chat", "an escaped value"},
        {"@+typing=ACTIVE :plain!p@h TAGMSG #chat", "another value"},
        {"@+typing :plain!p@h TAGMSG #chat", "no value"},
        {"@+draft/typing=active :plain!p@h TAGMSG #chat", "another tag"},
        {":plain!p@h TAGMSG #chat", "no tags"},
        {"@+typing=active :plain!p@h TAGMSG", "no target"},
        {"@+typing=active :irc.test TAGMSG #chat", "a server"},
    };
    for (const auto &c : cases) {
        line(QString::fromUtf8(c.line));
        EXPECT_EQ(hint(window), QString()) << c.why;
    }
    // Only real messages open a query. The notices above, the private one included, must not
    // create a window.
    EXPECT_FALSE(handler->QueryWindow(QStringLiteral("plain"))) << "a notice opens no window";
    EXPECT_TRUE(console.lines.isEmpty()) << console.lines.join(u'\n').toStdString();

    // An ignored sender's notices are dropped like its messages.
    program().FavoriteServers = std::make_shared<colServerSetting>();
    // Gives the connection a server entry of its own to work with before the ignore is set.
    program().FavoriteServers->Add(0);
    server().setListIndex(1);
    typing(QStringLiteral("plain!p@h"), QStringLiteral("#chat"), QStringLiteral("active"));
    // The notice is first shown to work for this sender. Without that, the empty hint at the end
    // could come from the setup and not from the ignore.
    ASSERT_EQ(hint(window), QStringLiteral("plain is typing"));
    // Clears the hint, so that what is checked after the ignore cannot be left over from the
    // notice before it.
    typing(QStringLiteral("plain!p@h"), QStringLiteral("#chat"), QStringLiteral("done"));
    server().IgnoreFor(QStringLiteral("plain!*@*"), 600);
    typing(QStringLiteral("plain!p@h"), QStringLiteral("#chat"), QStringLiteral("active"));
    EXPECT_EQ(hint(window), QString());
}

TEST_F(TypingNotices, WithoutTheCapabilityNoticesAreReadOver)
{
    // Offered late, then taken back (cap-notify).
    line(QStringLiteral(":irc.test CAP Me NEW :message-tags"));
    line(QStringLiteral(":irc.test CAP Me DEL :message-tags"));
    // Setup had enabled the capability, so this makes sure that the DEL really took it away before
    // the notice is sent.
    ASSERT_FALSE(server().Caps().IsEnabled(u"message-tags"));
    typing(QStringLiteral("plain!p@h"), QStringLiteral("#chat"), QStringLiteral("active"));
    EXPECT_EQ(hint(window), QString());
    EXPECT_TRUE(console.lines.isEmpty()) << "a TAGMSG is never printed";
}

TEST_F(TypingNotices, AQueryShowsItsUsersNoticesAndTheirMessageEndsThem)
{
    // The message opens the query window, which has to exist first because a typing notice never
    // creates one.
    line(QStringLiteral(":bob!b@b.host PRIVMSG Me :hi"));
    frmQuery *q = handler->QueryWindow(QStringLiteral("bob"));
    ASSERT_TRUE(q);
    typing(QStringLiteral("bob!b@b.host"), QStringLiteral("Me"), QStringLiteral("paused"));
    EXPECT_EQ(hint(q), QStringLiteral("bob has paused typing"));
    // A new state replaces the sender's earlier one; bob is not listed twice.
    typing(QStringLiteral("bob!b@b.host"), QStringLiteral("Me"), QStringLiteral("active"));
    EXPECT_EQ(hint(q), QStringLiteral("bob is typing"));
    line(QStringLiteral(":bob!b@b.host NICK :robert"));
    // The same window pointer is used after the nick change: the query follows its user, and the
    // hint is renamed with it instead of being dropped.
    EXPECT_EQ(hint(q), QStringLiteral("robert is typing"));
    line(QStringLiteral(":robert!b@b.host PRIVMSG Me :there"));
    EXPECT_EQ(hint(q), QString());
    typing(QStringLiteral("robert!b@b.host"), QStringLiteral("Me"), QStringLiteral("active"));
    // Quitting ends the notice in a query too, although no message or "done" came.
    line(QStringLiteral(":robert!b@b.host QUIT :bye"));
    EXPECT_EQ(hint(q), QString());

    // A closed connection brings no "done": what it said ends with it.
    line(QStringLiteral(":carol!c@c.host PRIVMSG Me :hi"));
    frmQuery *carol = handler->QueryWindow(QStringLiteral("carol"));
    ASSERT_TRUE(carol);
    typing(QStringLiteral("carol!c@c.host"), QStringLiteral("Me"), QStringLiteral("active"));
    // One typist in a query and one in the channel, so that the close below has to clear both
    // kinds of window.
    typing(QStringLiteral("plain!p@p.host"), QStringLiteral("#chat"), QStringLiteral("active"));
    ASSERT_EQ(hint(carol), QStringLiteral("carol is typing"));
    ASSERT_EQ(hint(window), QStringLiteral("plain is typing"));
    // Called directly, with no QUIT or PART before it. Hints kept past this point would stay,
    // since no later line could end them.
    handler->SocketClosed();
    EXPECT_EQ(hint(carol), QString());
    EXPECT_EQ(hint(window), QString());
}
