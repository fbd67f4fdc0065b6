// The start-up loader on a temporary program folder, with recording hooks in
// place of the registry, the process launcher, the splash window and the
// higher subsystems.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/ErrorLog.h"
#include "core/Loader.h"
#include "core/Program.h"
#include "platform/IniFile.h"
#include "support/TempProgramFolder.h"

namespace {

// Writes settings files into a temporary folder, starts the loader through run() and compares
// three things: the Program record that program() returns, the files on disk, and what the hooks
// recorded. The fixture's lambdas store into its own members, so a test can tell which steps ran
// and with which paths. Program and the IniFile cache outlive a single start, so a test that
// starts again calls resetProgram() first, and several clear the cache as well.
// ParseProfileSwitches is also tested on its own, and SettingsFilesOfStart is compared with the
// paths a real start ends up with.
class RecordingSplash : public SplashScreen {
public:
    void Show() override { ++shown; }
    // Keeps the latest value; false is also what remains when the loader does not call this.
    void ChangeOutput(bool on) override { output = on; }
    // Appended in call order, so one list comparison catches a missing, extra or swapped step.
    void ChangeStatus(const QString &text) override { statuses.append(text); }
    int shown = 0;
    bool output = false;
    QStringList statuses;
};

// One call of the startProgram hook. The hook fills it with {p, a, f}, so the order of these
// members must match the order of the hook's parameters.
struct Started {
    QString program;
    QStringList arguments;
    QString folder;
};

// GoogleTest builds a new fixture for each test, so the counters, recorded paths and folder start
// fresh. The hooks capture this, and hooks.splash points at a member, so the hooks must not be
// used after the fixture is gone.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cache is shared by the whole process; without this a test could be answered with
        // values read during an earlier one.
        IniFile::clearCache();
        // This path already ends in a slash; the trailing slash test cuts it off to get the other
        // form.
        hooks.programFolder = folder.path();
        hooks.registerIrcProtocol = [this] { ++registered; };
        // With no velmora.ini in the folder this value ends up in Settings.ConsoleWavFile, which
        // the first start test checks.
        hooks.mailBeepSound = [] { return QStringLiteral("/sounds/mail.wav"); };
        // Nothing is launched: the call is recorded and reported as successful, so the tests can
        // inspect the program, arguments and working folder the loader chose.
        hooks.startProgram = [this](const QString &p, const QStringList &a, const QString &f) {
            started.append({p, a, f});
            return true;
        };
        hooks.loadIdentifiers = [this](const QString &path) { identifiersFrom = path; };
        hooks.loadAliases = [this](const QString &path) { aliasesFrom = path; };
        // Both collection hooks add to the same counter and return empty pointers. A load that
        // runs to its end leaves 2, and one that stops at the profile switch leaves 0.
        hooks.createConnections = [this] {
            ++collections;
            return std::shared_ptr<colServerList>();
        };
        hooks.createFavoriteServers = [this] {
            ++collections;
            return std::shared_ptr<colServerSetting>();
        };
    }

    // Performs one start with the hooks as they are now. It resets neither Program nor the ini
    // cache, so a test that starts twice has to do that between the calls. Without a splash
    // window, hooks.splash is null and the status lines can be checked in startup.txt instead.
    StartResult run(const QStringList &arguments = {}, bool withSplash = true)
    {
        hooks.splash = withSplash ? &splash : nullptr;
        return Main(arguments, hooks);
    }

    // Puts an executable file named Profile where the loader looks for the profile chooser. Its
    // content does not matter, as the startProgram hook records the call instead of running it.
    void makeProfileChooser()
    {
        folder.write(QStringLiteral("Profile"), "#!/bin/sh\n");
        QFile::setPermissions(folder.file(QStringLiteral("Profile")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Every entry ends in CR LF, so counting "\r\n" in the result gives the number of errors
    // logged.
    QByteArray errors() const { return folder.read(QStringLiteral("logs/errors.txt")); }

    TempProgramFolder folder;
    LoaderHooks hooks;
    RecordingSplash splash;
    int registered = 0;
    int collections = 0;
    QList<Started> started;
    QString identifiersFrom;
    QString aliasesFrom;
};

// Switch and file name pairs for the main settings, servers, aliases, identifiers and channel
// files. The names carry no folder: the loader puts Profiles/ in front, so joe_servers.ini becomes
// Profiles/joe_servers.ini below the program folder.
const QStringList kProfileArgs{"-m", "joe_velmora.ini", "-s", "joe_servers.ini", "-a", "joe_aliases.ini",
                               "-i", "joe_identifiers.ini", "-c", "joe_channel.ini"};

} // namespace

// No velmora.ini exists here, so the values checked below have to come from defaults, from the
// hooks or from the folder itself.
TEST_F(LoaderTest, FirstStartOnAnEmptyFolder)
{
    ASSERT_EQ(run(), StartResult::Continue);
    const Program &p = program();
    const QString pf = folder.path();

    for (const char *name : {"download", "logs", "scripts", "Profiles", "wavs"})
        EXPECT_TRUE(QFileInfo(pf + QLatin1String(name)).isDir()) << name;
    EXPECT_EQ(p.ProgramFolder, pf);
    EXPECT_FALSE(p.ProfileMode);
    EXPECT_EQ(p.MainIniPath, pf + "velmora.ini");
    EXPECT_EQ(p.ServersIniPath, pf + "servers.ini");
    EXPECT_EQ(p.ChannelIniPath, pf + "channel.ini");
    EXPECT_EQ(p.AliasesIniPath, pf + "aliases.ini");
    EXPECT_EQ(p.IdentifiersIniPath, pf + "identifiers.ini");
    EXPECT_EQ(p.SkinsIniPath, pf + "skins.ini");
    EXPECT_EQ(p.DebugLogPath, pf + "logs/debug.txt");
    EXPECT_EQ(p.HelpFile, pf + "velmora5.chm");
    EXPECT_EQ(p.DccPacketSize, 1024);

    // Records hold their defaults (the full tables are checked with the records).
    EXPECT_EQ(p.Settings.DefaultNickName, "VelGuest");
    EXPECT_EQ(p.Settings.ConsoleWavFile, "/sounds/mail.wav");
    EXPECT_FALSE(p.Settings.Emoticons); // no icons/icons.ini
    EXPECT_EQ(p.Fonts.ChannelBarFontSize, 9);
    EXPECT_EQ(p.ColorSlots[2], 21);
    EXPECT_EQ(p.ColorSlots[58], 12);
    EXPECT_TRUE(p.Highlights.isEmpty());
    EXPECT_FALSE(p.ConsolePopupFileExists);
    EXPECT_FALSE(p.HelpPopupFileExists);

    EXPECT_EQ(registered, 1);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(splash.shown, 1);
    EXPECT_TRUE(splash.output); // StartupLog missing: the start is logged
    EXPECT_EQ(splash.statuses,
              QStringList({"Getting Color Settings...", "Checking Text Highlites...", "Loading Global Settings...",
                           "Loading Identifiers...", "Loading Aliases...", "Loading Font Settings..."}));
    // The hooks must receive the same paths that Program holds, or identifiers and aliases would
    // be read from one place and saved to another.
    EXPECT_EQ(identifiersFrom, pf + "identifiers.ini");
    EXPECT_EQ(aliasesFrom, pf + "aliases.ini");
    EXPECT_EQ(collections, 2);
    EXPECT_TRUE(errors().isEmpty()) << errors().constData();
}

// Owner-only at every start: the settings files, the profiles' files and the
// start-up log; a link is never followed to change what it points to.
TEST_F(LoaderTest, PrivateFilesAreMadeOwnerOnlyWithoutFollowingLinks)
{
    // A second folder, so that the link targets lie outside the program folder.
    TempProgramFolder elsewhere;
    // Uses lstat, which does not follow links. The mask keeps the nine permission bits, and -1 for
    // a path that cannot be examined matches none of the expected modes.
    const auto mode = [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    // Owner may read and write, group and others may read: 0644, the mode the link targets must
    // still have at the end.
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ReadOther;
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nStartupLog=1\n"); // nothing appends to the log
    folder.write(QStringLiteral("startup.txt"), "Getting Color Settings...\r\n");
    folder.write(QStringLiteral("Profiles/joe_servers.ini"), "[ServerList]\n");
    elsewhere.write(QStringLiteral("target.ini"), "not the program's");
    elsewhere.write(QStringLiteral("startup-target.txt"), "not the program's");
    // The modes are set explicitly, so the test does not depend on the umask it runs under.
    for (const QString &path : {folder.file(QStringLiteral("velmora.ini")), folder.file(QStringLiteral("startup.txt")),
                                folder.file(QStringLiteral("Profiles/joe_servers.ini")),
                                elsewhere.file(QStringLiteral("target.ini")),
                                elsewhere.file(QStringLiteral("startup-target.txt"))})
        ASSERT_TRUE(QFile::setPermissions(path, open));
    // The link's own name ends in .ini, so it looks like a profile's settings file; just the fact
    // that it is a link keeps target.ini at 0644.
    ASSERT_TRUE(QFile::link(elsewhere.file(QStringLiteral("target.ini")), folder.file(QStringLiteral("Profiles/link.ini"))));
    ASSERT_EQ(run(), StartResult::Continue);
    EXPECT_EQ(mode(folder.file(QStringLiteral("velmora.ini"))), 0600);
    EXPECT_EQ(mode(folder.file(QStringLiteral("startup.txt"))), 0600);
    EXPECT_EQ(mode(folder.file(QStringLiteral("Profiles/joe_servers.ini"))), 0600);
    EXPECT_EQ(mode(elsewhere.file(QStringLiteral("target.ini"))), 0644);

    // A start-up log that is a link is neither followed nor written through.
    QFile::remove(folder.file(QStringLiteral("startup.txt")));
    ASSERT_TRUE(QFile::link(elsewhere.file(QStringLiteral("startup-target.txt")), folder.file(QStringLiteral("startup.txt"))));
    // StartupLog=0 asks for the start to be logged, so this start has a reason to write to
    // startup.txt while that name is a link.
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nStartupLog=0\n");
    resetProgram();
    IniFile::clearCache();
    // Without a splash window the status lines could only go to the file. Refusing to write
    // through the link must not stop the start.
    ASSERT_EQ(run({}, false), StartResult::Continue);
    EXPECT_EQ(mode(elsewhere.file(QStringLiteral("startup-target.txt"))), 0644);
    EXPECT_EQ(elsewhere.read(QStringLiteral("startup-target.txt")), QByteArray("not the program's"));
}

// The default files go into a fresh install only: a default file the user
// deleted (a popup file, the server list) is not written again at the next
// start.
TEST_F(LoaderTest, DefaultFilesAreWrittenOnAFreshInstallOnly)
{
    int installs = 0;
    // Acts as the installer: it counts its calls and writes one popup file if that is absent. If
    // the loader called it again after the deletion below, the file would come back and installs
    // would exceed 1.
    hooks.installDefaultFiles = [&](const QString &folder) {
        ++installs;
        QFile f(folder + QStringLiteral("pop-console.ini"));
        if (!f.exists() && f.open(QIODevice::WriteOnly))
            f.write("Server Commands\r\n");
        return QStringList();
    };
    ASSERT_EQ(run(), StartResult::Continue);
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("pop-console.ini"))));
    // The first start went on to write its settings; the user then deletes
    // the console's popup file.
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nStartupLog=1\n");
    QFile::remove(folder.file(QStringLiteral("pop-console.ini")));
    // Two more starts, now with velmora.ini and the program's folders in place, so neither counts
    // as a fresh install.
    for (int start = 0; start < 2; ++start) {
        resetProgram();
        IniFile::clearCache();
        ASSERT_EQ(run(), StartResult::Continue);
    }
    EXPECT_EQ(installs, 1);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("pop-console.ini"))));
    EXPECT_FALSE(program().ConsolePopupFileExists);
    EXPECT_TRUE(errors().isEmpty()) << errors().constData();
}

TEST_F(LoaderTest, ProgramFolderGetsExactlyOneTrailingSlash)
{
    // Gives the loader the folder without its slash, while the other tests give it with one. Both
    // must end as folder.path(), since file names are appended to ProgramFolder directly: "/tmp/x"
    // and "/tmp/x/" both become "/tmp/x/".
    hooks.programFolder = folder.path().chopped(1);
    run();
    EXPECT_EQ(program().ProgramFolder, folder.path());
}

TEST_F(LoaderTest, StartupLogWithoutASplashWindow)
{
    run({}, false);
    const QByteArray log = folder.read(QStringLiteral("startup.txt"));
    EXPECT_TRUE(log.startsWith("Getting Color Settings...\r\nChecking Text Highlites...\r\n"));
    // One line for each of the six status texts that the first start test sees on the splash
    // window.
    EXPECT_EQ(log.count("\r\n"), 6);

    // After a complete load the main window writes 1: nothing more is logged.
    QFile::remove(folder.file(QStringLiteral("startup.txt")));
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nStartupLog=1\n");
    resetProgram();
    run({}, false);
    // The file was removed before this start, so its absence shows that nothing was logged.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("startup.txt"))));
}

// When profiles are on and the command line names none, the loader hands over to the chooser and
// tells its caller to end.
TEST_F(LoaderTest, ProfilesOnWithoutArgumentsStartsTheChooserAndEnds)
{
    makeProfileChooser();
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=1\n");
    ASSERT_EQ(run(), StartResult::EndProgram);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].program, folder.file(QStringLiteral("Profile")));
    EXPECT_TRUE(started[0].arguments.isEmpty());
    EXPECT_EQ(started[0].folder, folder.path());
    // Folders and the irc: handler come first; nothing after the switch runs.
    EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("Profiles"))).isDir());
    EXPECT_EQ(registered, 1);
    EXPECT_EQ(splash.shown, 0);
    // The paths are still unset, so the load stopped before it settled on any settings file.
    EXPECT_TRUE(program().MainIniPath.isEmpty());
    EXPECT_EQ(collections, 0);
}

// As in the test before, but makeProfileChooser() is not called. The start must not fall back to
// the main settings: the result is still EndProgram, with one error entry that names the expected
// path.
TEST_F(LoaderTest, MissingChooserIsLoggedAndTheProgramStillEnds)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=1\n");
    ASSERT_EQ(run(), StartResult::EndProgram);
    EXPECT_TRUE(started.isEmpty());
    const QByteArray log = errors();
    EXPECT_EQ(log.count("\r\n"), 1);
    EXPECT_TRUE(log.contains("Main:130"));
    EXPECT_TRUE(log.contains(folder.file(QStringLiteral("Profile")).toUtf8()));
}

TEST_F(LoaderTest, OnlyTheNumberOneSwitchesProfilesOn)
{
    makeProfileChooser();
    // Surrounding spaces are tolerated, but the rest must be exactly "1": "01" has the same
    // numeric value and still leaves profiles off, as does "True".
    const std::pair<QByteArray, StartResult> cases[] = {
        {"1", StartResult::EndProgram},
        {"01", StartResult::Continue},
        {" 1 ", StartResult::EndProgram},
        {"True", StartResult::Continue},
        {"0", StartResult::Continue},
    };
    for (const auto &[value, result] : cases) {
        // Each pass rewrites the same velmora.ini, so the record and the cached values of the pass
        // before must go first.
        resetProgram();
        IniFile::clearCache();
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=" + value + "\n");
        // No arguments are given, so EndProgram means the value was taken as on and Continue that
        // it was taken as off.
        EXPECT_EQ(run(), result) << value.constData();
    }
}

TEST_F(LoaderTest, ProfileCommandLineReadsTheProfilesFiles)
{
    // The program folder's file still matters in profile mode: it supplies UserProfiles and
    // HelpCommand. Its nickname differs from the profile's, so the check below shows which file
    // the settings came from.
    folder.write(QStringLiteral("velmora.ini"),
                 "[Main Settings]\nUserProfiles=1\nDefaultNickName=mainnick\n[PopupMenus]\nHelpCommand=help-commands.ini\n");
    // The popup entry reaches the file with a single backslash and is relative to the program
    // folder, not to Profiles. The loader has to turn it into Profiles/joe_pop-channel.ini to find
    // the file.
    folder.write(QStringLiteral("Profiles/joe_velmora.ini"),
                 "[Main Settings]\nDefaultNickName=joe\nStartupLog=1\n"
                 "[PopupMenus]\nChannel=Profiles\\joe_pop-channel.ini\n"
                 "[Fonts]\nConsoleFontSize=12\n");
    folder.write(QStringLiteral("Profiles/joe_pop-channel.ini"), "x");
    folder.write(QStringLiteral("help-commands.ini"), "x");

    ASSERT_EQ(run(kProfileArgs), StartResult::Continue);
    const Program &p = program();
    const QString profiles = folder.path() + "Profiles/";
    EXPECT_TRUE(p.ProfileMode);
    EXPECT_EQ(p.MainIniPath, profiles + "joe_velmora.ini");
    EXPECT_EQ(p.ServersIniPath, profiles + "joe_servers.ini");
    EXPECT_EQ(p.AliasesIniPath, profiles + "joe_aliases.ini");
    EXPECT_EQ(p.IdentifiersIniPath, profiles + "joe_identifiers.ini");
    EXPECT_EQ(p.ChannelIniPath, profiles + "joe_channel.ini");
    // Skins have no switch of their own and stay in the program folder even for a profile.
    EXPECT_EQ(p.SkinsIniPath, folder.path() + "skins.ini");
    EXPECT_EQ(p.Settings.DefaultNickName, "joe");
    EXPECT_EQ(p.Fonts.ConsoleFontSize, 12);
    EXPECT_TRUE(p.ChannelPopupFileExists);
    EXPECT_FALSE(p.ConsolePopupFileExists);
    // Set because the program folder's HelpCommand names an existing file; the profile has no such
    // entry.
    EXPECT_TRUE(p.HelpPopupFileExists);
    EXPECT_FALSE(splash.output); // the profile's StartupLog=1
    EXPECT_EQ(identifiersFrom, profiles + "joe_identifiers.ini");
    EXPECT_EQ(aliasesFrom, profiles + "joe_aliases.ini");
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(LoaderTest, HelpPopupFlagFollowsTheProgramFoldersHelpCommand)
{
    // A profile's HelpCommands names a file that exists; the program folder's
    // HelpCommand one that does not: the loader's flag follows the latter.
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=1\n[PopupMenus]\nHelpCommand=gone.ini\n");
    // Both spellings of the key point to a file that exists, so a flag taken from the profile
    // would come out true.
    folder.write(QStringLiteral("Profiles/joe_velmora.ini"), "[PopupMenus]\nHelpCommands=p-help.ini\nHelpCommand=p-help.ini\n");
    folder.write(QStringLiteral("p-help.ini"), "x");
    ASSERT_EQ(run(kProfileArgs), StartResult::Continue);
    EXPECT_FALSE(program().HelpPopupFileExists);

    resetProgram();
    IniFile::clearCache();
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=1\n[PopupMenus]\nHelpCommand=p-help.ini\n");
    ASSERT_EQ(run(kProfileArgs), StartResult::Continue);
    EXPECT_TRUE(program().HelpPopupFileExists);
}

TEST_F(LoaderTest, ProfileSwitchesAreIgnoredWhenProfilesAreOff)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nDefaultNickName=mainnick\n");
    // The profile's file really exists, so loading it by mistake would show as the nickname joe.
    folder.write(QStringLiteral("Profiles/joe_velmora.ini"), "[Main Settings]\nDefaultNickName=joe\n");
    ASSERT_EQ(run(kProfileArgs), StartResult::Continue);
    EXPECT_FALSE(program().ProfileMode);
    EXPECT_EQ(program().MainIniPath, folder.path() + "velmora.ini");
    EXPECT_EQ(program().Settings.DefaultNickName, "mainnick");
}

// A second start decides from these whether a running client has its
// settings: they must be the files the load itself then uses.
TEST_F(LoaderTest, SettingsFilesOfAStartAreThoseTheLoadUses)
{
    // With the chooser present, the cases that end the program do so by the normal route.
    makeProfileChooser();
    // Covers both values of the switch with and without profile arguments. Where the command line
    // names just some of the files, or none in a usable form, the test does not prescribe the
    // paths; it requires that both functions agree on them.
    const struct {
        const char *profiles;
        QStringList arguments;
    } cases[] = {
        {"0", {}},
        {"0", kProfileArgs},
        {"1", kProfileArgs},
        {"1", {"-m", "joe_velmora.ini", "-s", "joe_servers.ini"}},
        {"1", {"irc://irc.example.net/chan"}},
        {"1", {}},
        // Read as a number elsewhere, but not by the load: off here too.
        {"01", {}},
        {"01", kProfileArgs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.profiles) + " " + c.arguments.join(u' ').toStdString());
        resetProgram();
        IniFile::clearCache();
        folder.write(QStringLiteral("velmora.ini"), QByteArray("[Main Settings]\nUserProfiles=") + c.profiles + "\n");
        // Asked before run(), while Program is still reset, so the answer must come from the
        // arguments and the folder alone.
        const std::optional<ProfilePaths> files = SettingsFilesOfStart(c.arguments, folder.path());
        const StartResult result = run(c.arguments);
        // No value stands for a start that loads nothing because it hands over to the chooser. Any
        // other start must name its files.
        ASSERT_EQ(files.has_value(), result == StartResult::Continue);
        if (!files)
            continue;
        const Program &p = program();
        EXPECT_EQ(files->main, p.MainIniPath);
        EXPECT_EQ(files->servers, p.ServersIniPath);
        EXPECT_EQ(files->aliases, p.AliasesIniPath);
        EXPECT_EQ(files->identifiers, p.IdentifiersIniPath);
        EXPECT_EQ(files->channel, p.ChannelIniPath);
    }
}

TEST(ProfileSwitches, CommandLines)
{
    const QString pf = QStringLiteral("/pf/");
    const QString pr = QStringLiteral("/pf/Profiles/");
    struct Case {
        const char *line;
        // An empty string means the switch got no usable file. Qt compares a null and an empty
        // QString as equal, so either form passes.
        QString main;
        QString servers;
        QString channel;
    };
    // A later name for the same switch replaces the earlier one, so "-m a.ini b.ini" gives b.ini.
    // Switches are case-sensitive while the suffix is not: -M is ignored, s.INI is accepted. A
    // name before any switch goes nowhere. Folders are dropped at both kinds of slash, so
    // "../../etc/evil.ini" becomes Profiles/evil.ini and cannot lead out of that folder.
    const Case cases[] = {
        {"-m a.ini -s b.ini -c c.ini", pr + "a.ini", pr + "b.ini", pr + "c.ini"},
        {"-m a.ini b.ini", pr + "b.ini", "", ""},
        {"-M a.ini", "", "", ""},
        {"-x a.ini -s s.INI", "", pr + "s.INI", ""},
        {"-m a.txt", "", "", ""},
        {"-m  a.ini", pr + "a.ini", "", ""},
        {"a.ini -m", "", "", ""},
        {"-m ../../etc/evil.ini", pr + "evil.ini", "", ""},
        {"-m ..\\..\\x.ini -c /abs/c.ini", pr + "x.ini", "", pr + "c.ini"},
        {"-m -s s.ini", "", pr + "s.ini", ""},
    };
    for (const Case &c : cases) {
        // split() keeps empty parts, so the case with two spaces passes an empty argument between
        // -m and a.ini, which the parser has to skip.
        const ProfilePaths paths = ParseProfileSwitches(QString::fromLatin1(c.line).split(QLatin1Char(' ')), pf);
        EXPECT_EQ(paths.main, c.main) << c.line;
        EXPECT_EQ(paths.servers, c.servers) << c.line;
        EXPECT_EQ(paths.channel, c.channel) << c.line;
    }
    // The whole command line may also come as one argument.
    EXPECT_EQ(ParseProfileSwitches({QStringLiteral("-m p_velmora.ini -a p_aliases.ini")}, pf).aliases,
              pr + "p_aliases.ini");
}

TEST_F(LoaderTest, EmoticonsNeedTheEmoticonList)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nEmoticons=1\n");
    run();
    EXPECT_FALSE(program().Settings.Emoticons);
    // The file keeps its value.
    EXPECT_TRUE(folder.read(QStringLiteral("velmora.ini")).contains("Emoticons=1"));

    // The list is the one thing that changes between the two starts; the setting was 1 in both.
    folder.write(QStringLiteral("icons/icons.ini"), "[Icons]\n");
    resetProgram();
    run();
    EXPECT_TRUE(program().Settings.Emoticons);
}

TEST_F(LoaderTest, PopupFlagsFollowTheFiles)
{
    // Four situations in one start: a default file that exists (console), neither key nor file
    // (channel), a key naming a missing file (nick list) and a key naming an existing one (query).
    folder.write(QStringLiteral("pop-console.ini"), "x");
    folder.write(QStringLiteral("my-query.ini"), "x");
    folder.write(QStringLiteral("velmora.ini"), "[PopupMenus]\nQuery=my-query.ini\nNickList=gone.ini\n");
    run();
    EXPECT_TRUE(program().ConsolePopupFileExists);
    EXPECT_FALSE(program().ChannelPopupFileExists);
    EXPECT_FALSE(program().NickListPopupFileExists);
    EXPECT_TRUE(program().QueryPopupFileExists);
}

TEST_F(LoaderTest, AFolderThatCannotBeMadeIsLoggedAndTheStartGoesOn)
{
    // A dangling link is no folder, and nothing can be made in its place.
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("gone")), folder.file(QStringLiteral("scripts"))));
    ASSERT_EQ(run(), StartResult::Continue);
    // The scripts folder is left out here; one failure must not keep the other folders from being
    // made.
    for (const char *name : {"download", "logs", "Profiles", "wavs"})
        EXPECT_TRUE(QFileInfo(folder.file(QLatin1String(name))).isDir()) << name;
    EXPECT_EQ(program().MainIniPath, folder.path() + "velmora.ini");
    EXPECT_EQ(collections, 2);
    const QByteArray log = errors();
    EXPECT_EQ(log.count("\r\n"), 1);
    EXPECT_TRUE(log.contains("Main:80"));
    EXPECT_TRUE(log.contains("scripts"));
}

TEST_F(LoaderTest, AFailingStepIsLoggedAndTheNextStepRuns)
{
    // Takes the place of the recording hook, so the identifiers step fails with a numbered error
    // that can be found again in the log.
    hooks.loadIdentifiers = [](const QString &) { throw RuntimeError(9, QStringLiteral("Subscript out of range")); };
    // The value "perhaps" is no boolean, which gives a second, independent failure. The font size
    // shows that settings read elsewhere still arrive.
    folder.write(QStringLiteral("velmora.ini"), "[Fonts]\nTopicFontSize=14\n[Main Settings]\nUseTimeStamp=perhaps\n");
    ASSERT_EQ(run(), StartResult::Continue);
    // Aliases are loaded right after identifiers, so a recorded path proves that the exception did
    // not end the load.
    EXPECT_EQ(aliasesFrom, folder.path() + "aliases.ini");
    EXPECT_EQ(program().Fonts.TopicFontSize, 14);
    EXPECT_FALSE(program().Settings.UseTimeStamp); // left unset, not the key's default
    EXPECT_EQ(collections, 2);
    const QByteArray log = errors();
    // One entry per failure: the throwing hook and the unreadable boolean.
    EXPECT_EQ(log.count("\r\n"), 2);
    EXPECT_TRUE(log.contains("Module: modFunction Function: Main:1950 Error Number:9"));
    EXPECT_TRUE(log.contains("Function: Main:1290"));
}

TEST_F(LoaderTest, ProfileSettingsFilesBecomeOwnerOnly)
{
    // Profile settings may hold passwords: every "*.ini" of Profiles, any
    // case of the suffix, and nothing else there.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The last name has no dot and so does not match "*.ini", although it ends in the same
    // letters.
    for (const char *name : {"Profiles/joe_velmora.ini", "Profiles/OLD.INI", "Profiles/notes.txt", "Profiles/ini"}) {
        folder.write(QLatin1String(name), "[x]\n");
        QFile::setPermissions(folder.file(QLatin1String(name)), open);
    }
    ASSERT_EQ(run(), StartResult::Continue);
    // Qt keeps each class of permissions in its own hex digit, so 0x0077 selects group and others.
    // The mode set above gives 0x0044 here, and an owner-only file gives 0.
    const auto others = [&](const char *name) {
        return QFileInfo(folder.file(QLatin1String(name))).permissions().toInt() & 0x0077;
    };
    EXPECT_EQ(others("Profiles/joe_velmora.ini"), 0);
    EXPECT_EQ(others("Profiles/OLD.INI"), 0);
    EXPECT_NE(others("Profiles/notes.txt"), 0);
    EXPECT_NE(others("Profiles/ini"), 0);
}
