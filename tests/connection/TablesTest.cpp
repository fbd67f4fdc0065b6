/*
 * Fills ServerTables with the kinds of text a server announces for user modes, channel types,
 * channel modes and prefixes, and checks what the lookups answer before and after. Each test
 * builds its own table, so no state passes between them. The counts are mostly the index of the
 * last entry and not the number of entries, which is why the loops run up to and including the
 * count. Announcing a table replaces the old one, while some calls that name a single mode letter
 * add it when it is missing.
 */
#include "connection/protocol/ServerTables.h"

#include "core/ErrorLog.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerTables, AbsentTablesAnswerTheirEmptyValues)
{
    ServerTables t;
    // Absent tables do not all answer alike: the server and user mode counts are -1, the channel
    // mode count is 0. Reading a server mode by index throws, while the channel and user mode
    // readers give an empty string.
    EXPECT_EQ(t.ServerModeCount(), -1);
    EXPECT_THROW(t.ServerMode(0), RuntimeError);
    EXPECT_THROW(t.ServerModeOnByIndex(0), RuntimeError);
    EXPECT_FALSE(t.ServerModeOnByChar(QStringLiteral("i")));
    EXPECT_EQ(t.ChannelModeCount(), 0);
    EXPECT_EQ(t.ChannelMode(0), QString());
    EXPECT_FALSE(t.ChannelModeParameter(0));
    EXPECT_EQ(t.UserModeCount(), -1);
    EXPECT_EQ(t.UserModeIndexByChar(QStringLiteral("o")), -1);
    EXPECT_EQ(t.UserMode(0), QString());
    EXPECT_EQ(t.UserModePref(0), QString());
    EXPECT_EQ(t.UserModeImportance(0), 0);
    EXPECT_EQ(t.prefixIndex(QLatin1Char('@')), -1);
}

TEST(ServerTables, ChannelTypesDefaultOnlyOnTheFirstCount)
{
    ServerTables t;
    // Asking by index does not bring in the defaults; the count on the next line does, and # and &
    // are there from then on.
    EXPECT_EQ(t.ChannelTypeIndex(0), QString());
    EXPECT_EQ(t.ChannelTypeCount(), 1);
    EXPECT_EQ(t.ChannelTypeIndex(0), QStringLiteral("#"));
    EXPECT_EQ(t.ChannelTypeIndex(1), QStringLiteral("&"));
    EXPECT_EQ(t.ChannelTypeIndex(2), QString());
    t.setChannelTypes(u"#!+");
    EXPECT_EQ(t.ChannelTypeCount(), 2);
    EXPECT_EQ(t.ChannelTypeIndex(1), QStringLiteral("!"));
    // A server that announces no channel types has none.
    t.setChannelTypes(u"");
    // The -1 shows that the defaults do not return for an empty announcement; they stand in only
    // while nothing has been announced.
    EXPECT_EQ(t.ChannelTypeCount(), -1);
}

TEST(ServerTables, ServerModeOnByCharSetsOrAppends)
{
    ServerTables t;
    t.setServerModeOnByChar(QStringLiteral("x"), true);
    // A count of 0 here means one entry: setting a letter in an absent table creates the table.
    EXPECT_EQ(t.ServerModeCount(), 0);
    EXPECT_TRUE(t.ServerModeOnByChar(QStringLiteral("x")));
    // The announcement replaces the whole table, so x is present again as the fourth letter but
    // its earlier "on" is gone.
    t.setServerUserModes(u"iowx");
    EXPECT_EQ(t.ServerModeCount(), 3);
    EXPECT_FALSE(t.ServerModeOnByChar(QStringLiteral("x")));
    t.setServerModeOnByChar(QStringLiteral("w"), true);
    EXPECT_TRUE(t.ServerModeOnByIndex(2));
    t.setServerModeOnByChar(QStringLiteral("Z"), true);
    EXPECT_EQ(t.ServerMode(4), QStringLiteral("Z"));
    // Case matters, and a longer argument never matches but is stored cut.
    EXPECT_FALSE(t.ServerModeOnByChar(QStringLiteral("W")));
    // "wq" does not match the w at index 2, so a new entry is appended at index 5. Only its first
    // letter is stored, which leaves w in the table twice.
    t.setServerModeOnByChar(QStringLiteral("wq"), true);
    EXPECT_EQ(t.ServerModeCount(), 5);
    EXPECT_EQ(t.ServerMode(5), QStringLiteral("w"));
    EXPECT_THROW(t.ServerMode(6), RuntimeError);
    EXPECT_THROW(t.ServerMode(-1), RuntimeError);
}

TEST(ServerTables, ChannelModeIndexByCharAppendsOnce)
{
    ServerTables t;
    // The lookup itself adds an unknown letter, so n gets index 0 in a table that was empty. The
    // announcement on the next line then replaces that table.
    EXPECT_EQ(t.ChannelModeIndexByChar(QStringLiteral("n")), 0);
    t.setChannelModeGroups(u"beI,k,l,imnpst");
    const int before = t.ChannelModeCount();
    EXPECT_EQ(t.ChannelModeIndexByChar(QStringLiteral("k")), 3);
    EXPECT_EQ(t.ChannelModeIndexByChar(QStringLiteral("z")), before + 1);
    EXPECT_EQ(t.ChannelModeIndexByChar(QStringLiteral("z")), before + 1);
    EXPECT_FALSE(t.ChannelModeParameter(before + 1));
    EXPECT_EQ(t.ChannelModeCount(), before + 1);
}

TEST(ServerTables, ChanmodeGroupsGiveTheParameterRule)
{
    struct Case {
        const char16_t *value;
        const char *withParam;
        const char *withoutParam;
    };
    const Case cases[] = {
        {u"beI,k,l,imnpst", "beIkl", "imnpst"},
        // Fewer groups: the third group (set-only parameter) still takes one.
        {u"b,k,l", "bkl", ""},
        // Groups past the fourth are unknown kinds: no parameter.
        {u"b,k,l,imn,XY", "bkl", "imnXY"},
        {u"IXZbegw,k,FHJLdfjl,ABCDKMNOPQRSTcimnprstuz", "IXZbegwkFHJLdfjl", "ABCDKMNOPQRSTcimnprstuz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.value).toStdString());
        ServerTables t;
        t.setChannelModeGroups(QStringView(c.value));
        QString with, without;
        // Walking the table in index order and sorting each letter by its parameter flag checks
        // the rule and the stored order together.
        for (int i = 0; i <= t.ChannelModeCount(); ++i)
            (t.ChannelModeParameter(i) ? with : without) += t.ChannelMode(i);
        EXPECT_EQ(with, QLatin1String(c.withParam));
        EXPECT_EQ(without, QLatin1String(c.withoutParam));
    }
}

TEST(ServerTables, PrefixForms)
{
    struct Case {
        const char16_t *value;
        const char *letters;
        const char *prefixes;
    };
    // A value without parentheses gives prefixes only, and the letters are filled in from them:
    // "@%+" yields ohv and "~&@%+" yields qaohv.
    const Case cases[] = {
        {u"(ohv)@%+", "ohv", "@%+"},
        {u"(qaohv)~&@%+", "qaohv", "~&@%+"},
        {u"(ov)@+", "ov", "@+"},
        {u"@%+", "ohv", "@%+"},
        {u"~&@%+", "qaohv", "~&@%+"},
        // More letters than prefixes: the rest get a blank.
        {u"(ohv)@%", "ohv", "@% "},
        {u"()", "", ""},
        {u"", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.value).toStdString());
        ServerTables t;
        t.setPrefixes(QStringView(c.value));
        QString letters, prefixes;
        for (int i = 0; i <= t.UserModeCount(); ++i) {
            letters += t.UserMode(i);
            prefixes += t.UserModePref(i);
            // Importance is the index plus one, so the first and highest mode has 1, and the 0 of
            // an absent table never belongs to a real entry.
            EXPECT_EQ(t.UserModeImportance(i), i + 1);
        }
        EXPECT_EQ(letters, QLatin1String(c.letters));
        EXPECT_EQ(prefixes, QLatin1String(c.prefixes));
        // The length is converted to a signed type before 1 is taken off, so the empty cases give
        // -1 and do not wrap to a huge number.
        EXPECT_EQ(t.UserModeCount(), qsizetype(std::strlen(c.letters)) - 1);
    }
}

TEST(ServerTables, UserModeLookups)
{
    ServerTables t;
    t.setPrefixes(u"(qaohv)~&@%+");
    // q and a come first, so o is at 2. For an unknown letter a filled table answers 0, the same
    // as for q, whereas an absent table answers -1; the result alone does not prove that the
    // letter exists.
    EXPECT_EQ(t.UserModeIndexByChar(QStringLiteral("o")), 2);
    // A letter no entry has answers the first entry's place.
    EXPECT_EQ(t.UserModeIndexByChar(QStringLiteral("x")), 0);
    EXPECT_EQ(t.prefixIndex(QLatin1Char('%')), 3);
    EXPECT_EQ(t.prefixIndex(QLatin1Char('!')), -1);
    // The result follows the order of the table and not of the text, so ~ comes before @. H and *
    // are no prefixes and are left out.
    EXPECT_EQ(t.prefixesIn(u"H*@~"), QStringLiteral("~@"));
    t.NewUserMode(QStringLiteral("y"));
    EXPECT_EQ(t.UserModeCount(), 5);
    EXPECT_EQ(t.UserMode(5), QStringLiteral("y"));
    // A mode added by letter alone has an empty prefix, unlike a letter left over in an
    // announcement, which gets a blank.
    EXPECT_EQ(t.UserModePref(5), QString());
}

} // namespace
