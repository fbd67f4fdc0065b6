// The chat client's entry point: the start-up loader runs first (when it
// hands over to the profile chooser the program ends at once), then the main
// window loads and the program runs until it is closed. SIGTERM and SIGINT
// close it the way the user does, without the questions.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLockFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>
#include <future>
#include <memory>
#include <thread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include "auxwindows/frmSplash.h"
#include "browser/BrowserModule.h"
#include "connection/server/colServerList.h"
#include "core/ChatLogFlush.h"
#include "core/ClosedOutput.h"
#include "core/DataFolder.h"
#include "core/Loader.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "core/Services.h"
#include "core/StartupTrace.h"
#include "core/SystemPackage.h"
#include "core/Version.h"
#include "desktop/SignalShutdown.h"
#include "desktop/Desktop.h"
#include "desktop/DisplayPace.h"
#include "desktop/GlobalMenu.h"
#include "desktop/IrcLink.h"
#include "desktop/LinkServer.h"
#include "desktop/Tray.h"
#include "mainwindow/UpdateCheck.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/InputBoxStartupKeys.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/LinkOpener.h"
#include "mainwindow/frmMainMenus.h"
#include "resources/DefaultFiles.h"
#include "scripting/IdentifierEngine.h"
#include "servers/colServerSetting.h"
#include "updater/UpdaterConfig.h"
#include "windows/StandardIcons.h"

// The version resource in its own form: major 5, minor 05, revision 0000.
VELMORA_EMBED_VERSION_INFO("Velmora5 IRC client", VELMORA_VERSION_RESOURCE);


int main(int argc, char **argv)
{
    SurviveClosedOutput();
    StartupTrace::Mark("main");
    // Each helper thread (fontconfig's set-up below, the lock file's task,
    // D-Bus, Qt's drawing helper) would get a malloc arena of its own, with
    // about 100 KB resident for a few allocations each. The work is on the
    // main thread; they share its heap.
    ::mallopt(M_ARENA_MAX, 1);
    // Blocks of 128 KB or more get pages of their own from the system and
    // give them back when freed; giving pages back waits until every
    // processor the program runs on has dropped them, 2-3 ms on a virtual
    // machine. The start frees one such block just before the main window
    // maps (its icon converted for the display). The allocator raises that
    // limit by itself to the size of the first such block freed: one block
    // taken and given back here, while the program has one thread and none
    // of the block's pages was touched, sets it to 256 KB from the start and
    // leaves the allocator's own rules as they are.
    {
        void *volatile block = std::malloc(256 * 1024);
        std::free(block);
    }
    // fontconfig reads its configuration and font caches on first use, for
    // several milliseconds. Begun here, beside the connection to the display,
    // it is done when the splash asks for its first font. Qt links it, when
    // its build uses it.
    const int mainProcessor = ::sched_getcpu();
    const std::jthread fontSetup([mainProcessor] {
        // Born on the main thread's processor, it may be left there while
        // another one allowed to the program idles (on a virtual machine an
        // idle processor can look busy to the scheduler): the two threads
        // then take turns for its whole run, and the main thread loses half
        // of it. It goes to another processor, where there is one.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (mainProcessor >= 0 && ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 &&
            CPU_ISSET(mainProcessor, &allowed) && CPU_COUNT(&allowed) > 1) {
            CPU_CLR(mainProcessor, &allowed);
            ::sched_setaffinity(0, sizeof allowed, &allowed);
        }
        using Init = int (*)();
        if (const auto init = reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "FcInit")))
            init();
    });
    const std::unique_ptr<QApplication> application = StartupTrace::NewApplication(argc, argv);
    QApplication &app = *application;
    StartupTrace::Mark("application");
    QApplication::setApplicationName(QStringLiteral("Velmora5"));
    // Answered on the bus's thread while the load runs; settled before the
    // main window's menu bar is made.
    GlobalMenuQuestion globalMenu;
    // Qt's raster engine spreads a fill of many spans (the lines of the tool
    // bar and of the list headers) over the global thread pool, which then
    // starts a thread per core at the main window's first drawing: a stack
    // and a heap each, kept for half a minute, for a few lines. The program
    // gives the pool no work of its own; one helper serves its drawing.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    StandardIconStyle::Install();

    // An installed program keeps its files under $XDG_DATA_HOME/velmora5.
    const QString programFolder = ProgramDataFolder(QCoreApplication::applicationDirPath());
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    // One program per set of settings files: a start on the files of a
    // program that already runs hands over to it (its window comes to the
    // front, with a link it connects and joins) and ends, also when the
    // link is refused. Programs of other profiles run side by side. A start
    // that only hands over to the profile chooser has no files yet.
    QString startLink;
    if (arguments.size() == 1 && IsIrcLink(arguments.front()))
        startLink = arguments.front();
    std::unique_ptr<QLockFile> instanceLock;
    QString instance;
    if (const std::optional<ProfilePaths> files = SettingsFilesOfStart(arguments, programFolder)) {
        instance = LinkServer::InstanceOf(programFolder, *files);
        instanceLock = std::make_unique<QLockFile>(LinkServer::LockPathFor(programFolder, instance));
        QString why;
        switch (LinkServer::HandOverStart(programFolder, instance, *instanceLock, startLink, &why)) {
        case LinkServer::HandOver::Taken:
            return 0;
        case LinkServer::HandOver::Refused:
            if (startLink.isEmpty())
                std::fprintf(stderr, "Velmora5: a Velmora5 on these settings files runs and did not answer; "
                                     "this start ends\n");
            else
                std::fprintf(stderr, "Velmora5: the link was refused: %s\n", qPrintable(why));
            return 1;
        case LinkServer::HandOver::NoneRunning:
            break;
        }
    }

    // The identifier evaluator and the alias and identifier stores come
    // first: the loader fills the stores.
    InstallIdentifiers();

    LoaderHooks hooks;
    hooks.programFolder = programFolder;
    hooks.registerIrcProtocol = [] { RegisterIrcProtocol(); };
    hooks.installDefaultFiles = [](const QString &folder) { return DefaultFiles::InstallMissing(folder); };
    hooks.mailBeepSound = [] {
        QString path;
        ReadRegistryValue(QStringLiteral("HKCU"), QStringLiteral("AppEvents\\Schemes\\Apps\\.Default\\MailBeep\\.Default"),
                          QString(), QStringLiteral("S"), QString(), path);
        return path;
    };
    hooks.loadIdentifiers = [](const QString &path) { LoadIdentifers(path); };
    hooks.loadAliases = [](const QString &path) { LoadAliases(path); };
    hooks.createConnections = [] { return std::make_shared<colServerList>(); };
    hooks.createFavoriteServers = [] { return std::make_shared<colServerSetting>(); };

    // Typing before the input box is there is kept for it.
    auto *startupKeys = new StartupKeys(&app);
    // Shown by the loader; closed once the main window has loaded. Its
    // first widget brings up Qt's accessibility bridge (a session bus
    // connection).
    StartupTrace::Mark("splash");
    auto splash = std::make_unique<frmSplash>();
    splash->SetPace(ApplicationDrawingPace());
    hooks.splash = splash.get();

    StartResult started = StartResult::EndProgram;
    {
        const StartupTrace::Step traced("loader");
        started = Main(arguments, hooks);
    }
    if (started == StartResult::EndProgram)
        return 0;
    program().SystemPackage = SystemPackageName(QCoreApplication::applicationDirPath());
    if (!program().Prompts)
        program().Prompts = std::make_shared<DialogPrompter>();
    // Held while the program runs: the Updater installs nothing under it.
    // Taking it writes the lock file and waits for the disk (tens of
    // milliseconds), so that happens beside the load; the task is waited
    // for before the lock goes.
    QLockFile running(program().ProgramFolder + QLatin1String(MainProgramLockName));
    const std::future<bool> runningLocked = std::async(std::launch::async, [&running] { return running.tryLock(0); });

    MainWindowHooks mainHooks = DesktopHooks(MainWindowMenuHooks(), startLink);
    mainHooks.InstallMenus = [install = std::move(mainHooks.InstallMenus), &globalMenu](frmMain &w) {
        globalMenu.Settle();
        install(w);
    };
    mainHooks.OpenBrowserWindow = [](const QString &address) {
        if (frmMain *main = frmMain::Instance())
            OpenBrowserThroughModule(*main, address);
    };
    // Help pages and links without a desktop browser: the program's own.
    InstallLinkOpener([](const QString &address, QWidget *reuse) -> QWidget * {
        frmMain *main = frmMain::Instance();
        return main ? OpenBrowserThroughModule(*main, address, reuse) : nullptr;
    });
    // The main window's load goes on reporting its steps on the splash.
    mainHooks.ChangeStatus = [shown = QPointer<frmSplash>(splash.get())](const QString &text) {
        if (shown)
            shown->ChangeStatus(text);
    };
    mainHooks.HideSplash = [shown = QPointer<frmSplash>(splash.get())] {
        if (shown)
            shown->HideForGood();
    };
    mainHooks.CloseSplash = [&splash] {
        splash.reset();
        // Closed after the main window's first drawing, the splash leaves
        // its memory between blocks taken since: the free pages go back.
        ::malloc_trim(0);
    };
    auto window = [&] {
        const StartupTrace::Step traced("main window built");
        return std::make_unique<frmMain>(arguments, std::move(mainHooks));
    }();
    StartupTrace::WatchFirstDrawing(window.get());
    KeepRunningUntilShutDown(app, *window);
    const SignalShutdown signalShutdown(*window);
    {
        const StartupTrace::Step traced("load");
        window->Load();
    }
    // The window takes the splash down itself, after its first drawing; a
    // load cut short returns below and the splash goes with this scope.
    startupKeys->HandOver(window->Input()->MultiLine() ? static_cast<QWidget *>(window->Input()->txtInput())
                                                       : window->Input()->txtEdit());
    // Closed during the load: the quit has already been asked for.
    if (window->ShuttingDown())
        return 0;
    StartupTrace::Mark("event loop");
    const int rc = QApplication::exec();
    window.reset();
    return rc;
}
