// The main window's start-up: the load's steps in their order, the lines for
// what is not available, the beginner's tip, the welcome and the first
// activation.
#include "mainwindow/AuxOpeners.h"
#include "mainwindow/frmMain.h"

#include <QDate>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <utility>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Settings.h"
#include "core/StartupTrace.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/StartupRules.h"
#include "scripting/ScriptHost.h"
#include "scripting/ScriptSetup.h"
#include "servers/ServersFile.h"
#include "windows/ChanBar.h"
#include "windows/Twips.h"
#include "windows/frmConsole.h"

namespace {

const QString frmMainLoadModule = QStringLiteral("frmMain");

const QString LoadStepsModule = QStringLiteral("MDIMain");

} // namespace

void frmMain::Load()
{
    int step = 1;
    const auto run = [&](int n, auto &&body) {
        // A close while the load waits (the first-start wizard) has already
        // taken the windows down: nothing is left to set up.
        if (m_shuttingDown)
            return;
        step = n;
        const StartupTrace::Step traced("load step", n);
        Guarded(LoadStepsModule, QStringLiteral("Form_Load:") + QString::number(step), body);
        // Lines waiting for the console follow as soon as it is there; a
        // check waiting for the display (the hot key's) lets the load go on.
        if (!m_missingLines.isEmpty())
            flushMissingLines(false);
    };
    Program &p = program();
    m_isLoading = true;
    {
        const StartupTrace::Step traced("window made ahead");
        Guarded(LoadStepsModule, QStringLiteral("Form_Load"), [&] { prepareFirstShow(); });
    }
    run(2, [&] { installServices(); });
    run(4, [&] {
        if (m_hooks.RegisterHotKey)
            m_hooks.RegisterHotKey(*this);
        else
            NotAvailable(QStringLiteral("The global hot key"));
    });
    run(5, [&] { QFile::remove(p.ProgramFolder + QStringLiteral("update2.inf")); });
    run(6, [&] {
        ChangeStatus(QStringLiteral("Checking for Velmora Update - Please wait..."));
        const QString checkNew = ReadINI(p.MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("CheckNew"),
                                         QStringLiteral("0"));
        const QString checkDate = checkNew == QLatin1String("1")
                                      ? ReadINI(p.MainIniPath, QStringLiteral("Main Settings"),
                                                QStringLiteral("CheckDate"), QString())
                                      : QString();
        const QDate today = QDate::currentDate();
        const UpdateGate gate = DecideUpdateCheck(checkNew, checkDate, today);
        m_checkUpdateTicked = gate.menuTicked;
        if (gate.badDate)
            LogError(LoadStepsModule, QStringLiteral("Form_Load:6"), 13, QStringLiteral("Type mismatch"));
        if (gate.runCheck) {
            if (m_hooks.CheckNewVersion) {
                ChangeStatus(QStringLiteral("Checking for Velmora Update.."));
                m_updateCheckState = UpdateCheckRunning;
                m_hooks.CheckNewVersion([w = QPointer<frmMain>(this)](bool newer) {
                    if (w)
                        w->UpdateCheckEnded(newer);
                });
            } else
                NotAvailable(QStringLiteral("The update check"));
            WriteINI(p.MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("CheckDate"), CheckDateText(today));
        }
    });
    run(8, [&] {
        ChangeStatus(QStringLiteral("Checking Skins..."));
        if (m_hooks.LoadSkins)
            m_useSkins = m_hooks.LoadSkins();
        else
            NotAvailable(QStringLiteral("Skins"));
    });
    run(9, [&] { setWindowTitle(QLatin1String(MainCaption)); });
    run(10, [&] {
        ChangeStatus(QStringLiteral("Initial Setup..."));
        applyColorsAndFonts();
    });
    run(11, [&] { ChooseEditorType(); });
    run(12, [&] {
        if (m_hooks.SetInputLinks)
            m_hooks.SetInputLinks(*this);
        else
            NotAvailable(QStringLiteral("The link from other programs"));
    });
    run(13, [&] {
        p.OpenWindows = std::make_shared<WindowRegistry>();
        m_console = new frmConsole;
        m_console->Register(WindowKey::Console());
        QMdiSubWindow *sub = m_mdi->addSubWindow(m_console);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->hide();
    });
    run(14, [&] {
        ChangeStatus(QStringLiteral("View Settings..."));
        applyViewSettings();
    });
    run(15, [&] {
        ChangeStatus(QStringLiteral("Loading Popup Menus (Help)..."));
        if (m_hooks.CreateHelpPopup) {
            const StartupTrace::Step traced("help popup");
            m_hooks.CreateHelpPopup(*this);
        } else
            NotAvailable(QStringLiteral("The help popup"));
        if (m_hooks.InstallMenus) {
            const StartupTrace::Step traced("menu bar and toolbar");
            m_hooks.InstallMenus(*this);
        } else
            NotAvailable(QStringLiteral("The menu bar and toolbar"));
    });
    run(16, [&] {
        ChangeStatus(QStringLiteral("Loading Popup Menus (Command)..."));
        if (m_hooks.CreateScriptMenu)
            m_hooks.CreateScriptMenu(*this);
        else
            NotAvailable(QStringLiteral("The command menu"));
    });
    run(17, [&] {
        ChangeStatus(QStringLiteral("Loading Emoticons..."));
        if (m_hooks.LoadEmoticonPicker)
            m_hooks.LoadEmoticonPicker();
        else
            NotAvailable(QStringLiteral("The emoticon picker"));
    });
    run(18, [&] { ChangeStatus(QStringLiteral("Setting up Fonts...")); });
    run(19, [&] {
        ChangeStatus(QStringLiteral("Checking Initial Setup..."));
        QString list = ReadINI(p.ServersIniPath, QStringLiteral("ServerList"), QStringLiteral("List"), QStringLiteral("0"));
        if (list == QLatin1String("0")) {
            const QStringList args = WizardArguments(
                LeadingNumber(ReadINI(p.ProgramFolder + QStringLiteral("velmora.ini"), QStringLiteral("Main Settings"),
                                      QStringLiteral("UserProfiles"), QStringLiteral("0"))) == 1,
                m_commandLine);
            // The wizard is a window of its own: nothing may cover it.
            if (m_hooks.HideSplash)
                m_hooks.HideSplash();
            if (m_hooks.RunWizard)
                m_hooks.RunWizard(args);
            else
                NotAvailable(QStringLiteral("The first-start wizard"));
            ReloadDefaultNick();
            list = ReadINI(p.ServersIniPath, QStringLiteral("ServerList"), QStringLiteral("List"), QStringLiteral("0"));
        }
        bool ok = false;
        const int count = list.trimmed().toInt(&ok);
        if (!ok)
            throw RuntimeError(13, QStringLiteral("Type mismatch"));
        ReadServerINI(qint16(std::clamp(count, 0, 32767)));
        FillServerRows();
    });
    run(20, [&] { applyViewSettingsLate(); });
    run(21, [&] {
        ChangeStatus(QStringLiteral("Secondary Setup..."));
        showWithIconAfterMap();
        m_chanBar->ChanBarResize(m_useSkins);
    });
    // Whatever still waits for the display is read now, with the window
    // already on its way to the screen, before the console shows.
    if (!m_shuttingDown)
        flushMissingLines(true);
    run(22, [&] { restoreGeometry(); });
    run(23, [&] {
        showConsole();
        m_chanBar->setFlashText(p.Settings.FlashChannelBar);
        ::DrawBar();
    });
    run(24, [&] { FocusInput(QStringLiteral("mdi form load"), false); });
    run(25, [&] {
        if (m_hooks.InstallMessageHooks)
            m_hooks.InstallMessageHooks(*this);
        else
            NotAvailable(QStringLiteral("The input box and main window hooks"));
    });
    run(26, [&] { m_buddyTimer->start(); });
    run(27, [&] {
        // Hidden at its step and taken down once this window has drawn:
        // taking the splash's window and drawing buffer down waits for the
        // display, which has this window's map and first drawing to do.
        if (m_hooks.HideSplash)
            m_hooks.HideSplash();
        m_closeSplashAfterDrawing = true;
        QTimer::singleShot(IconAfterMapLatestMs, this, [this] { closeSplashAfterDrawing(); });
    });
    run(28, [&] { welcome(); });
    if (m_updateCheckState == UpdateCheckNewer || m_updateCheckState == UpdateCheckEndedOnly)
        run(29, [&] { finishUpdateCheck(); });
    // A check still running removes its own file when it ends.
    if (m_updateCheckState != UpdateCheckRunning)
        run(30, [&] { QFile::remove(p.ProgramFolder + QStringLiteral("update2.inf")); });
    run(32, [&] {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(m_console->parentWidget()); sub && sub->isMaximized())
            m_allWindowsMaxed = true;
    });
    run(33, [&] {
        WriteINI(p.MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("StartupLog"), QStringLiteral("1"));
    });
    m_isLoading = false;
    if (!m_shuttingDown && (m_updateCheckState == UpdateCheckNewer || m_updateCheckState == UpdateCheckEndedOnly))
        finishUpdateCheck(); // it ended after the welcome, before the load did
    m_firstActivation = true;
    run(35, [&] { SizeControls(); });
    run(36, [&] {
        if (!p.Scripts)
            InstallScriptHost();
        if (ScriptEngineHost *host = InstalledScriptHost())
            host->LoadScriptingInfo();
    });
    run(37, [&] { RunScript(false, QStringLiteral("ONSTART")); });
    // An offscreen or already active window may never report an activation:
    // the first-activation steps then run once the event loop turns.
    QTimer::singleShot(0, this, [this] { FirstActivation(); });
    // The tip waits for the whole load (layout, scripts) and shows over the
    // finished window; it holds nothing up while it is open.
    QTimer::singleShot(0, this, [this] {
        if (!m_shuttingDown)
            Guarded(LoadStepsModule, QStringLiteral("Form_Load:31"), [&] { beginnerTip(); });
    });
}

void frmMain::closeSplashAfterDrawing()
{
    if (std::exchange(m_closeSplashAfterDrawing, false) && m_hooks.CloseSplash)
        m_hooks.CloseSplash();
}

void frmMain::beginnerTip()
{
    const Program &p = program();
    const int tips =
        LeadingNumber(ReadINI(p.MainIniPath, QStringLiteral("Beginner"), QStringLiteral("ShowTips"), QStringLiteral("0")));
    if (tips < 1)
        return;
    // At the input area's top, 600 twips in from the main window's left edge,
    // on the screen (the input area's place in the window would match the
    // screen only for a window in its corner).
    const QPoint input = m_input->mapToGlobal(QPoint(0, 0));
    const int x = int(std::lround(frameGeometry().left() * TwipsPerPixelX(this))) + 600;
    const int y = int(std::lround(input.y() * TwipsPerPixelY(this)));
    if (m_hooks.ShowContextHelp)
        m_hooks.ShowContextHelp(QStringLiteral("Velmora New User Tip"),
                                QStringLiteral("To learn Basic IRC Commands click the ? button below, and it "
                                               "will show some basic IRC Commands."),
                                1000, 4000, x, y);
    else
        NotAvailable(QStringLiteral("The tip balloon"));
    WriteINI(p.MainIniPath, QStringLiteral("Beginner"), QStringLiteral("ShowTips"), QString::number(tips - 1));
    // The wizard writes 5 for a user new to IRC: the quick start follows.
    if (tips == 5) {
        if (ShowQuickStart(*this))
            return;
        if (m_hooks.ShowHelpTopic)
            m_hooks.ShowHelpTopic(15, 1003, QStringLiteral("/pages/help/quickstart.htm"));
        else
            NotAvailable(QStringLiteral("The help file"));
    }
}

void frmMain::ChangeStatus(const QString &text)
{
    m_statusTexts << text;
    if (m_hooks.ChangeStatus)
        m_hooks.ChangeStatus(text);
    else
        NotAvailableOnce(QStringLiteral("The splash window"));
}

void frmMain::NotAvailable(const QString &what)
{
    if (!m_console || !m_missingLines.isEmpty()) {
        m_missingLines << MissingLine{[what] { return what; }, {}};
        return;
    }
    addMissingLine(what);
}

void frmMain::addMissingLine(const QString &what)
{
    m_console->AddText(QStringLiteral("* ") + what + QStringLiteral(" is not available"), program().ColorSlots[12]);
}

void frmMain::NotAvailableLater(std::function<QString()> check, std::function<bool()> ready)
{
    if (!m_console || !m_missingLines.isEmpty()) {
        m_missingLines << MissingLine{std::move(check), std::move(ready)};
        return;
    }
    if (const QString what = check(); !what.isEmpty())
        addMissingLine(what);
}

void frmMain::NotAvailableOnce(const QString &what)
{
    if (m_reportedMissing.contains(what))
        return;
    m_reportedMissing << what;
    NotAvailable(what);
}

void frmMain::flushMissingLines(bool wait)
{
    if (!m_console)
        return;
    while (!m_missingLines.isEmpty()) {
        if (!wait && m_missingLines.front().ready && !m_missingLines.front().ready())
            return;
        const MissingLine line = m_missingLines.takeFirst();
        if (const QString what = line.check(); !what.isEmpty())
            addMissingLine(what);
    }
}

void frmMain::welcome()
{
    for (const ConsoleLine &l : WelcomeLines(program().ColorSlots))
        m_console->AddText(l.text, l.color);
}

void frmMain::FirstActivation()
{
    if (!m_firstActivation || m_isLoading || m_firstActivationDone)
        return;
    m_firstActivationDone = true;
    Guarded(frmMainLoadModule, QStringLiteral("Form_Activate"), [&] {
        SetActiveWindow(nullptr);
        const bool profileMode = program().ProfileMode;
        for (int key : AutoConnectKeys(!m_commandLine.isEmpty(), profileMode))
            ConnectServer(key);
    });
    m_firstActivation = false;
    FocusInput(QStringLiteral("mdiForm Activate"), false);
}
