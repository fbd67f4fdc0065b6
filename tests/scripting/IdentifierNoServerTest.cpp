// The connection-free identifiers of the first pass: join word, files of the
// scripts folder, quit phrases, program and system values, the active window,
// time and date, and the user identifiers that call a script function.
#include <QLocale>
#include <QScopeGuard>
#include <QSysInfo>

#include "core/IniHelpers.h"
#include "scripting/IdentifierFixture.h"

namespace {

// A script host whose value hooks answer from a table and record each call.
class ScriptFunctions : public ScriptHost {
public:
    // The tests here look only at value calls, so a plain run is answered with false and is not
    // recorded.
    bool RunScript(bool, const QString &, const ScriptArgs &) override { return false; }
    // Writes the call down as text before it answers. Each argument gets its own brackets and a
    // list's items are joined with a bar, so one list argument of "world" and "wide" gives
    // Hello([world|wide]) and a call without arguments gives Hello().
    QString RunScriptValue(const QString &name, ScriptArgs &args) override
    {
        QString call = name + QLatin1Char('(');
        for (const QVariant &a : args)
            call += QLatin1Char('[') + a.toStringList().join(QLatin1Char('|')) + QLatin1Char(']');
        calls.append(call + QLatin1Char(')'));
        // A set callBack takes precedence over the results table, which lets a test run code in
        // the middle of an evaluation.
        if (callBack)
            return callBack(name);
        // A name that is not in the table yields a null string, so an unknown function looks like
        // one with an empty result.
        return results.value(name);
    }
    QString RunRawHook(const QString &, const QString &, const QString &, const QString &, qint16) override
    {
        return QString();
    }
    // Only names in results count as procedures; setting callBack alone does not make a name known
    // here.
    bool HasProcedure(const QString &name) const override { return results.contains(name); }

    // Function name to result; it serves both RunScriptValue and HasProcedure, and its keys are
    // case-sensitive.
    QHash<QString, QString> results;
    QStringList calls;
    std::function<QString(const QString &)> callBack;
};

// Puts the recording host in place of the program's script host, so the tests can set function
// results and read back the calls the engine made.
class IdentifierNoServer : public IdentifierTest {
protected:
    void SetUp() override
    {
        IdentifierTest::SetUp();
        auto host = std::make_shared<ScriptFunctions>();
        // The shared pointer stored in the program owns the host. This raw pointer gives access to
        // its test-only fields and is valid only while the program keeps that host.
        scripts = host.get();
        program().Scripts = host;
    }
    // Runs the connection-free pass alone, so a text this pass leaves untouched comes back as
    // typed. Tests that need the whole evaluation use eval instead.
    QString first(const QString &text) { return engine->IdentifiersNoServer(text); }
    ScriptFunctions *scripts = nullptr;
};

TEST_F(IdentifierNoServer, JoinWord)
{
    // The join word takes the blanks on both sides with it, also at either end of the text. In
    // "$time $+ ," the time is filled in although "$time," typed as one word is not, so this value
    // is set before the words are joined.
    const std::pair<const char *, const char *> cases[] = {
        {"a $+ b", "ab"},
        {"$+ b", "b"},
        {"a $+", "a"},
        {"a $+ b $+ c", "abc"},
        {"$time $+ ,", "14:07:09,"},
        // A joined "$me," is no whole word any more: it stays, also on a connection.
        {"$me $+ ,", "$me,"},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(eval(QLatin1String(text)), QLatin1String(expected)) << text;
    }
    // The letter that the old join mark was is plain text.
    EXPECT_EQ(eval(QStringLiteral("a \u00ff b")), QStringLiteral("a \u00ff b"));
}

TEST_F(IdentifierNoServer, LinesOfScriptsFolderFiles)
{
    folder.write(QStringLiteral("scripts/phrases.txt"), "one\r\ntwo\r\nthree\r\n");
    // A lone CR and a lone LF each end a line, and the last line counts without a break, which
    // makes three lines.
    folder.write(QStringLiteral("scripts/mixed.txt"), "a\rb\nc");
    // These draws serve the two $read calls that give no line number, in table order: 0.5 * 3 =
    // 1.5 picks index 1, "two", and 0.0 picks the first line, "a".
    randoms = {0.5, 0.0};
    // The brackets make empty results visible: of the two blanks around a word that became empty,
    // one remains. Line numbers start at 1, so 0, a number past the end and a non-number all read
    // as empty.
    const std::pair<const char *, const char *> cases[] = {
        {"$read(phrases.txt,2)", "two"},
        {"$READ(phrases.txt,2)", "two"},
        {"[ $read(phrases.txt,4) ]", "[ ]"},
        {"[ $read(phrases.txt,0) ]", "[ ]"},
        {"[ $read(phrases.txt,x) ]", "[ ]"},
        {"$read(phrases.txt)", "two"},
        {"$read(mixed.txt)", "a"},
        {"$lines(phrases.txt)", "3"},
        {"$LINES(mixed.txt)", "3"},
        {"$lines(missing.txt)", "0"},
        {"[ $lines(phrases.txt,1) ]", "[ ]"},
        {"[ $read(missing.txt) ]", "[ ]"},
        // A name with a blank is two words.
        {"$read(my file.txt)", " file.txt)"},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(first(QLatin1String(text)), QLatin1String(expected)) << text;
    }
}

TEST_F(IdentifierNoServer, FileNamesStayInsideTheScriptsFolder)
{
    // Both files exist, one beside the scripts folder and one in a folder below it. An empty
    // answer therefore comes from the refused name and not from a missing file.
    folder.write(QStringLiteral("secret.txt"), "outside\r\n");
    folder.write(QStringLiteral("scripts/sub/inner.txt"), "inner\r\n");
    // Both kinds of slash are tried, and a subfolder is refused just as the parent folder is: only
    // names directly in the scripts folder are read.
    for (const char *text : {"$read(../secret.txt,1)", "$read(..\\secret.txt,1)", "$read(sub/inner.txt,1)",
                             "$read(..,1)"}) {
        EXPECT_EQ(first(QLatin1String(text)), QString()) << text;
    }
    const QString absolute = QStringLiteral("$read(") + folder.file(QStringLiteral("secret.txt")) + QStringLiteral(",1)");
    EXPECT_EQ(first(absolute), QString());
    // A refused name gives the same answer as a missing file, and that answer differs by
    // identifier: $read is empty, $lines is 0 and $randphrase stays as typed.
    EXPECT_EQ(first(QStringLiteral("$lines(../secret.txt)")), QStringLiteral("0"));
    EXPECT_EQ(first(QStringLiteral("$randphrase(../secret.txt)")), QStringLiteral("$randphrase(../secret.txt)"));
}

TEST_F(IdentifierNoServer, FileLinesAreLiteral)
{
    // The line holds an identifier, a read of its own file and a parameter. Since eval gets
    // "param" as parameter text, a second evaluation of the line would show up as a changed $1.
    folder.write(QStringLiteral("scripts/tricky.txt"), "$me $read(tricky.txt,1) $1\r\n");
    EXPECT_EQ(eval(QStringLiteral("$read(tricky.txt,1)"), QStringLiteral("param")),
              QStringLiteral("$me $read(tricky.txt,1) $1"));
}

TEST_F(IdentifierNoServer, RandomPhrases)
{
    // The default file is not written yet, so the identifier stays in the text.
    EXPECT_EQ(first(QStringLiteral("$randphrase")), QStringLiteral("$randphrase"));
    folder.write(QStringLiteral("scripts/randphrase.txt"), "p1\r\np2\r\n");
    folder.write(QStringLiteral("scripts/mine.txt"), "m1\r\nm2\r\nm3\r\n");
    randoms = {0.6, 0.99};
    EXPECT_EQ(first(QStringLiteral("$randphrase")), QStringLiteral("p2"));
    EXPECT_EQ(first(QStringLiteral("$randphrase(mine.txt)")), QStringLiteral("m3"));
    // No empty.txt was written, so this is the case of a missing file and not of a file without
    // lines.
    EXPECT_EQ(first(QStringLiteral("$randphrase(empty.txt)")), QStringLiteral("$randphrase(empty.txt)"));
}

TEST_F(IdentifierNoServer, QuitPhrasesBuiltInAndFromTheFile)
{
    // Without randquit.txt: the 36 built-in phrases, each as likely.
    QStringList seen;
    for (int i = 0; i < 36; ++i) {
        // Aims at the middle of the i-th of 36 equal slices, away from borders where rounding
        // could pick a neighbour: i = 0 draws about 0.014 and i = 35 about 0.986.
        randoms = {(i + 0.5) / 36.0};
        seen.append(first(QStringLiteral("$randquit")));
    }
    EXPECT_EQ(seen.first(), QStringLiteral("Say What?"));
    EXPECT_TRUE(seen.contains(QStringLiteral("Do fish get thirsty?")));
    EXPECT_TRUE(seen.contains(QStringLiteral("OUCH!!!")));
    // If two slices gave the same phrase, the size would drop below 36. The order stays as it was,
    // which the comparison with the longer list below relies on.
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 36);

    // With four lines in the file: 40 texts, the file's lines last.
    folder.write(QStringLiteral("randquit.txt"), "mine 1\r\nmine 2\r\n\r\nmine 4\r\n");
    // The blank third line of the file counts as a phrase of its own, so index 36 is "mine 1", 37
    // is "mine 2", 38 is empty and 39 is "mine 4".
    QStringList forty;
    for (int i = 0; i < 40; ++i) {
        randoms = {(i + 0.5) / 40.0};
        forty.append(first(QStringLiteral("$randquit")));
    }
    EXPECT_EQ(forty[36], QStringLiteral("mine 1"));
    EXPECT_EQ(forty[38], QString());
    EXPECT_EQ(forty[39], QStringLiteral("mine 4"));
    // The file adds to the built-in phrases without replacing or moving them.
    EXPECT_EQ(forty.mid(0, 36), seen);
}

TEST_F(IdentifierNoServer, ProgramAndSystemValues)
{
    // The last two rows come from one tick count: 5000 ms is also the uptime of 5 seconds.
    const std::pair<const char *, QString> cases[] = {
        {"$velmoraver", QStringLiteral("5.50")},
        {"$version", QStringLiteral("Velmora Version 5.50 Build 010905")},
        {"$velmora", QStringLiteral("Velmora Version 5.50 Build 010905 - Download at velmora.example")},
        {"$velmoradir", folder.path()},
        {"$totalservers", QStringLiteral("1")},
        {"$osbuild", QSysInfo::kernelVersion()},
        {"$ticks", QStringLiteral("5000")},
        {"$uptime", QStringLiteral("5 seconds")},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(first(QLatin1String(text)), expected) << text;
    // The name depends on the machine that runs the test, so it is only checked that something was
    // filled in.
    EXPECT_FALSE(first(QStringLiteral("$os")).isEmpty());
    EXPECT_NE(first(QStringLiteral("$os")), QStringLiteral("$os"));
    // Some Linux systems map their own host name to this loopback address, so a plain lookup of
    // the host name could return it.
    EXPECT_NE(first(QStringLiteral("$ip")), QStringLiteral("127.0.1.1"));
    // The maker's site is the host of the program's HomePage setting.
    const QString settingsBefore = program().MainIniPath;
    // The program object outlives this test, so the old path is put back when the scope ends. The
    // guard refers to settingsBefore, which must be declared before it to be still alive then.
    const auto restore = qScopeGuard([&] { program().MainIniPath = settingsBefore; });
    program().MainIniPath = folder.file(QStringLiteral("velmora.ini"));
    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("HomePage"),
             QStringLiteral("https://home.velmora.test/start/"));
    // Only the host of the configured address appears; its scheme and its path are dropped.
    EXPECT_EQ(first(QStringLiteral("$velmora")),
              QStringLiteral("Velmora Version 5.50 Build 010905 - Download at home.velmora.test"));
}

// 3000000000 ms are 3000000 seconds: 34 days (4 weeks and 6 days) take 2937600 of them, and the
// 62400 left are 17 hours and 20 minutes. As a signed 32-bit number the count would turn negative.
TEST_F(IdentifierNoServer, TicksAndUptimeAre64Bit)
{
    // Past 2^31 ms (about 25 days) the count stays positive.
    ticks = 3000000000LL;
    EXPECT_EQ(first(QStringLiteral("$ticks")), QStringLiteral("3000000000"));
    // Whole minutes: the duration keeps the blank it ends with.
    EXPECT_EQ(first(QStringLiteral("$uptime")), QStringLiteral("4 weeks 6 days 17 hours 20 minutes "));
}

TEST_F(IdentifierNoServer, TimeAndDate)
{
    // The expected names and dates come from the same default locale, so the test does not depend
    // on the language of the machine.
    const QLocale locale;
    // Has to be the same moment as the fixture's clock, since the expected dates are built from
    // it.
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9));
    // Names match in any letter case but only as whole words, so "$time," stays. Qt counts
    // weekdays from Monday as 1, which makes this Tuesday 2; day and month numbers keep two
    // digits.
    const std::pair<const char *, QString> cases[] = {
        {"$time", QStringLiteral("14:07:09")},
        {"$TIME", QStringLiteral("14:07:09")},
        {"$time,", QStringLiteral("$time,")},
        {"$date", locale.toString(now.date(), QLocale::ShortFormat)},
        {"$fulldate", locale.toString(now.date(), QLocale::ShortFormat) + QStringLiteral(" 14:07:09")},
        {"$now", locale.toString(now.date(), QLocale::ShortFormat) + QStringLiteral(" 14:07:09")},
        {"$weekday", locale.dayName(2, QLocale::LongFormat)},
        {"$day", QStringLiteral("05")},
        {"$month", locale.monthName(3, QLocale::LongFormat)},
        {"$monthnum", QStringLiteral("03")},
        {"$year", QStringLiteral("2024")},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(first(QLatin1String(text)), expected) << text;
}

TEST_F(IdentifierNoServer, CurrentWindowByKind)
{
    // Nothing has been activated yet, and without an active window both words stay as typed.
    EXPECT_EQ(first(QStringLiteral("$currentwindow $currentwindowtype")),
              QStringLiteral("$currentwindow $currentwindowtype"));
    // Windows that belong to a channel or a user answer with that name; the others have an empty
    // name and answer with a fixed word for their kind.
    const struct {
        WindowKind kind;
        const char *name;
        const char *window;
        const char *type;
    } cases[] = {
        {WindowKind::Console, "", "Console", "1"},   {WindowKind::Channel, "#room", "#room", "2"},
        {WindowKind::Query, "Bob", "Bob", "3"},      {WindowKind::DccChat, "Carol", "Carol", "4"},
        {WindowKind::DccFile, "Dave", "Dave", "5"},  {WindowKind::List, "", "List", "6"},
        {WindowKind::Browser, "", "Browser", "7"},   {WindowKind::Debug, "", "Debug", "0"},
    };
    for (const auto &c : cases) {
        sources->activate(c.kind, QLatin1String(c.name));
        EXPECT_EQ(first(QStringLiteral("$currentwindow")), QLatin1String(c.window)) << c.window;
        EXPECT_EQ(first(QStringLiteral("$currentwindowtype")), QLatin1String(c.type)) << c.window;
    }
}

TEST_F(IdentifierNoServer, ScriptFunctionIdentifiers)
{
    // The word after "/! " names the function and the remaining words travel as one list argument,
    // as the recorded call [world|wide] shows.
    defineIdentifier(QStringLiteral("$hello"), QStringLiteral("/! Hello world wide"));
    defineIdentifier(QStringLiteral("$bare"), QStringLiteral("/! Hello"));
    // Without the blank the name still starts at the fourth character, so the function called is
    // "ello". The table does not know it and the result is empty.
    defineIdentifier(QStringLiteral("$tight"), QStringLiteral("/!Hello"));
    scripts->results.insert(QStringLiteral("Hello"), QStringLiteral("hi"));
    EXPECT_EQ(first(QStringLiteral("$HELLO")), QStringLiteral("hi"));
    EXPECT_EQ(first(QStringLiteral("$bare")), QStringLiteral("hi"));
    EXPECT_EQ(first(QStringLiteral("$tight")), QString());
    // The calls are compared as well as the results, because an empty result alone would not show
    // that "ello" was called at all.
    EXPECT_EQ(scripts->calls,
              QStringList({QStringLiteral("Hello([world|wide])"), QStringLiteral("Hello()"), QStringLiteral("ello()")}));
}

TEST_F(IdentifierNoServer, ScriptResultsAreLiteral)
{
    defineIdentifier(QStringLiteral("$last"), QStringLiteral("/! LastMessage"));
    folder.write(QStringLiteral("scripts/private.txt"), "private line\r\n");
    // The result holds a file read, a prompt, a parameter and an identifier, each of which would
    // change the text if it were evaluated again.
    scripts->results.insert(QStringLiteral("LastMessage"), QStringLiteral("$read(private.txt,1) $$?=\"x\" $1 $me"));
    EXPECT_EQ(eval(QStringLiteral("say $last"), QStringLiteral("p")),
              QStringLiteral("say $read(private.txt,1) $$?=\"x\" $1 $me"));
    // An evaluated $$? would have asked the user for input, so the prompts must have stayed
    // unused.
    EXPECT_TRUE(prompts->asked.isEmpty());
}

TEST_F(IdentifierNoServer, ScriptThatEvaluatesItselfStopsAtTheLimit)
{
    defineIdentifier(QStringLiteral("$again"), QStringLiteral("/! Again"));
    int calls = 0;
    // Each call evaluates a text that contains $again, so the calls nest inside one another and
    // each level puts one "x " in front.
    scripts->callBack = [&](const QString &) {
        ++calls;
        return ParseIdentifiersCopy(QStringLiteral("x $again"), 1);
    };
    const QString result = eval(QStringLiteral("$again"));
    EXPECT_TRUE(result.startsWith(QStringLiteral("x x")));
    // The engine's depth limit ends the nesting, not the script. One error line is expected for
    // the whole chain, not one for each level that returns.
    EXPECT_LT(calls, IdentifierEngine::DepthLimit);
    EXPECT_EQ(errorLines().size(), 1);
}

} // namespace
