// The records of the main settings file: defaults, a full file, write-back,
// colour lists, highlights, bad values and key spelling.
#include <QDir>
#include <gtest/gtest.h>

#include "core/IniHelpers.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/Settings.h"
#include "core/SettingsSchema.h"
#include "platform/IniFile.h"
#include "support/TempProgramFolder.h"

namespace {

// Field name, expected text (flags "1"/"0", numbers in decimal).
using FieldRow = std::pair<const char *, QString>;

// Flags become the same "1" and "0" literals that the expected tables use, so one row type can
// hold flags, numbers and text, and a mismatch prints as readable text.
QString b(bool v)
{
    return v ? QStringLiteral("1") : QStringLiteral("0");
}
// Takes a qint64 so that narrower signed fields widen without loss before they are turned into
// text.
QString n(qint64 v)
{
    return QString::number(v);
}

// Flattens the record into rows whose order is a contract: expectFields() compares by position,
// not by looking up the name. A field added here needs a row at the same position in the expected
// tables of both the defaults test and the full-file test, otherwise the size check or the name
// check fails.
QList<FieldRow> fieldsOf(const GlobalSettings &s)
{
    return {
        {"DefaultNickName", s.DefaultNickName}, {"DefaultFullName", s.DefaultFullName},
        {"DefaultQuitMessage", s.DefaultQuitMessage}, {"SaveWindowPosition", b(s.SaveWindowPosition)},
        {"UseTimeStamp", b(s.UseTimeStamp)}, {"TimeStampFormat", s.TimeStampFormat},
        {"ShowPingPong", b(s.ShowPingPong)}, {"QueryForeGround", b(s.QueryForeGround)},
        {"SortNickList", b(s.SortNickList)}, {"Emoticons", b(s.Emoticons)}, {"CTCPIgnore", b(s.CTCPIgnore)},
        {"ConsoleLog", b(s.ConsoleLog)}, {"ChannelLog", b(s.ChannelLog)}, {"QueryLog", b(s.QueryLog)},
        {"DCCChatLog", b(s.DCCChatLog)}, {"CombineLogs", b(s.CombineLogs)}, {"TrimLogs", n(s.TrimLogs)},
        {"ChannelJoin", b(s.ChannelJoin)}, {"ChannelPart", b(s.ChannelPart)}, {"ChannelQuit", b(s.ChannelQuit)},
        {"ChannelMode", b(s.ChannelMode)}, {"WhoisCurrent", b(s.WhoisCurrent)},
        {"NoticeCurrent", b(s.NoticeCurrent)}, {"UserNoticeCurrent", b(s.UserNoticeCurrent)},
        {"CTCPNoticeCurrent", b(s.CTCPNoticeCurrent)}, {"FloodEnable", b(s.FloodEnable)},
        {"FloodLines", n(s.FloodLines)}, {"FloodTime", n(s.FloodTime)}, {"FloodIgnoreTime", n(s.FloodIgnoreTime)},
        {"FloodHosts", b(s.FloodHosts)}, {"AntiFlood", b(s.AntiFlood)}, {"AntiFloodDelay", n(s.AntiFloodDelay)},
        {"NoColorMode", b(s.NoColorMode)}, {"NoUserHost", b(s.NoUserHost)},
        {"PlayConsoleWavFile", b(s.PlayConsoleWavFile)}, {"ConsoleWavFile", s.ConsoleWavFile},
        {"PlayChannelWavFile", b(s.PlayChannelWavFile)}, {"ChannelWavFile", s.ChannelWavFile},
        {"PlayQueryWavFile", b(s.PlayQueryWavFile)}, {"QueryWavFile", s.QueryWavFile},
        {"PlayBuddyWavFile", b(s.PlayBuddyWavFile)}, {"BuddyWavFile", s.BuddyWavFile},
        {"WaitForNextSound", n(s.WaitForNextSound)}, {"EnableHighlite", b(s.EnableHighlite)},
        {"NickHighlite", b(s.NickHighlite)}, {"FlashToolBar", b(s.FlashToolBar)},
        {"FlashTrayIcon", b(s.FlashTrayIcon)}, {"FlashChannelBar", b(s.FlashChannelBar)},
        {"ExtraFonts", b(s.ExtraFonts)}, {"MultiLineEdit", b(s.MultiLineEdit)},
    };
}

// Same scheme as the GlobalSettings overload: name and size alternate for each font, and the two
// expected font tables must follow this order.
QList<FieldRow> fieldsOf(const FontSettings &f)
{
    return {
        {"ConsoleFontName", f.ConsoleFontName}, {"ConsoleFontSize", n(f.ConsoleFontSize)},
        {"ChannelFontName", f.ChannelFontName}, {"ChannelFontSize", n(f.ChannelFontSize)},
        {"QueryFontName", f.QueryFontName}, {"QueryFontSize", n(f.QueryFontSize)},
        {"DccChatFontName", f.DccChatFontName}, {"DccChatFontSize", n(f.DccChatFontSize)},
        {"InputBoxFontName", f.InputBoxFontName}, {"InputBoxFontSize", n(f.InputBoxFontSize)},
        {"ChannelBarFontName", f.ChannelBarFontName}, {"ChannelBarFontSize", n(f.ChannelBarFontSize)},
        {"NickListFontName", f.NickListFontName}, {"NickListFontSize", n(f.NickListFontSize)},
        {"ServerListFontName", f.ServerListFontName}, {"ServerListFontSize", n(f.ServerListFontSize)},
        {"TopicFontName", f.TopicFontName}, {"TopicFontSize", n(f.TopicFontSize)},
    };
}

// Compares two row lists position by position. The names are checked along with the values, so a
// row inserted in only one table shows up as a name mismatch and not just as a puzzling value.
void expectFields(const QList<FieldRow> &actual, const QList<FieldRow> &expected)
{
    // The loop indexes both lists with one counter, so a length mismatch has to stop here. A gtest
    // ASSERT returns only from the function it stands in: the calling test carries on after this
    // failure.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        // EXPECT_STREQ compares the characters. The names are plain char pointers, and two equal
        // literals need not share an address.
        EXPECT_STREQ(actual[i].first, expected[i].first);
        EXPECT_EQ(actual[i].second, expected[i].second) << actual[i].first;
    }
}

// Counts logged errors by their CRLF line ends, so it relies on one line end per entry. The count
// covers everything logged in the folder so far; a test that wants the errors of a single step
// must subtract the count taken before it.
int errorLines(const TempProgramFolder &folder)
{
    return int(folder.read(QStringLiteral("logs/errors.txt")).count("\r\n"));
}

// gtest builds a new fixture object for each test, so files and the error log never carry over
// from one test to the next. The IniFile cache does not belong to the fixture and needs the reset
// in SetUp().
class SettingsTest : public ::testing::Test {
protected:
    // Creates the folder that errorLines() reads the log from and empties the IniFile cache. The
    // cache is reached through a static call and outlives the fixture, so entries from an earlier
    // test could otherwise still be there.
    void SetUp() override
    {
        QDir().mkpath(folder.file(QStringLiteral("logs")));
        IniFile::clearCache();
    }
    // Only builds a path in the test's folder and creates nothing. Tests that never write the file
    // use this to check the missing-file behaviour.
    QString ini(const QString &name = QStringLiteral("velmora.ini")) const { return folder.file(name); }

    TempProgramFolder folder;
};

// The 56 numbers for slots 0-55. Slots 56-58 are not part of the list; they come from the keys
// ChanAdmin, ChanOwner and ChanSop. The comma ending the first piece matters: without it the two
// literals would join as "00" and the list would have 55 entries.
const QString kDefaultColor = QStringLiteral(
    "1,6,21,5,3,7,26,3,3,15,15,5,4,15,21,2,28,4,10,22,3,2,10,3,1,28,7,12,12,4,12,10,13,9,20,15,22,1,1,1,1,0,0,0,0,0,"
    "0,0,0,0,0,0,15,15,0,0");

} // namespace

// No settings file is written here, so each value below is the one the loader falls back to when
// its key is absent.
TEST_F(SettingsTest, MissingFileGivesTheDefaultsOfEveryRecord)
{
    // Logging is switched on by the last argument, so that the final check of this test can show
    // that an absent file or key does not count as an error.
    const GlobalSettings s = LoadGlobalSettings(ini(), QStringLiteral("/snd/mail.wav"), true);
    // The four sound file fields all end up with this path, because their default is "?", which
    // the loader replaces with the mail sound passed in.
    const QString beep = QStringLiteral("/snd/mail.wav");
    expectFields(fieldsOf(s),
                 {
                     {"DefaultNickName", "VelGuest"}, {"DefaultFullName", "Velmora5 User"},
                     {"DefaultQuitMessage", "$randquit"}, {"SaveWindowPosition", "1"}, {"UseTimeStamp", "1"},
                     {"TimeStampFormat", "[hh:nn]"}, {"ShowPingPong", "0"}, {"QueryForeGround", "0"},
                     {"SortNickList", "1"}, {"Emoticons", "1"}, {"CTCPIgnore", "0"}, {"ConsoleLog", "1"},
                     {"ChannelLog", "1"}, {"QueryLog", "1"}, {"DCCChatLog", "1"}, {"CombineLogs", "0"},
                     {"TrimLogs", "0"}, {"ChannelJoin", "1"}, {"ChannelPart", "1"}, {"ChannelQuit", "1"},
                     {"ChannelMode", "1"}, {"WhoisCurrent", "1"}, {"NoticeCurrent", "1"},
                     {"UserNoticeCurrent", "1"}, {"CTCPNoticeCurrent", "1"}, {"FloodEnable", "0"},
                     {"FloodLines", "10"}, {"FloodTime", "6"}, {"FloodIgnoreTime", "600"}, {"FloodHosts", "0"},
                     {"AntiFlood", "0"}, {"AntiFloodDelay", "3"}, {"NoColorMode", "0"}, {"NoUserHost", "0"},
                     {"PlayConsoleWavFile", "0"}, {"ConsoleWavFile", beep}, {"PlayChannelWavFile", "0"},
                     {"ChannelWavFile", beep}, {"PlayQueryWavFile", "0"}, {"QueryWavFile", beep},
                     {"PlayBuddyWavFile", "0"}, {"BuddyWavFile", beep}, {"WaitForNextSound", "10"},
                     {"EnableHighlite", "0"}, {"NickHighlite", "1"}, {"FlashToolBar", "1"}, {"FlashTrayIcon", "0"},
                     {"FlashChannelBar", "0"}, {"ExtraFonts", "0"}, {"MultiLineEdit", "0"},
                 });

    const QString arial = QStringLiteral("Arial");
    // The channel bar is the one exception among the font sizes: it defaults to 9, the other eight
    // to 8.
    expectFields(fieldsOf(LoadFonts(ini(), true)),
                 {
                     {"ConsoleFontName", arial}, {"ConsoleFontSize", "8"}, {"ChannelFontName", arial},
                     {"ChannelFontSize", "8"}, {"QueryFontName", arial}, {"QueryFontSize", "8"},
                     {"DccChatFontName", arial}, {"DccChatFontSize", "8"}, {"InputBoxFontName", arial},
                     {"InputBoxFontSize", "8"}, {"ChannelBarFontName", arial}, {"ChannelBarFontSize", "9"},
                     {"NickListFontName", arial}, {"NickListFontSize", "8"}, {"ServerListFontName", arial},
                     {"ServerListFontSize", "8"}, {"TopicFontName", arial}, {"TopicFontSize", "8"},
                 });

    const ColorSlotArray colors = LoadColorSlots(ini(), true);
    const QStringList expected = kDefaultColor.split(QLatin1Char(','));
    // Stops at 56 because the Color list covers only slots 0-55; reading expected[56] would run
    // past the end of the split list.
    for (int i = 0; i < 56; ++i)
        EXPECT_EQ(colors[i], expected[i].toShort()) << "slot " << i;
    // These three slots have keys of their own, and each falls back to 12 when its key is missing.
    EXPECT_EQ(colors[56], 12);
    EXPECT_EQ(colors[57], 12);
    EXPECT_EQ(colors[58], 12);

    // Both lists are stored as numbered keys starting at n1, so without a file they come back
    // empty.
    EXPECT_TRUE(LoadHighlights(ini()).isEmpty());
    EXPECT_TRUE(LoadFloodExcludes(ini()).isEmpty());
    // The settings, font and colour loaders ran with logging on above and still wrote nothing: a
    // missing key silently takes its default, only a bad value is reported.
    EXPECT_EQ(errorLines(folder), 0);
}

// Separates three cases that are easy to mix up: "?" means the mail sound, an empty value means no
// sound and stays empty, and a missing key counts as "?".
TEST_F(SettingsTest, MailBeepStandsInForQuestionMarkOnly)
{
    folder.write(QStringLiteral("velmora.ini"), "[Sound]\nConsoleWavFile=?\nChannelWavFile=\nQueryWavFile=/a/q.wav\n");
    const GlobalSettings withBeep = LoadGlobalSettings(ini(), QStringLiteral("/snd/mail.wav"));
    EXPECT_EQ(withBeep.ConsoleWavFile, "/snd/mail.wav");
    EXPECT_EQ(withBeep.ChannelWavFile, "");
    EXPECT_EQ(withBeep.QueryWavFile, "/a/q.wav");
    EXPECT_EQ(withBeep.BuddyWavFile, "/snd/mail.wav"); // missing key: default "?"
    // With no mail sound to put in, "?" turns into an empty path. The question mark itself must
    // not reach the field, or it would be taken for a file name.
    const GlobalSettings noBeep = LoadGlobalSettings(ini(), QString());
    EXPECT_EQ(noBeep.ConsoleWavFile, "");
    EXPECT_EQ(noBeep.BuddyWavFile, "");
}

// Each value in the file differs from its default, so a key the loader skips or looks up in the
// wrong section shows as a mismatch. The loaded records are then saved to a second file and read
// again, which checks the savers against the same expected tables.
TEST_F(SettingsTest, FileWithEveryKeySetLoadsAndWritesBack)
{
    // The lower-case queryforeground and the upper-case [TEXTHIGHLITE] are deliberate: section and
    // key names must be found whatever their case. In the Color line three numbers replace three,
    // so slots 0-2 become 9, 8, 7 while the list keeps its 56 entries and the later slots stay in
    // place.
    folder.write(QStringLiteral("velmora.ini"),
                 "[Main Settings]\n"
                 "DefaultNickName=nick1\nDefaultFullName=Full Name\nDefaultQuitMessage=bye now\n"
                 "SaveWindowPosition=0\nUseTimeStamp=0\nTimeStampFormat=<hh:nn:ss>\nShowPingPong=1\n"
                 "queryforeground=1\nSortNickList=0\nEmoticons=0\nCTCPIgnore=1\nNoColorMode=1\nNoUserHost=1\n"
                 "FlashToolBar=0\nFlashTrayIcon=1\nFlashChannelBar=1\n"
                 "Color=" + kDefaultColor.toLatin1().replace("1,6,21", "9,8,7") + "\n"
                 "ChanAdmin=4\nChanOwner=5\nChanSop=6\n"
                 "[Log Settings]\nConsoleLog=0\nChannelLog=0\nQueryLog=0\nDCCChatLog=0\nCombineLogs=1\nTrimLogs=500\n"
                 "[Event Settings]\nChannelJoin=0\nChannelPart=0\nChannelQuit=0\nChannelMode=0\nWhoisCurrent=0\n"
                 "NoticeCurrent=0\nUserNoticeCurrent=0\nCTCPNoticeCurrent=0\n"
                 "[Flood Protection]\nFloodEnable=1\nFloodLines=20\nFloodTime=7\nFloodIgnoreTime=900\nFloodHosts=1\n"
                 "AntiFlood=1\nAntiFloodDelay=5\n"
                 "[Sound]\nPlayConsoleWavFile=1\nConsoleWavFile=/s/c.wav\nPlayChannelWavFile=1\nChannelWavFile=/s/ch.wav\n"
                 "PlayQueryWavFile=1\nQueryWavFile=/s/q.wav\nPlayBuddyWavFile=1\nBuddyWavFile=/s/b.wav\n"
                 "WaitForNextSound=30\n"
                 "[TEXTHIGHLITE]\nEnableHighlite=1\nNickHighlite=0\nn1=hello,4,1,/s/h.wav\nn2=bye,7,0,\n"
                 "[FloodExcludeList]\nn1=friend\nn2=*.trusted.org\n"
                 "[View Settings]\nExtraFonts=1\nMultiLineEdit=1\n"
                 "[Fonts]\nConsoleFontName=Mono A\nConsoleFontSize=10\nChannelFontName=Mono B\nChannelFontSize=11\n"
                 "QueryFontName=Mono C\nQueryFontSize=12\nDccChatFontName=Mono D\nDccChatFontSize=13\n"
                 "InputBoxFontName=Mono E\nInputBoxFontSize=14\nChannelBarFontName=Mono F\nChannelBarFontSize=15\n"
                 "NickListFontName=Mono G\nNickListFontSize=16\nServerListFontName=Mono H\nServerListFontSize=17\n"
                 "TopicFontName=Mono I\nTopicFontSize=18\n");

    // The file gives all four sound paths, none of them "?", so the mail sound must not appear
    // anywhere. If "unused" turns up in a field, the substitution reached too far.
    const GlobalSettings s = LoadGlobalSettings(ini(), QStringLiteral("unused"), true);
    // Used twice, for this file and for the copy saved from it, so loading and saving are held to
    // one table.
    const QList<FieldRow> expected{
        {"DefaultNickName", "nick1"}, {"DefaultFullName", "Full Name"}, {"DefaultQuitMessage", "bye now"},
        {"SaveWindowPosition", "0"}, {"UseTimeStamp", "0"}, {"TimeStampFormat", "<hh:nn:ss>"},
        {"ShowPingPong", "1"}, {"QueryForeGround", "1"}, {"SortNickList", "0"}, {"Emoticons", "0"},
        {"CTCPIgnore", "1"}, {"ConsoleLog", "0"}, {"ChannelLog", "0"}, {"QueryLog", "0"}, {"DCCChatLog", "0"},
        {"CombineLogs", "1"}, {"TrimLogs", "500"}, {"ChannelJoin", "0"}, {"ChannelPart", "0"},
        {"ChannelQuit", "0"}, {"ChannelMode", "0"}, {"WhoisCurrent", "0"}, {"NoticeCurrent", "0"},
        {"UserNoticeCurrent", "0"}, {"CTCPNoticeCurrent", "0"}, {"FloodEnable", "1"}, {"FloodLines", "20"},
        {"FloodTime", "7"}, {"FloodIgnoreTime", "900"}, {"FloodHosts", "1"}, {"AntiFlood", "1"},
        {"AntiFloodDelay", "5"}, {"NoColorMode", "1"}, {"NoUserHost", "1"}, {"PlayConsoleWavFile", "1"},
        {"ConsoleWavFile", "/s/c.wav"}, {"PlayChannelWavFile", "1"}, {"ChannelWavFile", "/s/ch.wav"},
        {"PlayQueryWavFile", "1"}, {"QueryWavFile", "/s/q.wav"}, {"PlayBuddyWavFile", "1"},
        {"BuddyWavFile", "/s/b.wav"}, {"WaitForNextSound", "30"}, {"EnableHighlite", "1"}, {"NickHighlite", "0"},
        {"FlashToolBar", "0"}, {"FlashTrayIcon", "1"}, {"FlashChannelBar", "1"}, {"ExtraFonts", "1"},
        {"MultiLineEdit", "1"},
    };
    expectFields(fieldsOf(s), expected);

    const FontSettings f = LoadFonts(ini(), true);
    const QList<FieldRow> expectedFonts{
        {"ConsoleFontName", "Mono A"}, {"ConsoleFontSize", "10"}, {"ChannelFontName", "Mono B"},
        {"ChannelFontSize", "11"}, {"QueryFontName", "Mono C"}, {"QueryFontSize", "12"},
        {"DccChatFontName", "Mono D"}, {"DccChatFontSize", "13"}, {"InputBoxFontName", "Mono E"},
        {"InputBoxFontSize", "14"}, {"ChannelBarFontName", "Mono F"}, {"ChannelBarFontSize", "15"},
        {"NickListFontName", "Mono G"}, {"NickListFontSize", "16"}, {"ServerListFontName", "Mono H"},
        {"ServerListFontSize", "17"}, {"TopicFontName", "Mono I"}, {"TopicFontSize", "18"},
    };
    expectFields(fieldsOf(f), expectedFonts);

    const ColorSlotArray colors = LoadColorSlots(ini(), true);
    EXPECT_EQ(colors[0], 9);
    EXPECT_EQ(colors[1], 8);
    EXPECT_EQ(colors[2], 7);
    // Slot 52 is one of the few late slots with a value other than 0, so it would reveal a list
    // that shifted or was cut short after the replaced numbers.
    EXPECT_EQ(colors[52], 15);
    EXPECT_EQ(colors[56], 4);
    EXPECT_EQ(colors[57], 5);
    EXPECT_EQ(colors[58], 6);

    // The entry n2=bye,7,0, ends in a comma, so its fourth part is present but empty. That gives
    // no sound file and, as the error count below shows, no error either.
    const QList<TextHighlight> highlights = LoadHighlights(ini(), true);
    ASSERT_EQ(highlights.size(), 2);
    EXPECT_EQ(highlights[0].Text, "hello");
    EXPECT_EQ(highlights[0].Color, 4);
    EXPECT_TRUE(highlights[0].Flash);
    EXPECT_EQ(highlights[0].WavFile, "/s/h.wav");
    EXPECT_EQ(highlights[1].Text, "bye");
    EXPECT_FALSE(highlights[1].Flash);
    EXPECT_EQ(highlights[1].WavFile, "");
    EXPECT_EQ(LoadFloodExcludes(ini()), QStringList({"friend", "*.trusted.org"}));
    // Covers the settings, font, colour and highlight loads above, which all ran with logging on:
    // a complete and valid file must not log anything.
    EXPECT_EQ(errorLines(folder), 0);

    // Written back into a fresh file, everything reads the same.
    const QString copy = ini(QStringLiteral("copy.ini"));
    // The savers are asserted, not merely expected, because the comparisons that follow make no
    // sense if one of the writes failed.
    ASSERT_TRUE(SaveGlobalSettings(copy, s));
    ASSERT_TRUE(SaveFonts(copy, f));
    ASSERT_TRUE(SaveColorSlots(copy, colors));
    // The two flags are passed along with the list because SaveHighlights() writes them into the
    // same TextHighlite section as the numbered entries.
    ASSERT_TRUE(SaveHighlights(copy, highlights, s.EnableHighlite, s.NickHighlite));
    ASSERT_TRUE(SaveFloodExcludes(copy, LoadFloodExcludes(ini())));
    // The cache is not cleared between saving and loading, so a load has to see what was just
    // saved through the savers.
    expectFields(fieldsOf(LoadGlobalSettings(copy, QStringLiteral("unused"))), expected);
    expectFields(fieldsOf(LoadFonts(copy)), expectedFonts);
    EXPECT_EQ(LoadColorSlots(copy), colors);
    EXPECT_EQ(LoadHighlights(copy).size(), 2);
    EXPECT_EQ(LoadFloodExcludes(copy), QStringList({"friend", "*.trusted.org"}));

    const QByteArray written = folder.read(QStringLiteral("copy.ini"));
    // The saver uses the schema's spelling, which is neither the field name QueryForeGround nor
    // the lower-case form in the source file.
    EXPECT_TRUE(written.contains("QueryForeground=1"));
    EXPECT_TRUE(written.contains("UseTimeStamp=0"));
    // Flags are read from "True" as well, but they must be written as 1 or 0.
    EXPECT_FALSE(written.contains("True"));
    const QString color = ReadINI(copy, QStringLiteral("Main Settings"), QStringLiteral("Color"));
    // The array has slots up to 58, yet only 0-55 go into the Color key. The nick slots 56-58
    // still survived the comparison above, so they are saved outside this list.
    EXPECT_EQ(color.split(QLatin1Char(',')).size(), 56);
}

// Checks how a Color value of the wrong length or with a bad entry is spread over the slots, and
// how many error lines it causes.
TEST_F(SettingsTest, ColorLists)
{
    // Only the slots that tell something are listed in expect. The errors member is the number of
    // lines this one load adds to the log, not the total.
    struct Case {
        const char *name;
        QByteArray list;
        std::vector<std::pair<int, int>> expect; // slot, expected value
        int errors;
    };
    // Has 31 + 29 = 60 entries, counting up to 31 and then starting again at 1. Slot 30 therefore
    // gets 31, slot 31 gets 1 and slot 55 gets 25. The entries at 56-58 would be 26, 27 and 28, so
    // a 12 in those slots proves they were not taken from the list.
    const QByteArray sixty = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
                             "31,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29";
    // In the short list slot 3 must be 0 and not its default 5: a list that is present replaces
    // the defaults as a whole. Only an entirely empty value brings the default list back, and that
    // is logged once. Of the sixty entries just the last one, at index 59, lies past slot 58.
    const std::vector<Case> cases{
        {"short list leaves the rest at 0", "5,6,7", {{0, 5}, {2, 7}, {3, 0}, {55, 0}, {56, 12}}, 0},
        {"long list: 56-58 are the nick keys, past 58 is logged",
         sixty,
         {{0, 1}, {30, 31}, {55, 25}, {56, 12}, {57, 12}, {58, 12}},
         1},
        {"thousands of entries: one line for all", sixty + QByteArray(",1").repeated(5000),
         {{0, 1}, {55, 25}, {56, 12}}, 1},
        {"entry that is not a number leaves its slot at 0", "5,x,7", {{0, 5}, {1, 0}, {2, 7}}, 1},
        {"empty list is the default list, not all white", "", {{0, 1}, {2, 21}, {41, 0}, {52, 15}, {56, 12}}, 1},
    };
    int file = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, c0.ini to c4.ini, so a case is never answered from the
        // cached content of the one before.
        const QString name = QStringLiteral("c%1.ini").arg(file++);
        folder.write(name, "[Main Settings]\nColor=" + c.list + "\n");
        // The log keeps growing over the cases, so the count before the load is subtracted
        // afterwards.
        const int before = errorLines(folder);
        const ColorSlotArray colors = LoadColorSlots(ini(name), true);
        for (const auto &[slot, value] : c.expect)
            EXPECT_EQ(colors[slot], value) << "slot " << slot;
        EXPECT_EQ(errorLines(folder) - before, c.errors);
    }
}

// Covers the text form of a highlight, "text,colour,flash,sound file", first by parsing single
// values and then by saving and loading a list.
TEST_F(SettingsTest, HighlightValues)
{
    struct Case {
        QString value;
        TextHighlight expected;
    };
    // The value is cut at the first three unescaped commas and the remainder is the sound file,
    // whatever it contains. In "a,b,4,1,x.wav" the text is "a", the colour "b" does not convert
    // and gives 0, the flash part "4" counts as on, and "1,x.wav" is left as the sound file. With
    // U+E000 before the first comma, that comma belongs to the text and the later parts fall into
    // place again.
    const std::vector<Case> cases{
        {"word,4,1,ding.wav", {"word", 4, true, "ding.wav"}},
        {"word,4,True,", {"word", 4, true, ""}},
        // An old value whose text held a comma: split there, the fields shift.
        {"a,b,4,1,x.wav", {"a", 0, true, "1,x.wav"}},
        // A comma in the text is escaped; quotes are plain characters.
        {QStringLiteral("a\uE000,b,4,1,x.wav"), {"a,b", 4, true, "x.wav"}},
        {QStringLiteral("say \"hi\"\uE000, you,2,0,"), {"say \"hi\", you", 2, false, ""}},
        {"only", {"only", 0, false, ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const TextHighlight h = ParseHighlight(c.value);
        EXPECT_EQ(h.Text, c.expected.Text);
        EXPECT_EQ(h.Color, c.expected.Color);
        EXPECT_EQ(h.Flash, c.expected.Flash);
        EXPECT_EQ(h.WavFile, c.expected.WavFile);
    }

    // A comma inside the text or the sound file survives a save and a load.
    const QList<TextHighlight> list{{"hi, there", 4, true, "/s/a,b.wav"},
                                    {"\"quoted\"", 5, false, ""},
                                    {"plain", 6, true, "p.wav"}};
    // The flags true and false are chosen to be the opposite of the fallbacks in the two flag
    // reads below, so a flag that was never written cannot pass by accident.
    ASSERT_TRUE(SaveHighlights(ini(), list, true, false));
    const QList<TextHighlight> back = LoadHighlights(ini());
    // Must stop the test on a mismatch, since the loop indexes both lists.
    ASSERT_EQ(back.size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        EXPECT_EQ(back[i].Text, list[i].Text);
        EXPECT_EQ(back[i].Color, list[i].Color);
        EXPECT_EQ(back[i].Flash, list[i].Flash);
        EXPECT_EQ(back[i].WavFile, list[i].WavFile);
    }
    EXPECT_TRUE(ReadINIFlag(ini(), QStringLiteral("TextHighlite"), QStringLiteral("EnableHighlite"), false));
    EXPECT_FALSE(ReadINIFlag(ini(), QStringLiteral("TextHighlite"), QStringLiteral("NickHighlite"), true));
    // Plain values keep the old format that older files and tools read.
    EXPECT_EQ(ReadINI(ini(), QStringLiteral("TextHighlite"), QStringLiteral("n3")), "plain,6,1,p.wav");
}

// An incomplete entry is kept with empty or zero parts and is not dropped. The numbering has to be
// unbroken, because loading ends at the first number that is absent, so n4 is never reached here.
TEST_F(SettingsTest, HighlightWithMissingPartsLogsEachAndStaysInTheList)
{
    folder.write(QStringLiteral("velmora.ini"), "[TextHighlite]\nn1=lonely\nn2=pair,3\nn4=skipped,1,1,\n");
    const QList<TextHighlight> list = LoadHighlights(ini(), true);
    ASSERT_EQ(list.size(), 2); // stops at the missing n3
    EXPECT_EQ(list[0].Text, "lonely");
    EXPECT_EQ(list[1].Color, 3);
    // The entry "lonely" lacks colour, flash and sound file, which makes three lines; "pair,3"
    // lacks flash and sound file, which makes two. The unreached n4 and the gap at n3 add none.
    EXPECT_EQ(errorLines(folder), 3 + 2);
}

// A key that is present with an unusable value is treated differently from a missing key: the
// field becomes 0 or false and not its default. Font sizes are the exception and fall back to a
// usable size.
TEST_F(SettingsTest, ValuesThatDoNotConvertLeaveTheFieldUnsetButFontsDrawable)
{
    folder.write(QStringLiteral("velmora.ini"),
                 "[Main Settings]\nUseTimeStamp=maybe\nSortNickList=True\nShowPingPong=TRUE\nChanSop=op\n"
                 "[Flood Protection]\nFloodLines=lots\nFloodIgnoreTime=99999\n"
                 "[Log Settings]\nTrimLogs=12abc\n"
                 "[Fonts]\nConsoleFontSize=big\nChannelFontSize=0\nQueryFontSize=-3\nTopicFontName=\n");
    const GlobalSettings s = LoadGlobalSettings(ini(), QString(), true);
    EXPECT_FALSE(s.UseTimeStamp);  // False, not the default 1
    EXPECT_TRUE(s.SortNickList);   // "True" by hand
    EXPECT_TRUE(s.ShowPingPong);   // any case
    EXPECT_EQ(s.FloodLines, 0);    // not the default 10
    EXPECT_EQ(s.FloodIgnoreTime, 0); // beyond a 16-bit number
    // The whole value has to be a number. The leading 12 of "12abc" is not taken.
    EXPECT_EQ(s.TrimLogs, 0);
    EXPECT_EQ(LoadColorSlots(ini(), true)[58], 0); // not the default 12
    const FontSettings f = LoadFonts(ini(), true);
    // Text that is no number, zero and a negative size all end at 8. Leaving 0 in the field, as
    // for the other numbers, would give a font that cannot be drawn.
    EXPECT_EQ(f.ConsoleFontSize, 8);
    EXPECT_EQ(f.ChannelFontSize, 8);
    EXPECT_EQ(f.QueryFontSize, 8);
    EXPECT_EQ(f.TopicFontName, ""); // present but empty
    // One line per bad value, naming the loader step.
    const QByteArray log = folder.read(QStringLiteral("logs/errors.txt"));
    // Four lines come from the settings (UseTimeStamp, FloodLines, FloodIgnoreTime, TrimLogs), one
    // from ChanSop and three from the font sizes. The empty TopicFontName is a valid value and is
    // not counted.
    EXPECT_EQ(errorLines(folder), 8);
    EXPECT_TRUE(log.contains("Function: Main:1290"));
    EXPECT_TRUE(log.contains("Function: Main:930"));
    EXPECT_TRUE(log.contains("Function: Main:2020"));
    // Without logging nothing is written.
    LoadGlobalSettings(ini(), QString(), false);
    // The same bad values were read again with logging off, so the count must not have moved.
    EXPECT_EQ(errorLines(folder), 8);
}

// Sections and keys are looked up without regard to case, so two schema entries that differ only
// in case would name one and the same line of the file, and writing one would change the other.
TEST_F(SettingsTest, NoTwoKeysOfOneSectionDifferOnlyInCase)
{
    QHash<QString, const IniKey *> seen;
    for (const IniKey *key : Ini::AllKeys()) {
        // Builds the form under which two entries collide: section and key in lower case, joined
        // by a slash so that the same key name in two sections stays distinct.
        const QString id = key->Section().toLower() + QLatin1Char('/') + key->Key().toLower();
        // An EXPECT lets the loop go on, so a single run reports all colliding entries.
        EXPECT_FALSE(seen.contains(id)) << key->section << "/" << key->key;
        seen.insert(id, key);
    }
}

// The file uses spellings other than the schema's for a section and for several keys. Reads must
// still find them, and a write must reuse the existing entry.
TEST_F(SettingsTest, SpellingsThatDifferInCaseReadTheSameKey)
{
    folder.write(QStringLiteral("velmora.ini"),
                 "[view settings]\nHideNicklistHeader=1\nToolbarSmallIcons=-1\n"
                 "[DCC Options]\nDccSendAutoClose=1\n"
                 "[PopupMenus]\nNicklist=my-nicks.ini\n");
    EXPECT_TRUE(ReadFlagKey(ini(), Ini::View::HideNicklistHeader));
    EXPECT_EQ(ReadInt32Key(ini(), Ini::View::ToolbarSmallIcons), -1);
    EXPECT_TRUE(ReadFlagKey(ini(), Ini::Dcc::DCCSendAutoClose));
    EXPECT_EQ(ReadKey(ini(), Ini::Popup::NickList), "my-nicks.ini");
    // Writing under the schema's spelling replaces the key, it adds no twin.
    ASSERT_TRUE(WriteFlagKey(ini(), Ini::View::HideNicklistHeader, false));
    // The section started with two keys, HideNicklistHeader and ToolbarSmallIcons. A count of
    // three would mean the write had added a second spelling beside the old one.
    EXPECT_EQ(IniFile::keyNames(ini(), QStringLiteral("View Settings")).size(), 2);
    EXPECT_FALSE(ReadFlagKey(ini(), Ini::View::HideNicklistHeader));
}

// Pins section, name and default of schema keys that the records above do not cover. No file is
// written, so ReadKey() has only the default to return.
TEST_F(SettingsTest, OtherKeysOfTheFileReadTheirDefaults)
{
    // The key is held by reference, so a row points at the schema's own entry. Section and name
    // are spelled out again as literals, so that renaming either in the schema fails here instead
    // of quietly losing what users have stored under the old name.
    struct Row {
        const IniKey &key;
        const char *section;
        const char *name;
        QString value;
    };
    // The two DCC folders default to a place below the program folder, so their expected text has
    // to be built at run time. The path is joined without a separator and must therefore end in a
    // slash.
    const QString pf = folder.path();
    const std::vector<Row> rows{
        {Ini::Main::UserProfiles, "Main Settings", "UserProfiles", "0"},
        {Ini::Main::StartupLog, "Main Settings", "StartupLog", "0"},
        {Ini::Main::NoUserHost200, "Main Settings", "NoUserHost200", "1"},
        {Ini::Main::ReconnectSeconds, "Main Settings", "ReconnectSeconds", "30"},
        {Ini::Main::ReconnectTries, "Main Settings", "ReconnectTries", "30"},
        {Ini::Main::ReconnectTimeOut, "Main Settings", "ReconnectTimeOut", "60"},
        {Ini::Main::ChannelCaption, "Main Settings", "ChannelCaption", "$channel [$users] [$modes] {$network}"},
        {Ini::Main::CheckBeforeClose, "Main Settings", "CheckBeforeClose", "1"},
        {Ini::Main::SelectedTheme, "Main Settings", "SelectedTheme", "Default"},
        {Ini::View::ChanBarDock, "View Settings", "ChanBarDock", "1"},
        {Ini::View::NickDockSide, "View Settings", "NickDockSide", "4"},
        {Ini::View::ScriptHighlight, "View Settings", "ScriptHighlight", "1"},
        {Ini::Proxy::ProxyType, "Proxy Settings", "ProxyType", "0"},
        {Ini::Dcc::ReceiveFolder, "DCC Options", "ReceiveFolder", pf + "download/"},
        {Ini::Dcc::SendFolder, "DCC Options", "SendFolder", pf + "download/"},
        {Ini::Dcc::PacketSize, "DCC Options", "PacketSize", "1024"},
        {Ini::Dcc::AutoAcceptFileExists, "DCC Options", "AutoAcceptFileExists", "0"},
        {Ini::Dcc::DCCAutoGetRouterIP, "DCC Options", "DCCAutoGetRouterIP", "1"},
        {Ini::Dcc::DCCPortLo, "DCC Options", "DCCPortLo", "1024"},
        {Ini::Dcc::DCCPortHi, "DCC Options", "DCCPortHi", "5000"},
        {Ini::Dcc::DCCGetTimeout, "DCC Options", "DCCGetTimeout", "120"},
        {Ini::Dcc::DCCIgnoreType, "DCC Options", "DCCIgnoreType", "All"},
        {Ini::Dcc::SessionTimeout, "DCC Options", "SessionTimeout", "60"},
        {Ini::Dcc::WanringTimeout, "DCC Options", "WanringTimeout", "10"},
        {Ini::Away::AwayMessage, "Away Settings", "AwayMessage", "/ame is now away - Reason : $awayreason"},
        {Ini::Away::ReturnMessage, "Away Settings", "ReturnMessage", "/ame is no longer away : Gone for $awaytime"},
        {Ini::Away::MessageAwayPrivate, "Away Settings", "MessageAwayPrivate",
         "I am away at the moment, your message has been logged ( away for $awaytime )"},
        {Ini::Away::AutoAwayTime, "Away Settings", "AutoAwayTime", "30"},
        {Ini::Popup::Console, "PopupMenus", "Console", "pop-console.ini"},
        {Ini::Popup::CommandMenu, "PopupMenus", "CommandMenu", "command-menu.ini"},
        {Ini::Popup::HelpCommands, "PopupMenus", "HelpCommands", "help-commands.ini"},
        {Ini::NickFunctions::kick, "NickFunctions", "kick", "/kick # $nick $$?=\"Enter Kick Reason\""},
        {Ini::NickFunctions::dccchat, "NickFunctions", "dccchat", "/dcc chat $nick"},
        {Ini::Channels::Number, "Channels", "Number", "0"},
        {Ini::Beginner::ShowTips, "Beginner", "ShowTips", "0"},
        {Ini::Main::ReconnectServer, "Main Settings", "ReconnectServer", "0"},
        {Ini::Main::NoQueries, "Main Settings", "NoQueries", "0"},
        {Ini::Main::WindowsStartUp, "Main Settings", "WindowsStartUp", "0"},
        {Ini::Main::BrowserBehaviour, "Main Settings", "BrowserBehaviour", "0"},
        {Ini::Main::CTRLKColorBox, "Main Settings", "CTRLKColorBox", "0"},
        {Ini::Main::ExternalViewer, "Main Settings", "ExternalViewer", "xdg-open"},
        {Ini::Main::CheckNew, "Main Settings", "CheckNew", "0"},
        {Ini::Main::CheckDate, "Main Settings", "CheckDate", ""},
        {Ini::View::HideColorButton, "View Settings", "HideColorButton", "0"},
        {Ini::View::HideEmoticonButton, "View Settings", "HideEmoticonButton", "0"},
        {Ini::View::EmoticonWindowDock, "View Settings", "EmoticonWindowDock", "0"},
        {Ini::View::ColorWindowDock, "View Settings", "ColorWindowDock", "0"},
        {Ini::View::MinTray, "View Settings", "MinTray", "0"},
        {Ini::View::ToolbarSmallIcons, "View Settings", "ToolbarSmallIcons", "0"},
        {Ini::View::ToolBarDock, "View Settings", "ToolBarDock", "1"},
        {Ini::View::HideServerHeader, "View Settings", "HideServerHeader", "0"},
        {Ini::View::HideNicklistHeader, "View Settings", "HideNicklistHeader", "0"},
        {Ini::View::HideChanBar, "View Settings", "HideChanBar", "0"},
        {Ini::View::HideNickList, "View Settings", "HideNickList", "0"},
        {Ini::View::HideServerList, "View Settings", "HideServerList", "0"},
        {Ini::View::HideServerButtons, "View Settings", "HideServerButtons", "0"},
        {Ini::View::HideToolbar, "View Settings", "HideToolbar", "0"},
        {Ini::View::SideNickButton, "View Settings", "SideNickButton", "0"},
        {Ini::View::BottomNickButton, "View Settings", "BottomNickButton", "0"},
        {Ini::Proxy::UseProxy, "Proxy Settings", "UseProxy", "0"},
        {Ini::Proxy::ProxyServer, "Proxy Settings", "ProxyServer", ""},
        {Ini::Proxy::ProxyPort, "Proxy Settings", "ProxyPort", ""},
        {Ini::Proxy::ProxyUserName, "Proxy Settings", "ProxyUserName", ""},
        {Ini::Proxy::ProxyPassword, "Proxy Settings", "ProxyPassword", ""},
        {Ini::Dcc::RememberReceiveFolder, "DCC Options", "RememberReceiveFolder", "0"},
        {Ini::Dcc::RememberSendFolder, "DCC Options", "RememberSendFolder", "0"},
        {Ini::Dcc::AutoAcceptDCCSend, "DCC Options", "AutoAcceptDCCSend", "0"},
        {Ini::Dcc::AutoAcceptDCCChat, "DCC Options", "AutoAcceptDCCChat", "0"},
        {Ini::Dcc::AutoDCCNickFolder, "DCC Options", "AutoDCCNickFolder", "0"},
        {Ini::Dcc::IgnoreDCCFile, "DCC Options", "IgnoreDCCFile", "0"},
        {Ini::Dcc::IgnoreDCCChat, "DCC Options", "IgnoreDCCChat", "0"},
        {Ini::Dcc::DCCSendAutoClose, "DCC Options", "DCCSendAutoClose", "0"},
        {Ini::Dcc::DCCGetAutoClose, "DCC Options", "DCCGetAutoClose", "0"},
        {Ini::Dcc::DCCChatAutoClose, "DCC Options", "DCCChatAutoClose", "0"},
        {Ini::Dcc::DCCUseRouter, "DCC Options", "DCCUseRouter", "0"},
        {Ini::Dcc::DCCRouterIP, "DCC Options", "DCCRouterIP", ""},
        {Ini::Dcc::DCCChatTimeout, "DCC Options", "DCCChatTimeout", "120"},
        {Ini::Dcc::DCCSendTimeout, "DCC Options", "DCCSendTimeout", "120"},
        {Ini::Dcc::DCCIgnoreFileType, "DCC Options", "DCCIgnoreFileType", ""},
        {Ini::Dcc::VirusScanner, "DCC Options", "VirusScanner", ""},
        {Ini::Away::SendAwayMessage, "Away Settings", "SendAwayMessage", "1"},
        {Ini::Away::AwayMessageEnable, "Away Settings", "AwayMessageEnable", "1"},
        {Ini::Away::AutoAway, "Away Settings", "AutoAway", "0"},
        {Ini::Popup::Channel, "PopupMenus", "Channel", "pop-channel.ini"},
        {Ini::Popup::NickList, "PopupMenus", "NickList", "pop-nicklist.ini"},
        {Ini::Popup::Query, "PopupMenus", "Query", "pop-query.ini"},
        {Ini::Popup::Command, "PopupMenus", "Command", "command-menu.ini"},
        {Ini::Popup::HelpCommand, "PopupMenus", "HelpCommand", "help-commands.ini"},
        {Ini::NickFunctions::op, "NickFunctions", "op", "/mode # +o $nick"},
        {Ini::NickFunctions::deop, "NickFunctions", "deop", "/mode # -o $nick"},
        {Ini::NickFunctions::voice, "NickFunctions", "voice", "/mode # +v $nick"},
        {Ini::NickFunctions::devoice, "NickFunctions", "devoice", "/mode # -v $nick"},
        {Ini::NickFunctions::ban, "NickFunctions", "ban", "/ban # $host"},
        {Ini::NickFunctions::whois, "NickFunctions", "whois", "/whois $nick"},
        {Ini::NickFunctions::query, "NickFunctions", "query", "/query $nick"},
        {Ini::NickFunctions::dccsend, "NickFunctions", "dccsend", "/dcc send $nick"},
    };
    // The section must match exactly, while the key name is compared in lower case, as the
    // spelling in the schema may differ from the one in this table. Values are compared as text,
    // so an empty default such as ProxyPort is distinct from "0".
    for (const Row &r : rows) {
        EXPECT_EQ(r.key.Section(), QLatin1String(r.section)) << r.name;
        EXPECT_EQ(r.key.Key().toLower(), QString::fromLatin1(r.name).toLower());
        EXPECT_EQ(ReadKey(ini(), r.key), r.value) << r.name;
    }
}

// A theme has to be usable as a Color value: the right number of entries, each one a palette index
// from 0 to 31. The order of the theme names is fixed as well.
TEST_F(SettingsTest, RestoredColorThemesAreFullPaletteLists)
{
    QStringList names;
    for (const Ini::ColorTheme &theme : Ini::DefaultColorThemes()) {
        names.append(QLatin1String(theme.name));
        const QStringList numbers = QString::fromLatin1(theme.colors).split(QLatin1Char(','));
        EXPECT_EQ(numbers.size(), ColorListLength) << theme.name;
        for (const QString &n : numbers) {
            // The ok flag is needed because toInt() returns 0 on failure, and 0 is a valid palette
            // index that would pass the range check.
            bool ok = false;
            const int v = n.toInt(&ok);
            EXPECT_TRUE(ok && v >= 0 && v < 32) << theme.name << ": " << n.toStdString();
        }
    }
    EXPECT_EQ(names, QStringList({"Dark", "Dark Blue", "Yellow", "Cool"}));
    // The same list shape as the Color key: a theme applies to slots 0-55 only.
    ColorSlotArray themed = DefaultColorSlots();
    ParseColorList(QString::fromLatin1(Ini::DefaultColorThemes()[0].colors), themed);
    // The round trip must give back the very same text, so the lists in the schema have to be
    // written the way ColorListText() writes them, without spaces or leading zeros.
    EXPECT_EQ(ColorListText(themed), QLatin1String(Ini::DefaultColorThemes()[0].colors));
    // Slot 56 keeps the value it had from DefaultColorSlots(), which shows that applying a theme
    // leaves it alone.
    EXPECT_EQ(themed[56], 12);
}

// Guards against a theme edit that makes some text unreadable. Each pair of text slot and
// background slot needs a contrast ratio of at least 3.0 in each built-in theme.
TEST_F(SettingsTest, EveryTextOfABuiltInThemeReadsOnItsBackground)
{
    // Text slots against the background each is drawn on: chat text (and the
    // nick colours inside it) on the console, channel, query and DCC boxes,
    // nicks on the nick list, the input box and the list captions and data.
    std::vector<std::pair<int, int>> pairs;
    // 30 text slots against 4 backgrounds give 120 pairs. With the 4 nick pairs and the 4 single
    // pairs below, that makes 128 checks per theme.
    for (const int text : {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                           15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 33, 36})
        for (const int box : {41, 42, 43, 45})
            pairs.emplace_back(text, box);
    // Slots 24-27 are already in the list above for the chat boxes. They are checked once more
    // here because the nick list has a background slot of its own, 54.
    for (const int nick : {24, 25, 26, 27})
        pairs.emplace_back(nick, 54);
    // These texts each appear on one background only, so they are paired one to one and not
    // crossed with the others.
    pairs.insert(pairs.end(), {{37, 51}, {38, 52}, {39, 53}, {40, 55}});
    for (const Ini::ColorTheme &theme : Ini::DefaultColorThemes()) {
        // Starts again from the defaults for each theme, so nothing is left over from the one
        // before, and the slots a theme does not set still hold valid colours.
        ColorSlotArray colors = DefaultColorSlots();
        ParseColorList(QString::fromLatin1(theme.colors), colors);
        for (const auto &[text, box] : pairs)
            EXPECT_GE(ContrastRatio(PaletteQColor(colors[size_t(text)]), PaletteQColor(colors[size_t(box)])), 3.0)
                << theme.name << ": slot " << text << " on slot " << box;
    }
}

// This switch is compared as a number, unlike the ordinary flags: "01" and " 1 " are on, but
// "True" is off although the flag reader accepts it, and so is 2.
TEST_F(SettingsTest, UserProfilesIsOnForTheNumberOne)
{
    const std::vector<std::pair<QByteArray, bool>> cases{
        {"1", true}, {"01", true}, {" 1 ", true}, {"0", false}, {"True", false}, {"2", false}, {"", false},
    };
    for (const auto &[value, on] : cases) {
        // All cases rewrite one and the same file, so the cache is emptied each time; content
        // parsed for the previous value could otherwise answer for the new one.
        IniFile::clearCache();
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=" + value + "\n");
        EXPECT_EQ(UserProfilesOn(folder.path()), on) << value.constData();
    }
    // With the file gone the key falls back to its default 0, so profiles are off. The cache is
    // emptied after the removal, because it may still hold the last case.
    QFile::remove(ini());
    IniFile::clearCache();
    EXPECT_FALSE(UserProfilesOn(folder.path()));
}

// The name is looked for in the profile's file first and in the main file of the program folder
// second, under HelpCommands as well as HelpCommand. The steps add one source at a time, so each
// result shows which one won.
TEST_F(SettingsTest, HelpCommandsFileReadsBothNamesAndBothFiles)
{
    const QString profile = ini(QStringLiteral("Profiles/p_velmora.ini"));
    // Neither file exists yet, so the schema default is returned.
    EXPECT_EQ(HelpCommandsFile(profile, folder.path()), "help-commands.ini");

    folder.write(QStringLiteral("velmora.ini"), "[PopupMenus]\nHelpCommand=old-help.ini\n");
    // The profile file is still missing, so the main file answers, here through the key
    // HelpCommand.
    EXPECT_EQ(HelpCommandsFile(profile, folder.path()), "old-help.ini");

    folder.write(QStringLiteral("Profiles/p_velmora.ini"), "[PopupMenus]\nHelpCommands=p-help.ini\n");
    // Now both files have an entry and the profile's own one wins.
    EXPECT_EQ(HelpCommandsFile(profile, folder.path()), "p-help.ini");
    // With the main file passed as the profile, the entry of the other profile must not leak in.
    EXPECT_EQ(HelpCommandsFile(ini(), folder.path()), "old-help.ini");
}
