/*
 * Joins the main window to the rest of the program and manages its child windows. MainLink and
 * MainCommandHost are adapters: windows and commands call them, and they pass the request to
 * frmMain, to the helper windows or to a default. The constructor installs MainLink once the
 * widgets exist, and installServices supplies the prompts, commands and chat callbacks. Child
 * windows enter through ShowChild, which activates an existing frame, lets m_parking hold the
 * window or has frameChild give it a new frame. Activation and closing are filtered by the tray
 * and shut-down states.
 */
#include "mainwindow/frmMain.h"

#include <QAction>
#include <utility>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include "auxwindows/frmList.h"
#include "dcc/frmDccChat.h"
#include "dcc/frmDccFile.h"
#include "auxwindows/AuxWindowSet.h"
#include "commands/CommandHost.h"
#include "commands/CommandWindows.h"
#include "core/ChatServices.h"
#include "core/ErrorLog.h"
#include "core/StartupTrace.h"
#include "handlers/clsServerHandler.h"
#include "mainwindow/frmCertificate.h"
#include "mainwindow/ChildParking.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/ServerEditorRequest.h"
#include "mainwindow/SettingsWindowLink.h"
#include "scripting/AliasStore.h"
#include "scripting/IdentifierEngine.h"
#include "scripting/ScriptEngineCommands.h"
#include "windows/IconSet.h"
#include "windows/MainWindowLink.h"
#include "windows/Twips.h"
#include "windows/frmConsole.h"

namespace {

const QString frmMainModule = QStringLiteral("frmMain");
// Set at the start of the constructor; as a QPointer it becomes null by itself when the window is
// deleted.
QPointer<frmMain> g_instance;

} // namespace

// ---- What the windows ask of the main window --------------------------------
class MainLink : public MainWindowLink {
public:
    // The link is held by program() and can be asked after the window is gone, so it keeps a
    // QPointer and tests it before use.
    explicit MainLink(frmMain *w) : m_w(w) {}
    void FocusInput(const QString &from, bool forced) override
    {
        if (m_w)
            m_w->FocusInput(from, forced);
    }
    bool AllWindowsMaxed() const override { return m_w && m_w->AllWindowsMaxed(); }
    int DockPanelWidth() const override
    {
        // Pixels become twips: a dock 200 pixels wide at 15 twips per pixel gives 3000. Without a
        // main window the width is 0.
        return m_w ? int(std::lround(m_w->DockWidthPixels() * TwipsPerPixelX(m_w))) : 0;
    }
    bool UseSkins() const override { return m_w && m_w->m_useSkins; }
    void ShowChild(QWidget *window, bool background) override
    {
        // Without a main window the base class decides how the child is shown.
        if (m_w)
            m_w->ShowChild(window, background);
        else
            MainWindowLink::ShowChild(window, background);
    }
    QWidget *NewWindowHolder() const override { return m_w && m_w->Parking() ? m_w->Parking()->NewWindows() : nullptr; }
    QRect MdiClientRect() const override { return m_w ? m_w->MdiArea()->viewport()->rect() : QRect(); }
    void SelectFavorite(int listIndex) override
    {
        if (m_w)
            m_w->SelectRow(listIndex);
    }
    void ClearFavoriteTag(int connectionKey) override
    {
        if (m_w)
            m_w->ClearTagOf(connectionKey);
    }
    void SetFavoriteIcon(int listIndex, int icon) override
    {
        // Only rows 1 to 999 are passed on; 0, negative numbers and 1000 upwards are ignored, here
        // and in SetFavoriteText.
        if (m_w && listIndex > 0 && listIndex < 1000)
            m_w->SetRowIcon(listIndex, icon);
    }
    void ConnectionStateChanged(int) override
    {
        // The key is not used: the same refresh follows whichever connection changed.
        if (m_w)
            m_w->ShowOtherConnections();
    }
    bool ShuttingDown() const override { return m_w && m_w->ShuttingDown(); }
    void MessageArrived(bool highlight, bool privateMessage) override
    {
        // The hook is optional; without it the message goes unreported here.
        if (m_w && m_w->m_hooks.MessageArrived)
            m_w->m_hooks.MessageArrived(highlight, privateMessage);
    }
    // Help mode is the question-arrow pointer on the main window.
    bool HelpMode() const override
    {
        // cursor() can return a shape inherited from elsewhere, so WA_SetCursor is tested first to
        // make sure the window has a pointer of its own. EndHelpMode sets the arrow, which leaves
        // that attribute on, and the shape test then gives false.
        return m_w && m_w->testAttribute(Qt::WA_SetCursor) && m_w->cursor().shape() == Qt::WhatsThisCursor;
    }
    void EndHelpMode() override
    {
        if (m_w)
            m_w->setCursor(Qt::ArrowCursor);
    }
    // The nick list panel the main window docks is the shared one.
    void SetNickListHeader(const QString &text) override { MainWindowLink::SetNickListHeader(text); }
    void ClearNickList() override { MainWindowLink::ClearNickList(); }
    void RepaintNickPanel() override { MainWindowLink::RepaintNickPanel(); }
    // In the tray exactly while "Restore from Tray" is offered.
    bool InSystemTray() const override
    {
        if (!m_w)
            return false;
        // Looked up on first need, because the menu may not exist yet, and then remembered. The
        // QPointer empties if the action is deleted, which leads to a new search; it is mutable
        // because this query is const.
        if (!m_restoreTray && m_w->menuWidget())
            m_restoreTray = m_w->menuWidget()->findChild<QAction *>(QStringLiteral("mnuRestoreTray"));
        return m_restoreTray && m_restoreTray->isVisible();
    }
    void SetFavoriteText(int listIndex, const QString &text) override
    {
        if (m_w && listIndex > 0 && listIndex < 1000)
            m_w->SetRowText(listIndex, text);
    }
    // The helper windows (auxwindows/AuxWindowSet.h).
    void ShowChannelInfo(clsServer *server, const QString &channel) override
    {
        AuxWindowSet::Of().ShowChannelInfo(server, channel);
    }
    void ShowFavoriteChannels() override { AuxWindowSet::Of().ShowFavoriteChannels(false); }
    bool ShowBuddyList() const override { return AuxWindowSet::Of().BuddyListShown(); }
    void RefreshBuddyList() override { AuxWindowSet::Of().RefreshBuddyList(); }
    void RefreshChannelInfo(clsServer *server, const QString &channel) override
    {
        AuxWindowSet::Of().ChannelModeChanged(server, channel);
    }
    void CheckUserInfoChannel(clsServer *server, const QString &channel) override
    {
        // RefreshChannelInfo has checked the user information window already.
    }

private:
    QPointer<frmMain> m_w;
    mutable QPointer<QAction> m_restoreTray;
};

// ---- What the commands ask of the main window -------------------------------
class MainCommandHost : public BasicCommandHost {
public:
    explicit MainCommandHost(frmMain *w) : m_w(w) {}
    int FavoriteCount() const override { return m_w ? m_w->RowCount() : BasicCommandHost::FavoriteCount(); }
    void ConnectServer(int position, qint16 connectionKey) override
    {
        // The row alone chooses the server; the connection key plays no part.
        if (m_w)
            m_w->ConnectServer(position);
    }
    void MarkFavoriteConnected(int listIndex, qint16 connectionKey) override
    {
        // Rows count from 1, so with 5 rows the values 1 to 5 pass and 0 or 6 changes nothing.
        if (!m_w || listIndex < 1 || listIndex > m_w->RowCount())
            return;
        m_w->SetRowTag(listIndex, connectionKey);
        m_w->SetRowIcon(listIndex, 2);
    }
    void EditSelectedServer(qint16) override
    {
        if (m_w)
            m_w->EditSelectedServer();
    }
    // The leading :: below reaches the free function of the same name; without it the member would
    // call itself without end.
    void OpenSavedChannelList(clsServer &server, qint16 connectionKey, const QString &name,
                              const QString &fileName) override
    {
        ::OpenSavedChannelList(server, connectionKey, name, fileName);
    }
    void EditServer(int row, qint16) override
    {
        if (!m_w)
            return;
        // Selected first, because EditSelectedServer takes no row and works on the selection.
        m_w->SelectRow(row);
        m_w->EditSelectedServer();
    }
    void AddServerTab(const QString &serverName, qint16 connectionKey) override
    {
        // A tab needs the console; until there is one, the base class handles the request.
        // RemoveServerTab has no such fallback and then does nothing.
        if (m_w && m_w->Console())
            m_w->Console()->AddServer(serverName, connectionKey);
        else
            BasicCommandHost::AddServerTab(serverName, connectionKey);
    }
    void ActivateConsole() override
    {
        if (m_w && m_w->Console())
            m_w->Console()->ShowAndFocus();
    }
    void ShowFontSettings(qint16) override
    {
        if (m_w)
            ShowSettingsDialog(m_w, 8);
    }
    void RebuildCommandMenu() override
    {
        // Three cases: with the hook the menu is rebuilt, without it the user is told, and without
        // a main window nothing happens. ReloadSkins follows the same pattern.
        if (m_w && m_w->Hooks().CreateScriptMenu)
            m_w->Hooks().CreateScriptMenu(*m_w);
        else if (m_w)
            m_w->NotAvailable(QStringLiteral("The command menu"));
    }
    void NewServerEditor(const NewServerFill &fill, qint16 connectionKey) override
    {
        if (m_w)
            m_w->OpenServerEditor(NewServerFromFill(fill));
        else
            BasicCommandHost::NewServerEditor(fill, connectionKey);
    }
    void ReloadSkins(qint16) override
    {
        if (m_w && m_w->Hooks().ReloadSkins)
            m_w->Hooks().ReloadSkins();
        else if (m_w)
            m_w->NotAvailable(QStringLiteral("Skins"));
    }
    // Both boxes, the multi-line one first, visible or not.
    QList<QWidget *> InputBoxes() override
    {
        if (!m_w)
            return {};
        return {m_w->Input()->txtInput(), m_w->Input()->txtEdit()};
    }
    void RemoveServerTab(qint16 connectionKey) override
    {
        if (m_w && m_w->Console())
            m_w->Console()->RemoveServer(connectionKey);
    }
    QString ActiveChildFormName() const override
    {
        if (!m_w)
            return QString();
        // The answer is the kind's name for a ChildWindow, the object name for another widget, and
        // an empty string when no frame is active.
        QMdiSubWindow *sub = m_w->MdiArea()->activeSubWindow();
        QWidget *form = sub ? sub->widget() : nullptr;
        if (ChildWindow *child = AsChildWindow(form))
            return WindowKindName(child->Kind());
        return form ? form->objectName() : QString();
    }
    void ShowChannelInfo(clsServer &server, qint16, const QString &channel) override
    {
        AuxWindowSet::Of().ShowChannelInfo(&server, channel);
    }
    void ShowUserInfo(clsServer &server, qint16, const QString &nick, const QString &channel) override
    {
        AuxWindowSet::Of().ShowUserInfo(&server, nick, channel);
    }
    bool BuddyListShown() const override { return AuxWindowSet::Of().BuddyListShown(); }
    void RefreshBuddyList() override { AuxWindowSet::Of().RefreshBuddyList(); }

private:
    QPointer<frmMain> m_w;
};

// ---- Construction -----------------------------------------------------------
frmMain::frmMain(const QStringList &commandLine, MainWindowHooks hooks, QWidget *parent)
    : QMainWindow(parent), m_hooks(std::move(hooks)), m_commandLine(commandLine)
{
    // Set before the widgets are built, so that code running during the build can already use
    // Instance().
    g_instance = this;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Velmora 5.50"));
    // The main window, the dialogs and the program's other windows take the
    // program's icon from here. Set on the main window as well, it would be
    // converted for the display twice when the window is made.
    QApplication::setWindowIcon(ProgramIcon());
    resize(655, 479);
    const StartupTrace::Step traced("widgets");
    buildWidgets();
    // Installed after buildWidgets, since MdiClientRect uses the MDI area without testing it.
    program().MainWindow = std::make_shared<MainLink>(this);
}

frmMain::~frmMain()
{
    // The MDI area outlives this part of the object (QWidget deletes it):
    // its last activation signals must not reach a main window that is gone.
    if (m_mdi)
        disconnect(m_mdi, nullptr, this, nullptr);
    // A second main window may have taken over the pointer by now; only the window it names clears
    // it.
    if (g_instance == this)
        g_instance = nullptr;
    // A link of another type, put there in the meantime, is left in place.
    if (program().MainWindow && dynamic_cast<MainLink *>(program().MainWindow.get()))
        program().MainWindow.reset();
}

frmMain *frmMain::Instance()
{
    return g_instance;
}

// ---- Services of the program -------------------------------------------------
void frmMain::installServices()
{
    Program &p = program();
    // Most slots are filled only while empty, so a service put there beforehand, such as another
    // prompter, stays in use.
    if (!p.Prompts)
        p.Prompts = std::make_shared<DialogPrompter>();
    if (!p.TlsQuestions)
        p.TlsQuestions = std::make_shared<CertificateQuestionWindows>(this);
    if (!p.Identifiers)
        InstallIdentifiers();
    // The interpreter and the script engine commands come as a pair: where an interpreter is
    // already installed, neither is added.
    if (!p.Commands) {
        Interpreter::Services services;
        services.host = std::make_shared<MainCommandHost>(this);
        services.windows = std::make_shared<FormCommandWindows>();
        services.aliases = LoadedAliases;
        InstallCommandInterpreter(std::move(services));
        InstallScriptEngineCommands();
    }
    InstallListWindows();
    if (!p.MakeDccChatWindow)
        InstallDccChatWindows();
    if (!chatServices().DccFiles)
        InstallDccFileWindows();
    // The handlers are attached to the connection set itself, so there is nothing to do without
    // one.
    if (p.Connections)
        InstallServerHandlers(*p.Connections);
    ChatServices &chat = chatServices();
    // Unlike the slots above, this callback and those for the foreground, the tray and raising
    // replace what was there. This one also returns the editor, so the caller learns which widget
    // takes the input.
    chat.FocusInput = [this](const QString &from, bool forced) -> QWidget * {
        FocusInput(from, forced);
        return m_input->Editor();
    };
    chat.IsForeGround = [this] { return IsForeGround(); };
    // Replaced only if a hook is given; otherwise an earlier function stays.
    if (m_hooks.OpenBrowserWindow)
        chat.OpenBrowserWindow = m_hooks.OpenBrowserWindow;
    chat.InSystemTray = [this] {
        // The hook's answer counts first. Without it MainLink's is used, which reads the state
        // from the visible "Restore from Tray" entry.
        return m_hooks.InSystemTray ? m_hooks.InSystemTray() : MainWindow().InSystemTray();
    };
    chat.FlashTheTrayIcon = [this] {
        if (m_hooks.FlashTheTrayIcon)
            m_hooks.FlashTheTrayIcon();
        else
            NotAvailableOnce(QStringLiteral("The system tray"));
    };
    chat.RaiseMainWindow = [this] {
        // The order matters: a window in the tray is brought back first, then a minimised one is
        // restored, and only a window that is shown can be raised and activated.
        if (chatServices().InSystemTray() && m_hooks.RestoreFromTray)
            m_hooks.RestoreFromTray();
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    };
}

// ---- Children ----------------------------------------------------------------
void frmMain::ShowChild(QWidget *window, bool background)
{
    if (!window)
        return;
    // A framed child has its QMdiSubWindow as parent. A frame in another MDI area does not count,
    // and the window is then treated as new.
    QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    if (sub && sub->mdiArea() == m_mdi) {
        sub->show();
        // In the background the frame is shown, but this code does not make it the active one.
        if (!background) {
            m_parking->GiveWay(window);
            m_mdi->setActiveSubWindow(sub);
        }
    } else if (!m_parking->Park(window, background)) {
        // Reached only when the parking declines the window; a parked one gets no frame here.
        frameChild(window, background);
    }
    ::DrawBar(AsChildWindow(window));
}

void frmMain::frameChild(QWidget *window, bool background)
{
    // Released before addSubWindow gives the window its new parent.
    m_parking->Unpark(window);
    // A place given to the window while it waited is its frame's place.
    const bool placed = window->testAttribute(Qt::WA_Moved);
    // Read before addSubWindow, after which the window's geometry is relative to its frame.
    const QRect place = window->geometry();
    // Remembered now, because adding and showing the new frame can change the active one.
    QMdiSubWindow *previous = m_mdi->activeSubWindow();
    QMdiSubWindow *sub = m_mdi->addSubWindow(window);
    // Closing the frame deletes it, and the child inside goes with it.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    if (placed)
        sub->setGeometry(place);
    else
        placeNewFrame(sub);
    watchFrame(sub, window);
    bringInsideLater(sub);
    window->show();
    if (m_allWindowsMaxed)
        sub->showMaximized();
    else
        sub->show();
    // A background window hands the activation back to the frame that had it. If there was none,
    // the new window becomes active even though background was asked for.
    if (background && previous) {
        m_mdi->setActiveSubWindow(previous);
    } else {
        m_mdi->setActiveSubWindow(sub);
        m_parking->Framed(window);
    }
    ::DrawBar(AsChildWindow(window));
}

void frmMain::subWindowActivated(QMdiSubWindow *window)
{
    // QMdiArea also sends this signal with null, when no frame is active any more.
    if (!window || m_shuttingDown)
        return;
    // Coming back from the tray the MDI area activates each frame it shows
    // again on its way to the one that was active; none of them was looked
    // at, so none loses its activity mark.
    if (m_hooks.InSystemTray && m_hooks.InSystemTray())
        return;
    Guarded(frmMainModule, QStringLiteral("Activate"), [&] {
        if (ChildWindow *w = AsChildWindow(window->widget()))
            w->Activated();
    });
    focusInputLater(QStringLiteral("Form_Activate"));
}

void frmMain::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    // Run from the event loop, after the state change has been handled, so that SizeControls does
    // not work in the middle of it. A minimised window has no useful size to lay out, and while
    // loading the call is left out.
    if (e->type() == QEvent::WindowStateChange && !isMinimized() && !m_isLoading)
        QTimer::singleShot(0, this, [this] { SizeControls(); });
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // With m_closed set the close passes without asking again; it is tested before m_shuttingDown,
    // which would otherwise refuse it.
    if (m_closed) {
        event->accept();
        return;
    }
    // A second close while the shut-down waits is ignored.
    if (m_shuttingDown) {
        event->ignore();
        return;
    }
    // A refusal from QueryUnload keeps the window open, and a later close asks again unless a
    // shut-down is under way.
    if (!QueryUnload(true)) {
        event->ignore();
        return;
    }
    event->accept();
}
