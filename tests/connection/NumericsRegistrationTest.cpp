/*
 * Sends the numerics 001 to 005 of a registration and checks the notes shown to the user along
 * with what the connection stored: server name, nick, version, network name and the mode, prefix
 * and channel type tables. Three helpers flatten the tables into short strings so that a whole
 * table is compared at once. Tests that loop over layouts build a new server for each case,
 * because one line's tables stay in place for the next; the others use the fixture's server.
 */
#include "ParseFixture.h"

namespace {

using Registration = ParseFixture;

// Writes each entry as letter, prefix and importance, so "o@1 h%2 v+3" reads as o with @ at
// importance 1, and so on. An entry without a prefix shrinks to "b0".
QString prefixTable(const clsServer &s)
{
    QStringList out;
    // The count is the last valid index, not the number of entries, hence the <=. An empty table
    // has -1 and the loop does not run.
    for (int i = 0; i <= s.UserModeCount(); ++i)
        out << s.UserMode(i) + s.UserModePref(i) + QString::number(s.UserModeImportance(i));
    return out.join(QLatin1Char(' '));
}

// A "+" after a letter means that the mode takes a parameter: "b+k+l+nt" has three that do and two
// that do not.
QString channelModeTable(const clsServer &s)
{
    QString out;
    for (int i = 0; i <= s.ChannelModeCount(); ++i)
        out += s.ChannelMode(i) + (s.ChannelModeParameter(i) ? QStringLiteral("+") : QString());
    return out;
}

QString serverModeTable(const clsServer &s)
{
    QString out;
    for (int i = 0; i <= s.ServerModeCount(); ++i)
        out += s.ServerMode(i);
    return out;
}

// The name is taken from the sender of the 001 line and the nick from its target, not from the
// welcome text. The version in setting 3 is the part of the 002 text after "version".
TEST_F(Registration, WelcomeTakesServerNameAndNick)
{
    EXPECT_EQ(line(":irc.a.net 001 velnick :Welcome to the net velnick!u@h"),
              QStringList{"ServerWelcome(001|Welcome to the net velnick!u@h)"});
    EXPECT_EQ(server.ServerSetting(1), QStringLiteral("irc.a.net"));
    EXPECT_EQ(server.ServerSetting(9), QStringLiteral("velnick"));
    EXPECT_EQ(windows.calls, QStringList{"ServerNameChanged"});

    EXPECT_EQ(line(":irc.a.net 002 velnick :Your host is irc.a.net, running version ngircd-26.1"),
              QStringList{"ServerWelcome(002|Your host is irc.a.net, running version ngircd-26.1)"});
    EXPECT_EQ(server.ServerSetting(3), QStringLiteral("ngircd-26.1"));
    EXPECT_EQ(line(":irc.a.net 003 velnick :This server was created today"),
              QStringList{"ServerWelcome(003|This server was created today)"});
}

// What 004 fills depends on how many fields it has. Without a fifth field the user modes are
// forced to ohv; with one, its letters are stored without prefix and with importance 0. A digit
// among the server modes, or a line ending after the version, forces both the user and the channel
// modes and leaves the server modes empty. The name and version are stored in all four cases.
TEST_F(Registration, ServerInformationLayouts)
{
    struct Case {
        const char *line;
        const char *serverModes;
        const char *channelModes;
        const char *prefixes;
        QStringList notes;
    };
    const Case cases[] = {
        {":srv 004 me srv ver-1 iowx biklmnopstv", "iowx", "biklmnopstv", "o@1 h%2 v+3",
         {"Valid Server Modes: iowx", "Valid Channel Modes: biklmnopstv", "Forced User Modes: ohv"}},
        {":srv 004 me srv ver-1 iowx biklmnopstv bklov", "iowx", "biklmnopstv", "b0 k0 l0 o0 v0",
         {"Valid Server Modes: iowx", "Valid Channel Modes: biklmnopstv", "Valid User Modes: bklov"}},
        // A digit in the user modes: the forced tables, server modes untouched.
        {":srv 004 me srv ver-1 iow2 biklmnopstv bklov", "", "b+l+k+", "o@1 h%2 v+3",
         {"Forced User Modes: ohv", "Forced Channel Modes: blk"}},
        {":srv 004 me srv ver-1", "", "b+l+k+", "o@1 h%2 v+3", {"Forced User Modes: ohv", "Forced Channel Modes: blk"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A new server for each row, since forced tables left by one row would hide what the next
        // one fails to set.
        clsServer s;
        ParseRecorder r(s);
        s.IncomingData(QByteArray(c.line) + "\r\n");
        ASSERT_FALSE(r.events.isEmpty());
        EXPECT_TRUE(r.events[0].startsWith(QLatin1String("ServerWelcome(004|")));
        QStringList notes;
        // Skips the event for the 004 line itself and cuts "ServerWelcome(|" and the closing
        // bracket from the rest, leaving the bare note.
        for (const QString &e : r.events.mid(1))
            notes << e.mid(QStringLiteral("ServerWelcome(|").size()).chopped(1);
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(serverModeTable(s), QLatin1String(c.serverModes));
        EXPECT_EQ(channelModeTable(s), QLatin1String(c.channelModes));
        EXPECT_EQ(prefixTable(s), QLatin1String(c.prefixes).isEmpty() ? QString() : QString::fromLatin1(c.prefixes));
        EXPECT_EQ(s.ServerSetting(1), QStringLiteral("srv"));
        EXPECT_EQ(s.ServerSetting(3), QStringLiteral("ver-1"));
    }
}

// One field fewer than the shortest layout above: the text is still shown and the error logged,
// but not even the forced tables are set, so the count stays at -1.
TEST_F(Registration, ShortServerInformationIsLoggedNotFatal)
{
    EXPECT_EQ(line(":srv 004 me srv"), QStringList{"ServerWelcome(004|srv)"});
    EXPECT_TRUE(errorLog().contains("ParseData:"));
    EXPECT_EQ(server.UserModeCount(), -1);
}

// Notes come in the order of the tokens, with one note per channel type. In CHANMODES the first
// three comma groups take a parameter and the last does not, so beI, k and l are marked and imnpst
// is not. Importance is the position in PREFIX, from 1 for q to 5 for v.
TEST_F(Registration, SupportedFeaturesFillTheTables)
{
    const QStringList events =
        line(":srv 005 me NETWORK=TestNet MAXCHANNELS=20 MAXBANS=50 CHANTYPES=#& MODES=4 "
             "CHANMODES=beI,k,l,imnpst PREFIX=(qaohv)~&@%+ :are supported by this server");
    const QStringList expected = {
        "ServerWelcome(005|NETWORK=TestNet MAXCHANNELS=20 MAXBANS=50 CHANTYPES=#& MODES=4 CHANMODES=beI,k,l,imnpst "
        "PREFIX=(qaohv)~&@%+ :are supported by this server)",
        "ServerWelcome(|The network you are connected to is: TestNet)",
        "ServerWelcome(|Maximum Channels Allowed: 20)",
        "ServerWelcome(|Maximum Bans Per Channel Allowed: 50)",
        "ServerWelcome(|Valid channel prefix: #)",
        "ServerWelcome(|Valid channel prefix: &)",
        "ServerWelcome(|Maximum Modes that can be Set at Once: 4)",
        "ServerWelcome(|Valid Channel Mode(s): b (Param), e (Param), I (Param), k (Param), l (Param), i (No Param), "
        "m (No Param), n (No Param), p (No Param), s (No Param), t (No Param))",
        "ServerWelcome(|Valid User Modes: (qaohv)~&@%+)",
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(server.ServerSetting(2), QStringLiteral("TestNet"));
    EXPECT_TRUE(server.HasNetworkName());
    EXPECT_EQ(server.MaxModes(), 4);
    EXPECT_EQ(prefixTable(server), QStringLiteral("q~1 a&2 o@3 h%4 v+5"));
    EXPECT_EQ(channelModeTable(server), QStringLiteral("b+e+I+k+l+imnpst"));
    // Two types, # and &, so the last index is 1.
    EXPECT_EQ(server.ChannelTypeCount(), 1);
}

// A token must be found first, last, or inside the trailing text, and must not be mistaken for a
// longer one that ends the same way. Where no usable MODES= was given, the maximum stays 0.
TEST_F(Registration, TokensAreFoundWhereverTheyStand)
{
    struct Case {
        const char *line;
        int maxModes;
        const char *prefixes;
        const char *types;
    };
    const Case cases[] = {
        // MODES= as the first token.
        {":srv 005 me MODES=6 PREFIX=(ov)@+ :are supported", 6, "o@1 v+2", ""},
        // PREFIX= and CHANTYPES= as the very last text, no trailing parameter.
        {":srv 005 me MODES=3 CHANTYPES=#! PREFIX=(ohv)@%+", 3, "o@1 h%2 v+3", "#!"},
        // The bare PREFIX form.
        {":srv 005 me PREFIX=@%+ :are supported", 0, "o@1 h%2 v+3", ""},
        // MAXMODES= and CHANMODES= are not MODES=; a MODES= that is not a
        // number is ignored and the tokens after it still count.
        {":srv 005 me MAXMODES=9 MODES=x PREFIX=(ov)@+ :ok", 0, "o@1 v+2", ""},
        // An empty MODES= (no limit) leaves the value alone.
        {":srv 005 me MODES= CHANTYPES=# :ok", 0, "", "#"},
        // Tokens inside the trailing parameter (old servers).
        {":srv 005 me :PREFIX=(ov)@+ CHANTYPES=#", 0, "o@1 v+2", "#"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        clsServer s;
        s.IncomingData(QByteArray(c.line) + "\r\n");
        EXPECT_EQ(s.MaxModes(), c.maxModes);
        EXPECT_EQ(prefixTable(s), QString::fromLatin1(c.prefixes));
        QString types;
        // Only types announced by the server are gathered, so a row without CHANTYPES= compares as
        // empty.
        if (s.Tables().hasChannelTypes())
            for (int i = 0; i <= s.ChannelTypeCount(); ++i)
                types += s.ChannelTypeIndex(i);
        EXPECT_EQ(types, QString::fromLatin1(c.types));
    }
}

// Features may be spread over several 005 lines. The second line here names neither CHANTYPES nor
// CHANMODES, and what the first one stored must survive it.
TEST_F(Registration, TwoFeatureLinesEachFillTheirOwnTables)
{
    line(":srv 005 me CHANTYPES=#+ CHANMODES=b,k,l,nt :are supported");
    line(":srv 005 me PREFIX=(ov)@+ NETWORK=Two :are supported");
    EXPECT_EQ(server.ChannelTypeIndex(1), QStringLiteral("+"));
    EXPECT_EQ(prefixTable(server), QStringLiteral("o@1 v+2"));
    EXPECT_EQ(channelModeTable(server), QStringLiteral("b+k+l+nt"));
    EXPECT_EQ(server.ServerSetting(2), QStringLiteral("Two"));
}

// The raw line is still shown, but the note naming the network is left out, and the connection
// counts as having no network name.
TEST_F(Registration, EmptyNetworkNameIsStoredButNotAnnounced)
{
    EXPECT_EQ(line(":srv 005 me NETWORK= :x"), QStringList{"ServerWelcome(005|NETWORK= :x)"});
    EXPECT_FALSE(server.HasNetworkName());
}

} // namespace
