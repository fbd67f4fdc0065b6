// View and option switches, /font, /trigger and /urldetect, and /timer's
// forms and limits as the connection's timer events see them.
#include <QDir>

#include "CommandFixture.h"
#include "core/IniHelpers.h"
#include "handlers/UserTimerList.h"
#include "handlers/clsServerHandler.h"
#include "scripting/colTimerList.h"
#include "support/ServerEventSignals.h"

namespace {

// Adds one helper to the shared command fixture: a reader of the settings file. With it a test can
// check a switch in two places, in memory through Settings and on disk through iniKey, since a
// command may change the first without storing the second.
class OptionAndTimerCommandsTest : public CommandTest {
protected:
    QString iniKey(const char *section, const char *key) const
    {
        // The default text keeps a key that was never written apart from one stored as 0 or as an
        // empty value.
        return ReadINI(program().MainIniPath, QString::fromLatin1(section), QString::fromLatin1(key),
                       QStringLiteral("(missing)"));
    }
};

TEST_F(OptionAndTimerCommandsTest, SwitchesSetStoreAndReport)
{
    connectServer(1);
    GlobalSettings &s = program().Settings;
    // Set in memory only, so the file has no such key yet. The "(missing)" expected below then
    // proves that neither of the two /flood commands stored anything.
    s.FloodEnable = true;
    run(QStringLiteral("/flood"));
    run(QStringLiteral("/flood maybe"));
    run(QStringLiteral("/extrafonts off"));
    run(QStringLiteral("/extrafonts"));
    // ON and OFF are taken in any mix of case here. Unlike /extrafonts, a bare /emoticons does not
    // report the state: it gives the usage line, just as a wrong word does.
    run(QStringLiteral("/emoticons On"));
    run(QStringLiteral("/emoticons maybe"));
    run(QStringLiteral("/emoticons"));
    run(QStringLiteral("/timestamp ON"));
    run(QStringLiteral("/timestamp off"));
    run(QStringLiteral("/timestamp"));
    // The list is compared in order, with the colour slot after the @. The two /flood commands
    // account for one line between them, so the nine lines answer ten commands.
    EXPECT_EQ(takeShown(true),
              (QStringList{
                  QStringLiteral("* Flood Protection is currently enabled - use /flood ON to enable or /flood OFF to "
                                 "disable @11"),
                  QStringLiteral("* Extra Fonts are disabled @11"),
                  QStringLiteral("* Extra Fonts are currently disabled - use /extrafonts ON to enable or /extrafonts "
                                 "OFF to disable @11"),
                  QStringLiteral("* Emoticons are enabled @11"),
                  QStringLiteral("* Improper use of Command - it should be: \\%C12/emoticons ON|OFF @12"),
                  QStringLiteral("* Improper use of Command - it should be: \\%C12/emoticons ON|OFF @12"),
                  QStringLiteral("* Timestamp Enabled @11"),
                  QStringLiteral("* Timestamp Disabled @11"),
                  QStringLiteral("* Improper use of Command - it should be: \\%C12/timestamp ON|OFF @12"),
              }));
    EXPECT_TRUE(s.FloodEnable);
    EXPECT_EQ(iniKey("Flood Protection", "FloodEnable"), QStringLiteral("(missing)"));
    EXPECT_FALSE(s.ExtraFonts);
    EXPECT_EQ(iniKey("View Settings", "ExtraFonts"), QStringLiteral("0"));
    EXPECT_TRUE(s.Emoticons);
    EXPECT_EQ(iniKey("Main Settings", "Emoticons"), QStringLiteral("1"));
    EXPECT_FALSE(s.UseTimeStamp);
    // /timestamp changed the setting twice, yet no key exists: this switch works in memory and is
    // not stored by the command.
    EXPECT_EQ(iniKey("Main Settings", "UseTimeStamp"), QStringLiteral("(missing)"));
    run(QStringLiteral("/flood OFF"));
    EXPECT_FALSE(s.FloodEnable);
    EXPECT_EQ(iniKey("Flood Protection", "FloodEnable"), QStringLiteral("0"));
}

TEST_F(OptionAndTimerCommandsTest, FontTriggerAndUrlWindows)
{
    clsServer &s = connectServer(1);
    int triggers = 0, urls = 0;
    ServerEventSignals signals_(s);
    // The lambdas count into locals by reference. signals_ is declared after the counters, so it
    // is destroyed first and takes these connections with it before the counters go.
    QObject::connect(&signals_, &ServerEventSignals::TriggerDetector, [&] { ++triggers; });
    QObject::connect(&signals_, &ServerEventSignals::UrlDetector, [&] { ++urls; });
    run(QStringLiteral("/font ignored words"));
    run(QStringLiteral("/trigger"));
    run(QStringLiteral("/trigger"));
    run(QStringLiteral("/urldetect x"));
    // An exact comparison: the host sees /font alone, once and without its extra words, while
    // /trigger and /urldetect go out as connection events.
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("ShowFontSettings")});
    EXPECT_EQ(triggers, 2);
    EXPECT_EQ(urls, 1);
}

TEST_F(OptionAndTimerCommandsTest, TimerFormsAndLimits)
{
    clsServer &s = connectServer(1);
    QStringList events;
    ServerEventSignals signals_(s);
    // Flattens an event to one text, such as "add t1 3 10 [/echo hi]". The brackets show where the
    // command ends, so a lost or added blank at its end would fail the comparison.
    QObject::connect(&signals_, &ServerEventSignals::AddTimer, [&](QString &id, qint16 &reps, qint32 &interval, QString &command) {
        events << QStringLiteral("add %1 %2 %3 [%4]").arg(id).arg(reps).arg(interval).arg(command);
    });
    QObject::connect(&signals_, &ServerEventSignals::RemoveTimerEvent, [&](QString &id) { events << QStringLiteral("off ") + id; });
    const QString usage =
        QStringLiteral("* Improper use of Command - it should be: \\%C12/timer (ID) (Repetitions) (Interval) (Command) "
                       "@11");
    const QString tooMany = QStringLiteral(
        "* Timer Repetitions can not exceed (0-32000) - 0 Repetitions means non-stop until /timer ID off @11");
    // One typed line, the timer events it must raise and the lines it must show. Where both lists
    // are empty the command is dropped without a word.
    struct Case {
        const char *line;
        QStringList events, shown;
    };
    // Both sides of each limit are covered. 32000 repetitions pass and 32001 gives the repetition
    // message; an interval of 32767 passes, while 0, -5 and 32768 give the usage line. -1
    // repetitions are handed on as typed, and a count or interval that is not a number is dropped
    // silently. The command is passed on unexpanded, $time included, and OFF works in any case
    // with the ID kept as typed.
    const QList<Case> cases = {
        {"/timer t1 3 10 /echo hi", {"add t1 3 10 [/echo hi]"}, {}},
        {"/timer t1 0 5 //echo $time now", {"add t1 0 5 [//echo $time now]"}, {}},
        {"/timer t1 -1 5 /x", {"add t1 -1 5 [/x]"}, {}},
        {"/timer t1 32000 32767 /x", {"add t1 32000 32767 [/x]"}, {}},
        {"/timer t1 32001 5 /x", {}, {tooMany}},
        {"/timer t1 1 0 /x", {}, {usage}},
        {"/timer t1 1 -5 /x", {}, {usage}},
        {"/timer t1 1 32768 /x", {}, {usage}},
        {"/timer t1 x 5 /x", {}, {}},
        {"/timer t1 1 y /x", {}, {}},
        {"/timer T1 OFF", {"off T1"}, {}},
        {"/timer t1 stop", {}, {}},
        {"/timer t1 5 10", {}, {usage}},
        {"/timer t1", {}, {usage}},
        {"/timer", {}, {usage}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        // Each case has to start with an empty list, or the events of the one before would be
        // compared again.
        events.clear();
        run(QString::fromLatin1(k.line));
        EXPECT_EQ(events, k.events);
        EXPECT_EQ(takeShown(true), k.shown);
    }
}

// The whole road: the connection's handler keeps the timer, which runs its
// line for its connection and leaves the list after the last run.
TEST_F(OptionAndTimerCommandsTest, TimerRunsItsLineThenLeavesTheList)
{
    program().MakeUserTimerList = [] { return MakeColTimerList(); };
    // Installed before the connection is made. The cast below then checks that connection 1 really
    // has this handler, and the assertion stops the test before a null pointer is used.
    InstallServerHandlers(*program().Connections);
    clsServer &s = connectServer(1);
    auto *handler = dynamic_cast<clsServerHandler *>(program().Connections->Item(1).get());
    ASSERT_TRUE(handler);
    run(QStringLiteral("/timer t1 2 1 /raw TICK"));
    ASSERT_TRUE(handler->ClientTimers());
    // The timer was added as t1 and is found as T1, so IDs ignore case. That is why the second
    // /timer below counts as a duplicate.
    EXPECT_TRUE(handler->ClientTimers()->ItemExists(QStringLiteral("T1")));
    console.lines.clear();
    // The duplicate has another count and another line on purpose: had it replaced the first
    // timer, OTHER would turn up in what is sent.
    run(QStringLiteral("/timer T1 3 1 /raw OTHER"));
    EXPECT_EQ(consoleTexts(), QStringList{QStringLiteral("** Timer ID [T1] already exists")});
    // Waiting for the empty list first makes the next check exact: two repetitions give two TICK
    // lines, and no third can follow.
    EXPECT_TRUE(waitFor([&] { return handler->ClientTimers()->Count() == 0; }, 4000));
    EXPECT_EQ(sent(1), (QStringList{QStringLiteral("TICK"), QStringLiteral("TICK")}));

    run(QStringLiteral("/timer t2 0 1 /raw LOOP"));
    // Zero repetitions never run out, so the wait is for a first LOOP. sent() empties what it
    // returns, so the call that ends the wait also removes that line; the state is tested first so
    // that sent() is not called earlier than needed.
    EXPECT_TRUE(waitFor([&] { return s.ConnectedState() == 3 && sent(1).size() > 0; }, 3000));
    run(QStringLiteral("/timer t2 off"));
    EXPECT_TRUE(waitFor([&] { return handler->ClientTimers()->Count() == 0; }, 1000));
    // Longer than the timer's interval of 1, so a timer that had survived "off" would have sent
    // another LOOP by now.
    spinEventLoop(1300);
    EXPECT_TRUE(sent(1).isEmpty());
}

} // namespace

namespace {

// Adds a reader of the error log, for a failure that has to show up both in the console and in
// that file.
class SettingsNotSavedTest : public OptionAndTimerCommandsTest {
protected:
    QStringList errorLines() const
    {
        QStringList lines;
        // A file that ends in a line break splits into one empty last piece. Blank pieces are
        // skipped so that the size of the result is the number of entries.
        for (const QByteArray &l : folder.read(QStringLiteral("logs/errors.txt")).split('\n'))
            if (!l.trimmed().isEmpty())
                lines << QString::fromUtf8(l.trimmed());
        return lines;
    }
};

} // namespace

// A switch whose settings file cannot be written (here its folder is gone;
// tests/integration fills a disk) is one console line and one error-log line
// for each command, keeps the switch as set, and is written with the next
// change once it can be.
TEST_F(SettingsNotSavedTest, ASwitchThatCannotBeStoredSaysSoAndIsStoredLater)
{
    connectServer(1);
    program().CurrentServerKey = 1;
    // Only the logs folder is created. The settings folder stays absent, so storing fails while
    // the error log can still be written.
    QDir().mkpath(folder.file(QStringLiteral("logs")));
    program().MainIniPath = folder.file(QStringLiteral("settings/velmora.ini"));
    run(QStringLiteral("/emoticons off"));
    const QString notSaved = QStringLiteral("* Settings not saved: velmora.ini could not be written (No such file or "
                                            "directory); the change is kept and written with the next change or at "
                                            "exit @12");
    // In the console's view of the connection in use, where the user looks.
    ASSERT_FALSE(console.lines.isEmpty());
    // Read before takeShown, which empties the console's lines.
    EXPECT_EQ(console.lines.first().key, 1);
    EXPECT_EQ(takeShown(true), (QStringList{notSaved, QStringLiteral("* Emoticons are disabled @11")}));
    spinEventLoop(0);
    run(QStringLiteral("/flood off"));
    // The second failed command gives its own notice, again ahead of the confirmation.
    EXPECT_EQ(takeShown(true), (QStringList{notSaved, QStringLiteral("* Flood Protection is disabled @11")}));
    EXPECT_FALSE(program().Settings.Emoticons);
    EXPECT_FALSE(program().Settings.FloodEnable);
    // What the program reads back is what was set.
    EXPECT_EQ(iniKey("Main Settings", "Emoticons"), QStringLiteral("0"));
    const QStringList errors = errorLines();
    // Two commands failed but the log holds one entry: the console repeats the notice, the log
    // does not. The assertion also guards the call of first() below.
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("Settings file ") + program().MainIniPath +
                                        QStringLiteral(" could not be written (No such file or directory)")))
        << errors.first().toStdString();

    // Creating the folder writes nothing by itself; the next command that changes a setting does.
    QDir().mkpath(folder.file(QStringLiteral("settings")));
    spinEventLoop(0);
    run(QStringLiteral("/extrafonts on"));
    EXPECT_EQ(takeShown(true), QStringList{QStringLiteral("* Extra Fonts are enabled @11")});
    // Read straight from disk. iniKey would not do here, as it returned the kept value even while
    // no file could exist.
    const QByteArray stored = folder.read(QStringLiteral("settings/velmora.ini"));
    // No command set these two again after the folder appeared, so finding them beside ExtraFonts
    // proves that the kept changes were written along with the new one.
    EXPECT_TRUE(stored.contains("Emoticons=0")) << stored.constData();
    EXPECT_TRUE(stored.contains("FloodEnable=0")) << stored.constData();
    EXPECT_TRUE(stored.contains("ExtraFonts=1")) << stored.constData();
}
