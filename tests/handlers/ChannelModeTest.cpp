// Mode lines: the parse by the server's tables, and what the handler makes
// of them: member ranks and their events, key, limit, bans, channel flags,
// the mode line and ONMODE.
#include "ChannelEventFixture.h"

#include <QDir>

#include "connection/protocol/ServerTables.h"
#include "handlers/ChannelModeParse.h"

namespace {

// Writes parsed changes as text that a table can hold: sign, letter, then "=" and the parameter. A
// "?" marks a parameter that was due but not there, while a bare letter took none. "+k-l key"
// becomes "+k=key -l".
QString describe(const QList<ModeChange> &changes)
{
    QStringList out;
    for (const ModeChange &c : changes)
        out << (c.set ? QStringLiteral("+") : QStringLiteral("-")) + c.letter +
                   (c.missing ? QStringLiteral("?") : c.param.isEmpty() ? QString() : QLatin1Char('=') + c.param);
    return out.join(QLatin1Char(' '));
}

// Builds the parse rules from the two strings a server announces: the ranks with their signs, and
// the comma-separated mode groups. The group decides when a letter takes a parameter.
ModeSyntax syntaxOf(const char *prefix, const char *chanmodes)
{
    ServerTables t;
    t.setPrefixes(QString::fromLatin1(prefix));
    t.setChannelModeGroups(QString::fromLatin1(chanmodes));
    return ModeSyntax::FromTables(t);
}

} // namespace

// Runs mode texts through the parser alone, without a window or a handler. What matters is which
// letter uses up which parameter, since one wrong step shifts all later ones.
TEST(ModeParse, ParametersFollowTheServersTables)
{
    // The tables as ngircd and inspircd announce them.
    const ModeSyntax ngircd = syntaxOf("(qaohv)~&@%+", "beI,k,l,imnOPQRstVz");
    const ModeSyntax inspircd = syntaxOf("(qaohv)~&@%+", "IXbeg,k,BFHJLfjl,ACDKMNOPQRSTcimnprstuz");
    // A plain letter list without groups, as from a server that sends no CHANMODES. The parser
    // must still know that -k takes a parameter and -l does not.
    ServerTables from004;
    from004.setChannelModes(u"beIkl", true);
    from004.setDefaultPrefixModes();
    const ModeSyntax old = ModeSyntax::FromTables(from004);
    // Empty tables, as before any announcement. The last case shows that k still gets its key and
    // that -l still takes nothing.
    const ModeSyntax none = ModeSyntax::FromTables(ServerTables());
    struct Case {
        // Points at the local objects above, which therefore have to outlive the table.
        const ModeSyntax *syntax;
        const char *text;
        const char *parsed;
    };
    // Some edges: an unknown letter such as X takes no parameter, so bob still reaches o. A word
    // without a sign is read as a removal. Runs of blanks separate parameters like one blank. In
    // "+oo nick" the second o is kept and marked as missing.
    const Case cases[] = {
        {&ngircd, "-k+o key bob", "-k=key +o=bob"},
        {&ngircd, "+ov a b", "+o=a +v=b"},
        {&ngircd, "+mk key", "+m +k=key"},
        {&ngircd, "-l+o bob", "-l +o=bob"},
        {&ngircd, "+l abc", "+l=abc"},
        {&ngircd, "+oo nick", "+o=nick +o?"},
        {&ngircd, "+l", "+l?"},
        {&ngircd, "+b", "+b?"},
        {&ngircd, "-b+v *!*@bad.host v", "-b=*!*@bad.host +v=v"},
        {&ngircd, "+Xo bob", "+X +o=bob"},
        {&ngircd, "o bob", "-o=bob"},
        {&ngircd, "+o-o+v  a   b c ", "+o=a -o=b +v=c"},
        {&ngircd, "", ""},
        {&inspircd, "+jo 5:10 bob", "+j=5:10 +o=bob"},
        {&inspircd, "-j+o bob", "-j +o=bob"},
        {&inspircd, "+gk *bad* key", "+g=*bad* +k=key"},
        {&old, "-l+o bob", "-l +o=bob"},
        {&old, "-k+o key bob", "-k=key +o=bob"},
        {&none, "+ntk-l key", "+n +t +k=key -l"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(ParseModeText(QString::fromLatin1(c.text), *c.syntax)), QString::fromLatin1(c.parsed))
            << c.text;
}

// Starts each test in #chat with a complete names list and an empty event record, so expected
// events can be compared from the first entry on.
struct ModeFixture : ChannelEventFixture {
    void SetUp() override
    {
        ChannelEventFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use
        // window without checking it.
        ASSERT_TRUE(joinChat());
        line(QStringLiteral(":irc.test 366 Me #chat :End"));
        line(QStringLiteral(":irc.test 352 Me #chat pi plain.host irc.test plain H :0 P"));
        scripts->events.clear();
    }
    // Sends a MODE line for #chat. The text goes in unchanged, parameters included, and the setter
    // is op unless a test names another, such as a server.
    void mode(const QString &text, const QString &by = QStringLiteral("op!o@op.host"))
    {
        line(QLatin1Char(':') + by + QStringLiteral(" MODE #chat ") + text);
    }
    clsUser *user(const char *nick) { return window->Users().Find(QString::fromLatin1(nick)); }
};

TEST_F(ModeFixture, GivingAndTakingRanksRaisesTheirEventsInOrder)
{
    mode(QStringLiteral("+o plain"));
    EXPECT_TRUE(user("plain")->Opped);
    // The rank event comes first and ONMODE, which stands for the whole line, comes last.
    EXPECT_EQ(scripts->events, (QStringList{QStringLiteral("ONOP(true|plain|pi@plain.host|op|o@op.host|#chat|2)"),
                                            QStringLiteral("ONMODE(#chat|op|+o plain|2)")}));
    // Cuts off what stands before the first asterisk and compares all the rest, which is stricter
    // than testing the end of the line.
    EXPECT_EQ(lastLine(window->ChatView()).section(QLatin1Char('*'), 1), QStringLiteral(" op sets mode +o plain for #chat"));
    EXPECT_EQ(window->EventTrigger(), 0) << "the active window shows no level";

    scripts->events.clear();
    // The removal is written first but applied last, so the voice event precedes the op event.
    // ONMODE still closes the list.
    mode(QStringLiteral("-o+v plain voice"));
    // A user's removals apply after the line is read.
    EXPECT_EQ(scripts->events, (QStringList{QStringLiteral("ONVOICE(true|voice|@|op|o@op.host|#chat|2)"),
                                            QStringLiteral("ONOP(false|plain|pi@plain.host|op|o@op.host|#chat|2)"),
                                            QStringLiteral("ONMODE(#chat|op|-o+v plain voice|2)")}));
    EXPECT_FALSE(user("plain")->Opped);

    // A server's change: the channel stands for the setter.
    scripts->events.clear();
    // This setter has no "!" and no address, which marks a server. The event then carries the
    // channel name as the nick and an empty address.
    mode(QStringLiteral("-o op"), QStringLiteral("irc.test"));
    EXPECT_FALSE(user("op")->Opped);
    EXPECT_EQ(scripts->events.first(), QStringLiteral("ONOP(false|op|@|#chat||#chat|2)"));
    EXPECT_TRUE(lastLine(window->ChatView()).endsWith(QStringLiteral("* #chat sets mode -o op for #chat")));

    // The event names the nick as the line gives it.
    scripts->events.clear();
    mode(QStringLiteral("+h PLAIN"));
    EXPECT_TRUE(user("plain")->HalfOpped);
    EXPECT_EQ(scripts->events.first(), QStringLiteral("ONHALFOP(true|PLAIN|pi@plain.host|op|o@op.host|#chat|2)"));

    scripts->events.clear();
    // One nick gets two ranks, each with its own parameter. That makes two rank events plus
    // ONMODE, in letter order, so index 1 is the one for a.
    mode(QStringLiteral("+qa owner owner"));
    EXPECT_TRUE(user("owner")->owner);
    EXPECT_TRUE(user("owner")->Admin);
    EXPECT_EQ(scripts->events.size(), 3);
    EXPECT_TRUE(scripts->events[1].startsWith(QStringLiteral("ONADMIN(true|owner|")));
}

// The cases share one window and build on each other: a row's expected values include what earlier
// rows left behind. Inserting or moving a row changes the rows after it.
TEST_F(ModeFixture, ChannelFlagsKeyLimitAndBans)
{
    struct Case {
        const char *mode;
        // The limit is part of this string and the key is not: with key2 and 25 set it reads
        // "+klmnt 25".
        const char *modeString; // the window's ModeString (table order) afterwards
        const char *key;
        int limit;
    };
    // "+l many" is no number, so 25 stays. When one line both sets and removes the key, the set
    // wins in either order: "-k+k key2 key3" ends with key3 and "+k-k key4 key4" with key4. In
    // "-mk *" the key goes although the parameter is not the key. "+l" without a number changes
    // nothing.
    const Case cases[] = {
        {"+nt", "+nt", "", 0},
        {"+k secret", "+knt", "secret", 0},
        {"-k+o secret plain", "+nt", "", 0},
        {"+mk key2", "+kmnt", "key2", 0},
        {"+l 25", "+klmnt 25", "key2", 25},
        {"+l many", "+klmnt 25", "key2", 25},
        {"-l", "+kmnt", "key2", 0},
        {"-k+k key2 key3", "+kmnt", "key3", 0},
        {"+k-k key4 key4", "+kmnt", "key4", 0},
        {"-mk *", "+nt", "", 0},
        {"+b *!*@bad.host", "+nt", "", 0},
        {"+l", "+nt", "", 0},
    };
    for (const Case &c : cases) {
        mode(QString::fromLatin1(c.mode));
        EXPECT_EQ(window->ModeString(), QString::fromLatin1(c.modeString)) << c.mode;
        EXPECT_EQ(window->strKey, QString::fromLatin1(c.key)) << c.mode;
        EXPECT_EQ(window->intLimit, c.limit) << c.mode;
    }
    EXPECT_TRUE(user("plain")->Opped) << "-k takes its own parameter, so the op goes to the nick";
    // The mask is split at the "!": "*!*@bad.host" arrives as "*" and "*@bad.host". Just one of
    // the rows sets a ban.
    EXPECT_EQ(scripts->events.filter(QStringLiteral("ONBAN")),
              QStringList{QStringLiteral("ONBAN(*|*@bad.host|op|op!o@op.host|#chat|2)")});
    EXPECT_EQ(scripts->events.filter(QStringLiteral("ONMODE")).size(), int(std::size(cases)))
        << "every line is shown and raises ONMODE";
    scripts->events.clear();
    // Lifting a ban raises no ban event, so ONMODE is the sole entry.
    mode(QStringLiteral("-b *!*@bad.host"));
    EXPECT_EQ(scripts->events, QStringList{QStringLiteral("ONMODE(#chat|op|-b *!*@bad.host|2)")});
}

TEST_F(ModeFixture, MissingParametersAndStrangersAreTolerated)
{
    // The first o takes plain and the second finds nothing left. One ONOP and one ONMODE show that
    // the missing parameter does not stop the line.
    mode(QStringLiteral("+oo plain"));
    EXPECT_TRUE(user("plain")->Opped);
    EXPECT_EQ(scripts->events.size(), 2) << scripts->events.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(lastLine(window->ChatView()).endsWith(QStringLiteral("sets mode +oo plain for #chat")));

    scripts->events.clear();
    // The line is shown and raises ONMODE, but a rank for a nick outside the member list neither
    // adds a member nor raises a rank event.
    mode(QStringLiteral("+v stranger"));
    EXPECT_FALSE(window->Users().ItemExists(QStringLiteral("stranger")));
    EXPECT_EQ(scripts->events, QStringList{QStringLiteral("ONMODE(#chat|op|+v stranger|2)")});

    scripts->events.clear();
    line(QStringLiteral(":op!o@h MODE #elsewhere +o plain"));
    EXPECT_TRUE(scripts->events.isEmpty()) << "no window: nothing at all";
}

// A line the handler cannot read whole is applied as far as it goes and
// shown, and leaves one error-log line that says where it stopped: the step,
// the table index, the place in the mode word (or in the list being
// applied), the parameter cursor and count; then the channel, the mode text,
// the setter and the parameters. A channel key stays out of the log.
TEST_F(ModeFixture, AFaultyModeLineIsLoggedWithWhereItStopped)
{
    // Makes the folder that will hold the errors.txt read back below.
    QDir().mkpath(folder.file(QStringLiteral("logs")));
    mode(QStringLiteral("+oo plain"));
    // The second kind of fault: the parameters are all there, but the limit is not a number. The
    // key before it is still taken.
    mode(QStringLiteral("+kl secret many"));
    EXPECT_TRUE(user("plain")->Opped);
    EXPECT_EQ(window->strKey, QStringLiteral("secret"));
    EXPECT_TRUE(lastLine(window->ChatView()).endsWith(QStringLiteral("* op sets mode +kl secret many for #chat")));
    EXPECT_EQ(scripts->events.filter(QStringLiteral("ONMODE")).size(), 2);

    const QString log = QString::fromUtf8(folder.read(QStringLiteral("logs/errors.txt")));
    // Each entry ends with CR LF. Skipping empty parts drops the piece after the last one, so the
    // size is the number of entries.
    const QStringList lines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Guards the two index reads below. In the first entry, 3:2:3:1:1 means step 3, rank index 2,
    // the third character of "+oo", and a cursor of 1 with 1 parameter, so none was left.
    ASSERT_EQ(lines.size(), 2) << log.toStdString();
    // ranks (qaohv): o is 2; channel modes b,e,I,k,l,...: l is 4.
    EXPECT_TRUE(lines[0].contains(QStringLiteral(
        ":Module: clsServerHandler:3:2:3:1:1 Function: Server_ChannelMode:#chat:+oo plain:op!o@op.host:plain "
        "Error Number:9 : Subscript out of range: no parameter left for +o")))
        << lines[0].toStdString();
    // Here 5:4:2:2:2 means step 5, mode index 4, the second change in the list being applied, and
    // a cursor of 2 with both parameters used.
    EXPECT_TRUE(lines[1].contains(QStringLiteral(
        ":Module: clsServerHandler:5:4:2:2:2 Function: Server_ChannelMode:#chat:+kl ******** many:op!o@op.host:"
        "******** many Error Number:13 : Type mismatch: the limit many is not a number")))
        << lines[1].toStdString();
    // The key would appear twice, in the mode text and in the parameter list, and has to be masked
    // in both.
    EXPECT_FALSE(log.contains(QStringLiteral("secret"))) << log.toStdString();
}

TEST_F(ModeFixture, StateReplyParametersFollowTheServersTable)
{
    // Puts j beside l in the third group, so it takes a parameter when set. Without this table,
    // 3:5 could be taken for the key.
    line(QStringLiteral(":irc.test 005 Me CHANMODES=beI,k,jl,imnpst :are supported"));
    // j takes the first parameter: the key and the limit get their own.
    line(QStringLiteral(":irc.test 324 Me #chat +jkl 3:5 secret 12"));
    EXPECT_EQ(window->strKey, QStringLiteral("secret"));
    EXPECT_EQ(window->intLimit, 12);
    // Short of the limit's parameter: the key is taken, the limit kept, and
    // the letters after it are set all the same.
    line(QStringLiteral(":irc.test 324 Me #chat +klt other"));
    EXPECT_EQ(window->strKey, QStringLiteral("other"));
    // Still the 12 from the reply before, since this one ended before a number for l.
    EXPECT_EQ(window->intLimit, 12);
    EXPECT_TRUE(window->ModeString().contains(QLatin1Char('t'))) << window->ModeString().toStdString();
    EXPECT_TRUE(lastLine(window->ChatView()).endsWith(QStringLiteral("* Channel Modes are: +klt other")));
}

TEST_F(ModeFixture, ModeLinesGoToTheConsoleWhenSoSet)
{
    // Changes where the line is shown and nothing else in this test. The text is the same one the
    // channel window would get.
    program().Settings.ChannelMode = false;
    mode(QStringLiteral("+m"));
    EXPECT_EQ(console.lines.last(), QStringLiteral("2:7:* op sets mode +m for #chat"));
    EXPECT_EQ(console.level, 4);
}

TEST_F(ModeFixture, StateRepliesSetModesTopicAndTimes)
{
    // The parameters follow the letters: k comes before l, so key goes to k and 30 to l.
    // ModeString puts the letters in table order, while the chat line repeats the reply as
    // received.
    line(QStringLiteral(":irc.test 324 Me #chat +ntkl key 30"));
    EXPECT_EQ(window->ModeString(), QStringLiteral("+klnt 30"));
    EXPECT_EQ(window->strKey, QStringLiteral("key"));
    EXPECT_TRUE(lastLine(window->ChatView()).endsWith(QStringLiteral("* Channel Modes are: +ntkl key 30")));
    // A later reply without k and l drops both flags; the key is kept, the
    // gone limit is not shown any more.
    line(QStringLiteral(":irc.test 324 Me #chat +n"));
    EXPECT_EQ(window->ModeString(), QStringLiteral("+n"));
    EXPECT_EQ(window->intLimit, 0);
    EXPECT_EQ(window->strKey, QStringLiteral("key"));
    // The mode word and the parameters are joined with a blank, which stays at the end when there
    // are no parameters.
    EXPECT_TRUE(lastLine(window->ChatView()).endsWith(QStringLiteral("* Channel Modes are: +n ")));
    const int lines = window->ChatView()->Lines().Count();
    // A lone "+" means that no modes are set, and the handler adds no line for it.
    line(QStringLiteral(":irc.test 324 Me #chat +"));
    EXPECT_EQ(window->ChatView()->Lines().Count(), lines);

    line(QStringLiteral(":irc.test 331 Me #chat :No topic is set"));
    // The window holds a placeholder text when there is no topic. HasTopic tells it apart from a
    // real topic, so code should ask that and not compare the text.
    EXPECT_EQ(window->Topic(), QStringLiteral("<None>"));
    EXPECT_FALSE(window->HasTopic());
    line(QStringLiteral(":irc.test 332 Me #chat :the topic"));
    EXPECT_EQ(window->Topic(), QStringLiteral("the topic"));
    EXPECT_TRUE(window->HasTopic());
    // A time of 0 is still accepted as a time, so the text for it must not come out empty.
    line(QStringLiteral(":irc.test 333 Me #chat setter!u@h 0"));
    EXPECT_EQ(window->TopicSetBy, QStringLiteral("setter!u@h"));
    EXPECT_FALSE(window->TopicSetAt.isEmpty());
    EXPECT_EQ(window->TopicBox()->toolTip(), QStringLiteral("Set by setter!u@h on ") + window->TopicSetAt);
    line(QStringLiteral(":irc.test 329 Me #chat 1700000000"));
    EXPECT_FALSE(window->ChannelCreatedOn.isEmpty());
    EXPECT_TRUE(lastLine(window->ChatView()).endsWith(QStringLiteral("* Channel created on ") + window->ChannelCreatedOn));

    // A live change stores the bare nick as the setter, where the 333 reply above stored the full
    // nick!user@host.
    line(QStringLiteral(":op!o@h TOPIC #chat :new topic"));
    EXPECT_EQ(window->Topic(), QStringLiteral("new topic"));
    EXPECT_EQ(window->TopicSetBy, QStringLiteral("op"));
    EXPECT_TRUE(lastLine(window->ChatView()).endsWith(QStringLiteral("* op sets topic to: 'new topic'")));
    EXPECT_EQ(window->TopicBox()->toolTip(), QStringLiteral("Set by op on ") + window->TopicSetAt);
    // The moment of a live change cannot be known beforehand, so the length of the text is checked
    // instead of its content.
    EXPECT_EQ(window->TopicSetAt.size(), 19) << window->TopicSetAt.toStdString();
}
