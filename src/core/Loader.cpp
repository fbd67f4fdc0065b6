/*
 * Runs the program start as a series of numbered steps that fill the shared Program object. The
 * program folder is settled early because the later paths are built from it; then come the
 * folders, the choice between plain and profile start, the settings paths, and last the settings
 * and objects that depend on those paths. With user profiles on and no arguments, the start ends
 * early by launching the profile chooser. SettingsFilesOfStart works out the same settings paths
 * without storing them in Program, and shares the switch parser with Main.
 */
#include "core/Loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "core/ErrorLog.h"
#include "core/PrivateFiles.h"
#include "core/Program.h"
#include "core/Settings.h"
#include "core/SettingsSchema.h"
#include "core/StartupTrace.h"
#include "core/TextHelpers.h"
#include "platform/IniFile.h"

namespace {

const QString kLoaderModule = QStringLiteral("modFunction");

// The number names the step in the startup trace and, as "Main:130" for example, in the call to
// Guarded. Numbers are labels and not the order of running: the steps from 320 or 690 on come
// after step 380.
template <class F>
void step(int number, F &&body)
{
    const StartupTrace::Step traced("loader step", number);
    Guarded(kLoaderModule, QStringLiteral("Main:%1").arg(number), std::forward<F>(body));
}

// Paths here are made by plain joining of strings, so a folder without its slash would run into
// the file name.
QString withTrailingSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// A file name from a settings key, relative to the program folder; stored
// names may use Windows separators.
QString programRelative(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return program().ProgramFolder + n;
}

} // namespace

void StartupLogSplash::ChangeStatus(const QString &text)
{
    if (m_output)
        AppendToStartupLog(text);
}

void StartupLogSplash::AppendToStartupLog(const QString &text)
{
    // The path needs ProgramFolder, which step 30 of Main sets; with an empty folder the name
    // would be relative to the working directory.
    AppendPrivateFile(program().ProgramFolder + QStringLiteral("startup.txt"), (text + QStringLiteral("\r\n")).toUtf8());
}

ProfilePaths ParseProfileSwitches(const QStringList &arguments, const QString &programFolder)
{
    ProfilePaths paths;
    // Points to the field that the last switch selected. It stays set after a match, so "-m a.ini
    // b.ini" leaves b.ini as the main file.
    QString *current = nullptr;
    // Joining and splitting again treats "-m a.ini" as one argument the same as two separate ones.
    // It also cuts a path that holds blanks, and the word ending in "ini" is then the one that
    // counts.
    const QStringList words = arguments.join(QLatin1Char(' ')).split(QLatin1Char(' '));
    for (const QString &word : words) {
        if (word.isEmpty())
            continue;
        if (word.size() == 2 && word.startsWith(QLatin1Char('-'))) {
            switch (word[1].unicode()) {
            case 'm': current = &paths.main; break;
            case 's': current = &paths.servers; break;
            case 'a': current = &paths.aliases; break;
            case 'i': current = &paths.identifiers; break;
            case 'c': current = &paths.channel; break;
            // An unknown switch clears the target, so in "-m a.ini -x c.ini" the second file does
            // not replace the first.
            default: current = nullptr; break;
            }
            continue;
        }
        // Words before the first known switch and words with another ending are passed over
        // without changing the target.
        if (!current || !word.endsWith(QLatin1String("ini"), Qt::CaseInsensitive))
            continue;
        // Profile files live in Profiles/ and nowhere else.
        *current = programFolder + QStringLiteral("Profiles/") + FileNamePart(word);
    }
    return paths;
}

std::optional<ProfilePaths> SettingsFilesOfStart(const QStringList &arguments, const QString &programFolder)
{
    // ParseProfileSwitches and the names below append to this folder directly, so it needs forward
    // slashes and one at its end.
    const QString folder = withTrailingSlash(QDir::fromNativeSeparators(programFolder));
    const auto inFolder = [&](const char *file) { return folder + QLatin1String(file); };
    ProfilePaths files{inFolder(Ini::MainIniFile), inFolder(Ini::ServersIniFile), inFolder(Ini::AliasesIniFile),
                       inFolder(Ini::IdentifiersIniFile), inFolder(Ini::ChannelIniFile)};
    // Read quietly and forgotten after: a main settings file that is refused
    // is named by the load itself, once, in the log it then has.
    auto report = IniFile::setProblemReporter([](const QString &) {});
    const bool profiles = UserProfilesExactlyOn(folder);
    // The previous reporter must be back before this function can return. A return between the two
    // calls would leave later problems unreported.
    IniFile::setProblemReporter(std::move(report));
    // The cache is emptied so that the later load reads the file itself and can report what it
    // finds.
    IniFile::clearCache();
    if (!profiles)
        return files;
    // Arguments made of blanks count as none. Main makes the same test before it starts the
    // chooser, and the two must agree: nullopt here stands for a start that ends there.
    if (arguments.join(QString()).trimmed().isEmpty())
        return std::nullopt;
    const ProfilePaths profile = ParseProfileSwitches(arguments, folder);
    // Each pair joins a default path with the one from the switches. An empty path means the
    // switch was not given, so "-s net.ini" replaces the servers file and leaves the other four in
    // the program folder.
    for (auto [target, path] : {std::pair{&files.main, &profile.main}, std::pair{&files.servers, &profile.servers},
                                std::pair{&files.aliases, &profile.aliases},
                                std::pair{&files.identifiers, &profile.identifiers},
                                std::pair{&files.channel, &profile.channel}})
        if (!path->isEmpty())
            *target = *path;
    return files;
}

StartResult Main(const QStringList &arguments, const LoaderHooks &hooks)
{
    Program &p = program();
    StartupLogSplash logOnly;
    SplashScreen *splash = hooks.splash ? hooks.splash : &logOnly;
    // Stays false unless step 110 sets it, which makes the plain start the default.
    bool profilesOn = false;

    step(20, [&] { p.DccPacketSize = 1024; });
    step(30, [&] {
        const QString folder =
            hooks.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : hooks.programFolder;
        // Nearly every later step builds its paths from this value, so it has to be set before
        // them, in this form with a slash at the end.
        p.ProgramFolder = withTrailingSlash(QDir::fromNativeSeparators(folder));
    });
    step(40, [&] { p.HelpFile = p.ProgramFolder + QStringLiteral("velmora5.chm"); });
    step(50, [&] {
        if (hooks.registerIrcProtocol)
            hooks.registerIrcProtocol();
    });
    // The five folders take the numbers 60 to 100, one step each, which leaves 105 free for the
    // default files.
    int folderStep = 60;
    for (const char *name : {"download", "logs", "scripts", "Profiles", "wavs"}) {
        step(folderStep, [&] {
            const QString path = p.ProgramFolder + QLatin1String(name);
            // Downloads, logs and profiles are the user's own business.
            const bool mine = qstrcmp(name, "download") == 0 || qstrcmp(name, "logs") == 0 ||
                              qstrcmp(name, "Profiles") == 0;
            if (PathExists(path)) {
                // An existing folder of the user's is restricted again at each start; existing
                // scripts and wavs folders are left as they are.
                if (mine)
                    KeepFolderPrivate(path);
                return;
            }
            // The user's folders get their restricted mode as they are created, so there is no
            // moment in which they stand open with wider rights.
            if (!(mine ? QDir().mkdir(path, OwnerFolderMode) : QDir().mkdir(path)))
                throw RuntimeError(75, QStringLiteral("Path/File access error: cannot create folder %1").arg(path));
        });
        folderStep += 10;
    }

    // Before anything reads them: the popup flags and the aliases below. Only
    // a fresh install (no main settings file yet) gets them: a default file
    // the user deleted stays deleted.
    step(105, [&] {
        // exists() follows links and is false for a link whose target is missing. The extra link
        // test makes such a link count as a settings file, so no defaults are installed over it.
        const QFileInfo settings(p.ProgramFolder + QLatin1String(Ini::MainIniFile));
        if (!hooks.installDefaultFiles || settings.exists() || settings.isSymLink())
            return;
        const QStringList failed = hooks.installDefaultFiles(p.ProgramFolder);
        if (!failed.isEmpty())
            throw RuntimeError(75, QStringLiteral("Path/File access error: cannot write %1").arg(failed.join(u',')));
    });
    step(110, [&] { profilesOn = UserProfilesExactlyOn(p.ProgramFolder); });
    if (profilesOn) {
        if (arguments.join(QString()).trimmed().isEmpty()) {
            step(130, [&] {
                const QString chooser = p.ProgramFolder + QLatin1String(ProfileProgramName);
                const QFileInfo info(chooser);
                // Testing for an executable file first separates a missing chooser (error 53) from
                // one that is there but does not start (error 5).
                if (!info.isFile() || !info.isExecutable())
                    throw RuntimeError(53, QStringLiteral("File not found: the profile chooser %1 is missing").arg(chooser));
                const auto start = hooks.startProgram
                    ? hooks.startProgram
                    : [](const QString &program, const QStringList &args, const QString &folder) {
                          // A detached process lives on when this program ends, as it does right
                          // after this step.
                          return QProcess::startDetached(program, args, folder);
                      };
                if (!start(chooser, {}, p.ProgramFolder))
                    throw RuntimeError(5, QStringLiteral("The profile chooser %1 could not be started").arg(chooser));
            });
            // At this point ProgramFolder is set, but the settings paths are not and no settings
            // have been loaded. The caller must not go on with the start.
            return StartResult::EndProgram;
        }
        step(160, [&] { p.ProfileMode = true; });
    } else {
        step(190, [&] { p.ProfileMode = false; });
    }

    step(210, [&] { splash->Show(); });
    step(240, [&] { p.DebugLogPath = p.ProgramFolder + QStringLiteral("logs/debug.txt"); });

    const auto inProgramFolder = [&](const char *file) { return p.ProgramFolder + QLatin1String(file); };
    // All paths first point into the program folder. In profile mode step 370 then replaces those
    // that a switch names, so none is left empty.
    step(260, [&] {
        p.MainIniPath = inProgramFolder(Ini::MainIniFile);
        p.ServersIniPath = inProgramFolder(Ini::ServersIniFile);
        p.ChannelIniPath = inProgramFolder(Ini::ChannelIniFile);
        p.AliasesIniPath = inProgramFolder(Ini::AliasesIniFile);
        p.IdentifiersIniPath = inProgramFolder(Ini::IdentifiersIniFile);
        // Skins and their bitmaps belong to the program folder, profile or not.
        p.SkinsIniPath = inProgramFolder(Ini::SkinsIniFile);
    });
    if (p.ProfileMode) {
        // A switch missing from the command line keeps the program folder's file.
        step(370, [&] {
            const ProfilePaths paths = ParseProfileSwitches(arguments, p.ProgramFolder);
            const auto use = [](QString &target, const QString &path) {
                if (!path.isEmpty())
                    target = path;
            };
            // With "-m work.ini" this makes the main path Profiles/work.ini, while the four calls
            // below get empty paths and change nothing.
            use(p.MainIniPath, paths.main);
            use(p.ServersIniPath, paths.servers);
            use(p.AliasesIniPath, paths.aliases);
            use(p.IdentifiersIniPath, paths.identifiers);
            use(p.ChannelIniPath, paths.channel);
        });
    }

    // Settings that may hold passwords are owner-only from the first start,
    // not only after the program has written them.
    step(380, [&] {
        // The list holds the files in use and those of the program folder, since in profile mode
        // they can differ. Without profiles the same two files are named twice.
        for (const QString &path : {p.MainIniPath, p.ServersIniPath, inProgramFolder(Ini::MainIniFile),
                                    inProgramFolder(Ini::ServersIniFile), p.ProgramFolder + QStringLiteral("startup.txt")})
            KeepFilePrivate(path);
        // The suffix by hand: a name filter would compile a regular
        // expression, and nothing else of a start needs one.
        const QDir profiles(p.ProgramFolder + QStringLiteral("Profiles"));
        for (const QString &name : profiles.entryList(QDir::Files))
            if (name.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
                KeepFilePrivate(profiles.filePath(name));
    });

    // The four popup steps are numbered 690 to 720 in profile mode and 320 to 350 otherwise; what
    // they do is the same.
    const int popupStep = p.ProfileMode ? 690 : 320;
    // Ties each settings key to the Program flag it decides, by a pointer to the member, so one
    // loop serves all four.
    const std::pair<const IniKey *, bool Program::*> popups[] = {
        {&Ini::Popup::Console, &Program::ConsolePopupFileExists},
        {&Ini::Popup::Channel, &Program::ChannelPopupFileExists},
        {&Ini::Popup::NickList, &Program::NickListPopupFileExists},
        {&Ini::Popup::Query, &Program::QueryPopupFileExists},
    };
    for (int i = 0; i < 4; ++i) {
        step(popupStep + 10 * i, [&] {
            // The key comes from the main file in use, which may be a profile, but the popup file
            // it names is looked for in the program folder.
            p.*popups[i].second = FileExists(programRelative(ReadKey(p.MainIniPath, *popups[i].first)));
        });
    }

    step(740, [&] { splash->ChangeOutput(!ReadFlagKey(p.MainIniPath, Ini::Main::StartupLog, QStringLiteral("Main:740"))); });
    // HelpCommand of the program folder's file, also in profile mode; the
    // help popup's builder sets the flag again from the file it reads.
    step(790, [&] {
        p.HelpPopupFileExists =
            FileExists(programRelative(ReadKey(inProgramFolder(Ini::MainIniFile), Ini::Popup::HelpCommand)));
    });

    step(800, [&] { splash->ChangeStatus(QStringLiteral("Getting Color Settings...")); });
    // From here on the settings are read from MainIniPath, so these steps must stay behind step
    // 370, which may change it.
    step(870, [&] { p.ColorSlots = LoadColorSlots(p.MainIniPath, true); });

    step(940, [&] { splash->ChangeStatus(QStringLiteral("Checking Text Highlites...")); });
    step(950, [&] { p.Highlights = LoadHighlights(p.MainIniPath, true); });
    step(1110, [&] { p.FloodExcludes = LoadFloodExcludes(p.MainIniPath); });

    step(1230, [&] { splash->ChangeStatus(QStringLiteral("Loading Global Settings...")); });
    step(1250, [&] {
        // The sound is fetched first because LoadGlobalSettings takes it as an argument; without
        // the hook it stays empty.
        QString mailBeep;
        if (hooks.mailBeepSound)
            mailBeep = hooks.mailBeepSound();
        p.Settings = LoadGlobalSettings(p.MainIniPath, mailBeep, true);
    });
    // This has to follow step 1250, which assigns the whole Settings object and would undo the
    // change. Without icons.ini emoticons are off for this run, whatever the settings file says.
    step(1920, [&] {
        if (!FileExists(p.ProgramFolder + QStringLiteral("icons/icons.ini")))
            p.Settings.Emoticons = false;
    });

    step(1950, [&] {
        splash->ChangeStatus(QStringLiteral("Loading Identifiers..."));
        // The path is the profile's file when -i was given, else the one in the program folder;
        // the aliases below follow the same rule with -a.
        if (hooks.loadIdentifiers)
            hooks.loadIdentifiers(p.IdentifiersIniPath);
    });
    step(1970, [&] {
        splash->ChangeStatus(QStringLiteral("Loading Aliases..."));
        if (hooks.loadAliases)
            hooks.loadAliases(p.AliasesIniPath);
    });
    step(1990, [&] {
        splash->ChangeStatus(QStringLiteral("Loading Font Settings..."));
        p.Fonts = LoadFonts(p.MainIniPath, true);
    });

    // The connections are created after settings, identifiers, aliases and fonts have been
    // handled, so their creation can use what Program holds by then. Without the hook
    // p.Connections keeps its value.
    step(2200, [&] {
        if (hooks.createConnections)
            p.Connections = hooks.createConnections();
    });
    step(2210, [&] {
        if (hooks.createFavoriteServers)
            p.FavoriteServers = hooks.createFavoriteServers();
    });
    // Every start that did not go to the chooser ends here.
    return StartResult::Continue;
}
