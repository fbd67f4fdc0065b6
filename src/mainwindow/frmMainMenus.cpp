/*
 * Joins the main window to its menus, toolbar, popups, editors and help-mode tips.
 * MainWindowMenuHooks fills the window's empty hooks, and its InstallMenus hook creates one
 * frmMainMenus as a child of the window, which builds the bar and toolbar, applies the stored view
 * settings and connects signals and event filters. Menu commands then go through
 * frmMainMenuActions to the window, an editor, an auxiliary window or a desktop hook, while mouse
 * releases in the two lists reach their popups through eventFilter. Hooks and actions find the
 * installed object again with frmMainMenus::Of, which gives null until Install has run, so they
 * test its result before using it.
 */
#include "mainwindow/frmMainMenus.h"
#include "mainwindow/SettingsWindowLink.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include "auxwindows/AuxWindowSet.h"
#include "auxwindows/frmList.h"
#include "auxwindows/frmServerList.h"
#include "mainwindow/AuxOpeners.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "core/SystemPackage.h"
#include "dcc/frmDccChat.h"
#include "editors/frmAliases.h"
#include "editors/frmPopupMenus.h"
#include "mainwindow/ChildFrames.h"
#include "mainwindow/HelpButton.h"
#include "mainwindow/FirstStartWizard.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/MenuBar.h"
#include "mainwindow/MenuInstall.h"
#include "mainwindow/NickCommands.h"
#include "mainwindow/ServerEditorRequest.h"
#include "mainwindow/StartupRules.h"
#include "mainwindow/Toolbar.h"
#include "mainwindow/UpdateCheck.h"
#include "updater/UpdaterConfig.h"
#include "mainwindow/frmMain.h"
#include "menus/MenuHost.h"
#include "menus/PopupCommands.h"
#include "menus/PopupMenuSet.h"
#include "menus/WindowPopups.h"
#include "windows/ChanBar.h"
#include "windows/MainWindowLink.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/Twips.h"

namespace {

const QString frmMainMenusModule = QStringLiteral("frmMain");

QString menusViewKey(const QString &key, const QString &def)
{
    return ReadINI(program().MainIniPath, QStringLiteral("View Settings"), key, def);
}

// Only the exact text "1", with blanks around it trimmed, counts as set. A value such as "01" or
// "true" reads as off, and so does a key that falls back to "0".
bool keyIsOne(const char *key)
{
    return menusViewKey(QLatin1String(key), QStringLiteral("0")).trimmed() == QLatin1String("1");
}

// The "?" button's menu is the help popup of the popup set, so it is drawn
// like every other popup and built from the same file once.
class HelpPopupFromSet : public HelpPopupMenu {
public:
    // Returns the 1-based number of the chosen item, or 0 when the set has no help popup. In that
    // case the keys of the previous showing stay in m_keys.
    int ShowPopupMenu(QWidget *, const QPoint &globalPos) override
    {
        // The popup is looked up at each showing rather than stored, so one that was rebuilt in
        // the meantime is picked up without setting this object on the input area again.
        clsPopupMenu *menu = popupMenus().Popup(PopupKind::Help);
        if (!menu)
            return 0;
        const int chosen = menu->ShowPopupMenuAt(globalPos);
        m_keys.clear();
        // The set may rebuild the popup while it is open: keep the keys of
        // the one that was shown.
        for (int i = 1; i <= menu->Count(); ++i)
            m_keys.append(menu->ItemKey(i));
        return chosen;
    }
    // Items count from 1 and the stored keys from 0: with three keys, index 3 reads m_keys[2],
    // while 0 and 4 give an empty string.
    QString ItemKey(int index) const override
    {
        return index >= 1 && index <= m_keys.size() ? m_keys[index - 1] : QString();
    }

private:
    // Keys of the popup shown last, in item order. Empty until the first showing.
    QStringList m_keys;
};

// The favourite row marking the window popups ask for.
class frmMainMenuHost : public MenuHost {
public:
    explicit frmMainMenuHost(frmMain *w) : m_w(w) {}
    void MarkFavoriteConnected(int listIndex, int connectionKey) override
    {
        // Favourite rows count from 1, so a listIndex of 0 or one past RowCount is ignored and no
        // row is touched.
        if (!m_w || listIndex < 1 || listIndex > m_w->RowCount())
            return;
        // The tag ties the row to its connection by key, and the icon next to it marks the same
        // row. Both are set together so that they agree.
        m_w->SetRowTag(listIndex, connectionKey);
        m_w->SetRowIcon(listIndex, 2);
    }
    // A new favourite that starts from the connection's in-memory entry.
    void AddServerToFavorites(clsServer &server) override
    {
        // Without a main window there is no editor to open, so the request goes to the base class
        // instead.
        if (m_w)
            m_w->OpenServerEditor(NewServerFromConnection(server));
        else
            MenuHost::AddServerToFavorites(server);
    }
    void CloseDccChatConnection(QObject *window) override
    {
        // The cast gives null for a window of another type as well as for a null pointer, so both
        // are passed over.
        if (auto *chat = qobject_cast<frmDccChat *>(window))
            chat->CloseConnection();
    }
    QString DccChatNick(QObject *window) override
    {
        auto *chat = qobject_cast<frmDccChat *>(window);
        return chat ? chat->strNick : QString();
    }

private:
    // A QPointer, because the host is handed to setMenuHost as a shared object and may be called
    // after the window is gone. It then reads as null and the methods above take their other path.
    QPointer<frmMain> m_w;
};

// Converts a point inside a widget to screen twips. The mapping is done in pixels first and scaled
// afterwards: at 15 twips per pixel, screen pixel 100 becomes 1500. Rounding to the nearest twip
// avoids a constant pull towards zero when the factor is fractional.
QPoint screenTwips(const QWidget *w, const QPoint &local = QPoint())
{
    const QPoint g = w->mapToGlobal(local);
    return QPoint(int(std::lround(g.x() * TwipsPerPixelX(w))), int(std::lround(g.y() * TwipsPerPixelY(w))));
}

} // namespace

// ---- Hooks ------------------------------------------------------------------

MainWindowHooks MainWindowMenuHooks(MainWindowHooks hooks)
{
    // Each hook is filled only when it is empty, so a caller's own choice wins. The struct came in
    // by value, and the caller has to use the returned copy to get the additions.
    if (!hooks.InstallMenus)
        hooks.InstallMenus = [](frmMain &w) {
            frmMainMenus::Install(w);
            InstallAuxWindows(w);
        };
    if (!hooks.LoadEmoticonPicker)
        hooks.LoadEmoticonPicker = [] { AuxWindowSet::Of().EmoticonPicker(); };
    if (!hooks.CreateHelpPopup)
        hooks.CreateHelpPopup = [](frmMain &w) {
            // The owner is set before the popup is created, so it is already in place while the
            // help popup is built.
            popupMenus().Owner = &w;
            popupMenus().CreateHelpPopup();
            w.Input()->setHelpPopup(std::make_shared<HelpPopupFromSet>());
        };
    if (!hooks.CreateScriptMenu)
        hooks.CreateScriptMenu = [](frmMain &) { popupMenus().CreateScriptMenu(); };
    if (!hooks.CheckNewVersion)
        hooks.CheckNewVersion = [](std::function<void(bool)> done) {
            // The check can also run with no main window. The application object then stands in as
            // owner.
            QObject *owner = frmMain::Instance();
            auto *check = new UpdateCheck(program().ProgramFolder, QLatin1String(ProgramFileVersion),
                                          owner ? owner : QCoreApplication::instance());
            // The check itself is the connection's context, so the handler goes away with it.
            // deleteLater only schedules the deletion, which keeps this lambda and the callback it
            // holds alive while done runs; a direct delete would destroy them in the middle of the
            // call.
            QObject::connect(check, &UpdateCheck::Done, check, [check, done = std::move(done)](bool newer) {
                check->deleteLater();
                done(newer);
            });
            // Started only after the connection is made, so that a result reported at once still
            // finds its handler.
            check->Start();
        };
    if (!hooks.RunWizard)
        hooks.RunWizard = [](const QStringList &arguments) { RunFirstStartWizard(program().ProgramFolder, arguments); };
    if (!hooks.ShowContextHelp)
        hooks.ShowContextHelp = [](const QString &title, const QString &text, int height, int width, int x, int y) {
            // Three outcomes: the installed menus show the tip, a window without a usable ShowTip
            // reports the balloon as not available, and with no window at all nothing happens.
            frmMain *w = frmMain::Instance();
            frmMainMenus *menus = w ? frmMainMenus::Of(*w) : nullptr;
            if (menus && menus->ShowTip)
                menus->ShowTip(title, text, height, width, x, y);
            else if (w)
                w->NotAvailable(QStringLiteral("The tip balloon"));
        };
    if (!hooks.ShowServerEditor)
        hooks.ShowServerEditor = ShowServerEditorWindow;
    if (!hooks.ShowHelpTopic)
        hooks.ShowHelpTopic = [](int command, int data, const QString &page) {
            frmMain *w = frmMain::Instance();
            frmMainMenus *menus = w ? frmMainMenus::Of(*w) : nullptr;
            // Without installed menus the help request is dropped silently, unlike the tip hook
            // above, which reports it.
            if (menus && menus->Bar())
                menus->Bar()->HelpWithFallback(command, data, page);
        };
    // After this point none of the hooks handled here is empty, whichever of them the caller had
    // supplied.
    return hooks;
}

// ---- Actions ----------------------------------------------------------------

void frmMainMenuActions::ConnectSelectedServer()
{
    // The favourite-list actions only forward to the window, which owns the list and its
    // selection. With no window they do nothing.
    if (m_w)
        m_w->ConnectSelectedServer();
}

void frmMainMenuActions::DisconnectSelectedServer()
{
    if (m_w)
        m_w->DisconnectSelectedServer();
}

void frmMainMenuActions::AddServerEntry()
{
    if (m_w)
        m_w->AddServerEntry();
}

void frmMainMenuActions::EditSelectedServer()
{
    if (m_w)
        m_w->EditSelectedServer();
}

void frmMainMenuActions::ShowFullServerList()
{
    frmServerList::ShowList(m_w);
}

void frmMainMenuActions::DeleteSelectedServer()
{
    if (m_w)
        m_w->DeleteSelectedServer();
}

void frmMainMenuActions::ChangeSelectedNickname()
{
    if (m_w)
        m_w->ChangeSelectedNickname();
}

int frmMainMenuActions::SelectedFavoriteRow() const
{
    // 0 means no row, which fits the row numbers counted from 1 in MarkFavoriteConnected.
    return m_w ? m_w->SelectedRow() : 0;
}

void frmMainMenuActions::ShowSettings(int page)
{
    if (m_w)
        ShowSettingsDialog(m_w, page);
}

namespace {

// The editors' help: the help file by context, else the web page (of the
// program's site, or a full address).
void editorHelp(const QPointer<frmMain> &w, int context, const QString &page)
{
    constexpr int HelpContext = 15;
    frmMainMenus *menus = w ? frmMainMenus::Of(*w) : nullptr;
    // A page beginning with "http" goes straight to the browser, since the help file has no
    // context for it. Other pages are handed to the menu bar together with the context number, as
    // long as the menus are installed.
    if (!page.startsWith(QLatin1String("http")) && menus && menus->Bar())
        menus->Bar()->HelpWithFallback(HelpContext, context, page);
    else
        OpenInDefaultBrowser(page);
}

} // namespace

// The editors are children of the main window: one of each, kept while it
// lives, so the popup editor's search text and script survive a closing.
void frmMainMenuActions::ShowPopupEditor(int tab)
{
    if (!m_w)
        return;
    // The existing editor is found by its type among the window's direct children, so no pointer
    // has to be stored or cleared when the editor is destroyed.
    auto *editor = m_w->findChild<frmPopupMenus *>(QString(), Qt::FindDirectChildrenOnly);
    if (!editor) {
        editor = new frmPopupMenus(m_w);
        // Set once, when the editor is created. The lambda captures the window and not this
        // object, so the editor does not depend on how long the actions object lives.
        editor->ShowHelp = [w = m_w](int context, const QString &page) { editorHelp(w, context, page); };
    }
    // Runs for a new and for a reused editor alike, so the requested tab applies in both cases.
    editor->Open(tab);
}

void frmMainMenuActions::ShowAliasEditor(int tab)
{
    if (!m_w)
        return;
    auto *editor = m_w->findChild<frmAliases *>(QString(), Qt::FindDirectChildrenOnly);
    if (!editor) {
        editor = new frmAliases(m_w);
        editor->ShowHelp = [w = m_w](int context, const QString &page) { editorHelp(w, context, page); };
        // Lets the alias editor give the keyboard back to the main window's input. The window is
        // tested at the time of the call, not when the callback is set.
        editor->FocusInput = [w = m_w] {
            if (w)
                w->FocusInput(QStringLiteral("frmAliases mnuClose"), false);
        };
    }
    editor->Open(tab);
}

void frmMainMenuActions::ShowEmoticonOrganizer()
{
    AuxWindowSet::Of().ShowOrganizer(true);
}

void frmMainMenuActions::ShowFavoriteChannels(bool modal)
{
    AuxWindowSet::Of().ShowFavoriteChannels(modal);
}

void frmMainMenuActions::ShowBuddyList()
{
    AuxWindowSet::Of().ShowBuddyList();
}

void frmMainMenuActions::ShowAbout()
{
    AuxWindowSet::Of().ShowAbout();
}

void frmMainMenuActions::ShowQuickHelpTip()
{
    // The QuickHelp tip is the one ShowHelpTip lets through outside help mode, so this command
    // works at any time.
    if (frmMainMenus *menus = m_w ? frmMainMenus::Of(*m_w) : nullptr)
        menus->ShowHelpTip(frmMainMenus::Tip::QuickHelp);
}

// F12: the Updater with the running version; the main program runs on. A
// start that fails says so in the console: a key that silently does nothing
// leaves the user guessing.
void frmMainMenuActions::AutoUpdate()
{
    // A packaged program is the package manager's to update.
    if (const QString package = program().SystemPackage; !package.isEmpty()) {
        // With a package name present the updater is not started even when there is no console to
        // write to: the return below is outside this test.
        if (m_w && m_w->Console())
            m_w->Console()->AddText(QStringLiteral("* ") + SystemPackageUpdateLine(package), program().ColorSlots[11]);
        return;
    }
    // The message joins folder and program name with no separator between them, so ProgramFolder
    // has to end in one for the path to read correctly.
    if (!StartUpdater(program().ProgramFolder, QLatin1String(ProgramVersionResource)) && m_w)
        m_w->NotAvailable(QStringLiteral("The updater (") + program().ProgramFolder +
                          QLatin1String(UpdaterProgramName) + QStringLiteral(")"));
}

// The start-up check's switch: a ticked item writes the check off.
void frmMainMenuActions::CheckUpdateOnStartup()
{
    frmMainMenus *menus = m_w ? frmMainMenus::Of(*m_w) : nullptr;
    QAction *item = menus ? menus->Bar()->Item(QStringLiteral("mnuCheckUpdate")) : nullptr;
    if (!item)
        return;
    // The new value is worked out from the old tick, so the file is written before the tick
    // changes. A ticked item writes "0" and is then unticked; with the two steps swapped, file and
    // menu would say opposite things.
    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("CheckNew"),
             item->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
    item->setChecked(!item->isChecked());
}

void frmMainMenuActions::Exit()
{
    // The close goes through the shut-down's questions like the title bar's.
    if (m_w)
        m_w->close();
}

// Mode 0 cascades, 1 stacks windows one above the other, 2 puts them side by side and 3 lines up
// the minimised ones. Another mode moves nothing, though it still clears the window's record of
// maximised children.
void frmMainMenuActions::ArrangeWindows(int mode)
{
    if (!m_w)
        return;
    QMdiArea *mdi = m_w->MdiArea();
    QList<QMdiSubWindow *> shown, icons;
    // Stacking order runs from the bottom window to the top one. The cascade below relies on this:
    // the last window placed and raised is the one that was on top before.
    for (QMdiSubWindow *sub : mdi->subWindowList(QMdiArea::StackingOrder)) {
        // Hidden subwindows take no part, so they neither move nor use up a share of the space.
        if (sub->isHidden())
            continue;
        (sub->isMinimized() ? icons : shown).append(sub);
    }
    const QRect area = mdi->viewport()->rect();
    // After an arrangement no window is maximised any more.
    if (mode != 3)
        m_w->setAllWindowsMaxed(false);
    switch (mode) {
    case 0: {
        // Every frame at the cascade's size, the active one on top: the
        // toolkit's own cascade sizes frames by their contents' hint, which
        // leaves a chat window a bare caption.
        const QList<QRect> places = CascadePlaces(int(shown.size()), area.size(), m_w->ChildMinimumSize(), 26);
        for (int i = 0; i < shown.size(); ++i) {
            // A maximised window is restored first, because the geometry set next is meant for its
            // normal state.
            if (shown[i]->isMaximized())
                shown[i]->showNormal();
            shown[i]->setGeometry(places[i]);
            shown[i]->raise();
        }
        return;
    }
    case 1:
    case 2: {
        // Horizontally: one above the other, full width; vertically: side by side.
        const int n = int(shown.size());
        // With no visible window the loop body never runs, so the divisions by n below cannot meet
        // a zero.
        for (int i = 0; i < n; ++i) {
            QMdiSubWindow *sub = shown[i];
            if (sub->isMaximized())
                sub->showNormal();
            if (mode == 1) {
                // Both edges come from the index instead of adding up a rounded height, so
                // neighbours share an edge and the last one ends exactly at the border. For a
                // height of 100 and three windows the edges are 0, 33, 66 and 100, giving heights
                // of 33, 33 and 34.
                const int top = area.height() * i / n, bottom = area.height() * (i + 1) / n;
                sub->setGeometry(0, top, area.width(), bottom - top);
            } else {
                const int left = area.width() * i / n, right = area.width() * (i + 1) / n;
                sub->setGeometry(left, 0, right - left, area.height());
            }
        }
        return;
    }
    case 3: {
        // The icons of minimised windows in a row along the bottom.
        int x = 0, y = area.height();
        // Here y is the bottom edge of the current row, so an icon's top is y minus its own
        // height. Rows fill from the left and further rows go upwards.
        for (QMdiSubWindow *sub : icons) {
            const QSize s = sub->size();
            // In an area 400 wide, icons of 160 go to x 0 and 160; the third would end at 480, so
            // it starts a new row at 0. The x > 0 test keeps an icon wider than the whole area in
            // the row it starts, instead of leaving an empty row below it.
            if (x > 0 && x + s.width() > area.width()) {
                x = 0;
                y -= s.height();
            }
            sub->move(x, y - s.height());
            x += s.width();
        }
        return;
    }
    default:
        return;
    }
}

void frmMainMenuActions::ShowChildWindow(QWidget *window)
{
    if (m_w)
        m_w->ShowChild(window, false);
    else
        MainMenuActions::ShowChildWindow(window);
}

// The tray, skins and browser are the desktop layer's (MainWindowHooks);
// without it the base's console line says they are missing.
#define VELMORA_DESKTOP_ACTION(name, call, fallback)                                                                  \
    if (m_w && m_w->Hooks().name)                                                                                      \
        m_w->Hooks().name call;                                                                                        \
    else                                                                                                               \
        fallback;

// If the window has this hook it is called, otherwise the base class method runs. The same choice
// is made for the other desktop actions below.
void frmMainMenuActions::MinimizeToTray() { VELMORA_DESKTOP_ACTION(MinimizeToTray, (), MainMenuActions::MinimizeToTray()) }
void frmMainMenuActions::RestoreFromTray() { VELMORA_DESKTOP_ACTION(RestoreFromTray, (), MainMenuActions::RestoreFromTray()) }
void frmMainMenuActions::EnableSkins() { VELMORA_DESKTOP_ACTION(EnableSkins, (), MainMenuActions::EnableSkins()) }
void frmMainMenuActions::ReloadSkins() { VELMORA_DESKTOP_ACTION(ReloadSkins, (), MainMenuActions::ReloadSkins()) }
void frmMainMenuActions::SelectSkin(int number)
{
    // The hook counts skins from 0 and the menu from 1, so skin 1 is passed as 0. The base class
    // gets the menu's number unchanged.
    VELMORA_DESKTOP_ACTION(SelectSkin, (number - 1), MainMenuActions::SelectSkin(number))
}
void frmMainMenuActions::OpenBrowserWindow(const QString &address)
{
    VELMORA_DESKTOP_ACTION(OpenBrowserWindow, (address), MainMenuActions::OpenBrowserWindow(address))
}
#undef VELMORA_DESKTOP_ACTION

// The leading :: in the body selects the free function of the same name. Without it the method
// would call itself without end.
void frmMainMenuActions::OpenSavedChannelList(clsServer &server, int connectionKey, const QString &name,
                                              const QString &fileName)
{
    ::OpenSavedChannelList(server, connectionKey, name, fileName);
}

// ---- Installing ---------------------------------------------------------------

frmMainMenus *frmMainMenus::Of(const frmMain &window)
{
    // Only direct children are searched, matching the parent the constructor sets.
    return window.findChild<frmMainMenus *>(QString(), Qt::FindDirectChildrenOnly);
}

frmMainMenus *frmMainMenus::Install(frmMain &window)
{
    // A second call returns the object already there. Another one would add a second set of
    // connections and event filters, and each click would be handled twice.
    if (frmMainMenus *existing = Of(window))
        return existing;
    // The window is passed on as QObject parent, so it owns the object and deletes it; callers
    // must not.
    return new frmMainMenus(window);
}

frmMainMenus::frmMainMenus(frmMain &window) : QObject(&window), m_w(window)
{
    // ShowTip is a replaceable function, and this is its default. Height comes before width in its
    // arguments, and the main window is added as the owner of the tip.
    ShowTip = [this](const QString &title, const QString &text, int height, int width, int x, int y) {
        ShowContextHelp(title, text, height, width, &m_w, x, y);
    };
    // The parts built here have to be stored before the wire and startup methods below run,
    // because those use m_bar and m_toolbar without testing them.
    const InstalledMenus menus = InstallMenus(&m_w, std::make_shared<frmMainMenuActions>(&m_w), m_w.WindowBar());
    m_bar = menus.bar;
    m_toolbar = menus.toolbar;
    m_popups = menus.windowPopups;
    m_w.installMenuBar(m_bar->Bar());
    m_w.installToolBar(m_toolbar->Bar());
    setMenuHost(std::make_shared<frmMainMenuHost>(&m_w));
    // DCC chat windows tell the window popup what its connect item reads.
    SetDccChatFactory([popups = QPointer<WindowPopups>(m_popups)]() -> IDccChatWindow * {
        auto *chat = new frmDccChat;
        // The factory can be called, and its chats can live, longer than the popups. The QPointer
        // turns a late caption change into a no-op instead of a write to a deleted object.
        QObject::connect(chat, &frmDccChat::ConnectCaptionChanged, chat, [popups](const QString &caption) {
            if (popups)
                popups->DccConnectCaption = caption;
        });
        return chat;
    });
    wireViewTargets();
    applyStartupTicks();
    wireInput();

    // Qt delivers the mouse events of an item view to its viewport, not to the view, so the
    // filters go there. The two pointers are kept so that eventFilter can tell which list was
    // clicked.
    m_nickViewport = m_w.NickList()->List()->viewport();
    m_serverViewport = m_w.lvServers()->viewport();
    m_nickViewport->installEventFilter(this);
    m_serverViewport->installEventFilter(this);
    connect(m_w.WindowBar(), &ChanBar::ContextHelp, this, [this] { ShowHelpTip(Tip::WindowBar); });
    connect(m_w.WindowBar(), &ChanBar::ChangeDock, this, [this](int side) {
        // The bar was dragged to another side: the menu follows (the side is
        // saved at shut-down).
        int toolbarSide = 0;
        // The order of the names carries the side numbers: top 1, bottom 2, left 3, right 4. If
        // mnuDockTBLeft is ticked, i is 2 and the side becomes 3; with none ticked it stays 0.
        const char *tb[] = {"mnuDockTBTop", "mnuDockTBBottom", "mnuDockTBLeft", "mnuDockTBRight"};
        for (int i = 0; i < 4; ++i)
            if (QAction *a = m_bar->Item(QLatin1String(tb[i])); a && a->isChecked())
                toolbarSide = i + 1;
        // SetDockTicks takes all three sides at once, so the two that did not change are read back
        // and passed along with the new one.
        m_bar->SetDockTicks(side, toolbarSide, m_w.DockSide());
    });
    connect(&m_w, &frmMain::nickDockSideChanged, this, [this](int side) {
        // The nick list docks only left (3) or right (4). Both items are set on each change, so
        // the old tick is cleared along with setting the new one.
        for (const auto &[name, itemSide] : {std::pair{"mnuDockNLLeft", 3}, std::pair{"mnuDockNLRight", 4}})
            if (QAction *a = m_bar->Item(QLatin1String(name)))
                a->setChecked(side == itemSide);
    });
    connect(&m_w, &frmMain::headerMenuRequested, this, [this](bool nickPanel, const QPoint &at) {
        if (auto *menu = m_bar->Bar()->findChild<QMenu *>(nickPanel ? QStringLiteral("mnuNL") : QStringLiteral("mnuSL")))
            menu->popup(at);
    });
    // The popups are released only when the shut-down has finished, so they stay available while
    // it is still running.
    connect(&m_w, &frmMain::shutDownFinished, this, [] { popupMenus().Release(); });
}

void frmMainMenus::wireViewTargets()
{
    MenuViewTargets &view = m_bar->View();
    view.ToolBar = m_toolbar->Bar();
    view.ChannelBar = m_w.WindowBar();
    // The panels are found by object name, so renaming a widget leaves its target null without a
    // build error.
    view.Dock = m_w.findChild<QWidget *>(QStringLiteral("picDock"));
    view.LowerPanel = m_w.findChild<QWidget *>(QStringLiteral("picLower"));
    view.ServerButtons = m_w.findChild<QWidget *>(QStringLiteral("picServerButtons"));
    view.SideButtons = m_w.findChild<QWidget *>(QStringLiteral("picButton1"));
    view.BottomButtons = m_w.findChild<QWidget *>(QStringLiteral("picButton2"));
    view.NickListHeader = m_w.NickList()->List()->header();
    view.ServerListHeader = m_w.lvServers()->header();
    frmMain *w = &m_w;
    view.SizeControls = [w] { w->SizeControls(); };
    view.SetChanBarDock = [w](int side) { w->setChanBarSide(side); };
    view.SetToolBarDock = [tb = QPointer<MainToolBar>(m_toolbar)](int side) {
        if (tb)
            tb->Dock(side);
    };
    view.SetNickListDock = [w](int side) { w->setDockSide(side); };
    // The toggles show and hide these widgets directly: the window's own
    // record of them follows, so a later re-layout keeps the user's choice.
    for (QWidget *widget : {view.Dock.data(), view.LowerPanel.data(), view.ServerButtons.data(), view.ChannelBar.data()})
        if (widget) {
            // The same widgets get the event filter and an entry in m_viewWidgets. Both are
            // needed: the filter delivers the show and hide events, and the list lets eventFilter
            // recognise whose they are.
            widget->installEventFilter(this);
            m_viewWidgets.append(widget);
        }
}

void frmMainMenus::applyStartupTicks()
{
    if (QAction *check = m_bar->Item(QStringLiteral("mnuCheckUpdate"))) {
        // Only a checkable action can carry a tick, so this comes before setChecked.
        check->setCheckable(true);
        check->setChecked(m_w.CheckUpdateTicked());
    }
    const bool side = keyIsOne("SideNickButton");
    // The two nick button places exclude each other. If both keys are "1", the side wins and the
    // bottom counts as off.
    const bool bottom = !side && keyIsOne("BottomNickButton");
    // Most of these keys say what is hidden while the ticks say what is shown, so they are
    // negated: HideToolbar=1 gives false. The default "0" therefore means visible. The side and
    // bottom buttons are stored as shown and passed as they are.
    m_bar->SetViewTicks(!keyIsOne("HideToolbar"), !keyIsOne("HideChanBar"), !keyIsOne("HideNickList"), side, bottom,
                        LeadingNumber(menusViewKey(QStringLiteral("HideNicklistHeader"), QStringLiteral("0"))) != 1,
                        !keyIsOne("HideServerList"), !keyIsOne("HideServerButtons"),
                        LeadingNumber(menusViewKey(QStringLiteral("HideServerHeader"), QStringLiteral("0"))) != 1);
    Guarded(QStringLiteral("MDIMain"), QStringLiteral("Form_Load:15"), [&] {
        const int chanBar = LeadingNumber(menusViewKey(QStringLiteral("ChanBarDock"), QStringLiteral("1")));
        int toolBar = LeadingNumber(menusViewKey(QStringLiteral("ToolBarDock"), QStringLiteral("1")));
        // Another number docks the toolbar on the top with no item ticked.
        m_toolbar->Dock(toolBar >= 1 && toolBar <= 4 ? toolBar : 1);
        // Done after the docking call, which needs the real number. A stored 7 docks the toolbar
        // on side 1 and then becomes 0, the value for no tick; the window bar's number falls back
        // to 1 instead.
        if (toolBar < 1 || toolBar > 4)
            toolBar = 0;
        m_bar->SetDockTicks(chanBar >= 1 && chanBar <= 4 ? chanBar : 1, toolBar, m_w.DockSide());
    });
    // Here a number other than 0 turns small icons on, not just 1.
    m_toolbar->SetSmallIcons(
        LeadingNumber(menusViewKey(QStringLiteral("ToolBarSmallIcons"), QStringLiteral("0"))) != 0);
}

void frmMainMenus::wireInput()
{
    InputArea *input = m_w.Input();
    connect(input, &InputArea::colorClicked, this, [this] { colorClicked(); });
    // This handler only adds the explanation in help mode; outside it, the click passes through
    // here without effect.
    connect(input, &InputArea::emoticonClicked, this, [this] {
        if (MainWindow().HelpMode())
            ShowHelpTip(Tip::EmoticonButton);
    });
    connect(input, &InputArea::closePickers, this, [] { AuxWindowSet::Of().ClosePickers(); });
}

void frmMainMenus::colorClicked()
{
    // In help mode a click explains the button instead of using it, so the picker stays as it is.
    if (MainWindow().HelpMode()) {
        ShowHelpTip(Tip::ColorButton);
        return;
    }
    ToggleColorPicker(m_w);
    // The click took the keyboard to the button. Focus goes back to the input so the user can go
    // on typing.
    m_w.FocusInput(QStringLiteral("cmdColor2"), false);
}

// ---- Events -------------------------------------------------------------------

bool frmMainMenus::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // These two events report that the widget itself was shown or hidden within its parent. Plain
    // Show and Hide also arrive when the whole window appears or disappears, and would be mistaken
    // for a choice of the user.
    if (type == QEvent::ShowToParent || type == QEvent::HideToParent) {
        for (const QPointer<QWidget> &w : std::as_const(m_viewWidgets))
            if (w == watched) {
                m_w.SyncViewFlag(w);
                break;
            }
        // False lets the event go on to the widget; the filter only watches.
        return false;
    }
    if (type != QEvent::MouseButtonRelease || (watched != m_nickViewport && watched != m_serverViewport))
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    const Qt::MouseButton button = me->button();
    // The event object no longer exists when the queued lambda runs, so button and position are
    // copied out here and captured by value.
    const QPoint global = me->globalPosition().toPoint();
    const bool nickList = watched == m_nickViewport;
    // The release is handled once the list has taken it (selection first).
    QTimer::singleShot(0, this, [this, nickList, button, global] {
        if (nickList)
            NickListReleased(button, global);
        else
            ServerListReleased(button, global);
        // Tips answer the left button and popups the right one, so a single release never brings
        // up both.
        if (button == Qt::LeftButton && MainWindow().HelpMode())
            ShowHelpTip(nickList ? Tip::NickList : Tip::ServerList);
    });
    return false;
}

void frmMainMenus::ServerListReleased(Qt::MouseButton button, const QPoint &globalPos)
{
    if (button != Qt::RightButton || !m_bar)
        return;
    // exec returns only when the popup has closed, so the chosen item has been handled by then.
    Guarded(frmMainMenusModule, QStringLiteral("lvServers_MouseUp"), [&] { m_bar->ServerListPopup()->exec(globalPos); });
}

void frmMainMenus::NickListReleased(Qt::MouseButton button, const QPoint &globalPos)
{
    // Both variables live outside the guarded block so the code after it can see how it ended.
    // Only the last statement sets step to 9, which means each early return, such as an empty
    // selection or a cancelled popup, leaves a lower number.
    int step = 1;
    bool limited = false;
    const bool ran = Guarded(frmMainMenusModule, QStringLiteral("NickList MouseUp:"), [&] {
        NickListTable *list = m_w.NickList()->List();
        const NickListModel &model = sharedNickList().Model();
        QList<int> selected;
        if (list->selectionModel())
            for (const QModelIndex &i : list->selectionModel()->selectedRows())
                selected.append(i.row());
        // An empty list or selection stops here, so the popup is neither rebuilt nor shown.
        if (model.rowCount() == 0 || selected.isEmpty())
            return;
        step = 2;
        // Every release rebuilds it, so the popup always shows its file.
        popupMenus().CreateNickListPopup();
        // Fetched after the rebuild, because a pointer taken earlier could refer to the popup that
        // was just replaced.
        clsPopupMenu *menu = popupMenus().Popup(PopupKind::NickList);
        if (button != Qt::RightButton || !menu)
            return;
        // The account line describes one nick, so it is added only when exactly one row is
        // selected. As the popup is rebuilt on each release, lines from earlier clicks do not pile
        // up.
        if (selected.size() == 1)
            AddAccountLine(*menu, model.Account(selected.first()));
        step = 4;
        // Beside the dock when it is on the right, else just inside the
        // list; as high as the pointer is down the list, from the window's
        // top.
        const double tppX = TwipsPerPixelX(&m_w), tppY = TwipsPerPixelY(&m_w);
        QWidget *dock = m_w.findChild<QWidget *>(QStringLiteral("picDock"));
        // With the dock on the right, a window 1000 pixels wide, a dock of 200 and 15 twips per
        // pixel give (1000 - 200) * 15 = 12000. Otherwise it is the list's offset inside its panel
        // plus 100 twips.
        const double left = m_w.DockSide() == 4 && dock
                                ? (m_w.frameGeometry().width() - dock->width()) * tppX
                                : list->mapTo(m_w.NickList(), QPoint(0, 0)).x() * tppX + 100;
        const double top = list->mapFromGlobal(globalPos).y() * tppY;
        const int chosen = menu->ShowPopupMenu(qint32(std::lround(left)), qint32(std::lround(top)), 0, 0, 0, 0, true);
        // Looked up again because the set may have rebuilt the popup while it was open. The chosen
        // number is then checked against the current item count before its key is read.
        menu = popupMenus().Popup(PopupKind::NickList);
        if (chosen < 1 || !menu || chosen > menu->Count())
            return;
        step = 6;
        QString command = menu->ItemKey(chosen);
        const int key = program().CurrentServerKey;
        // With no connection list or no server for the key, the limit is worked out from a mode
        // count of 0.
        clsServer *server = program().Connections ? program().Connections->Server(qint16(key)) : nullptr;
        const int limit = NickRowLimit(server ? server->MaxModes() : 0);
        // Rows from the last to the first, at most the limit; "\|" is a bar
        // of the command, "|" separates commands that each run for the rows.
        std::sort(selected.begin(), selected.end(), std::greater<int>());
        // Nick and host are copied before a command runs. Commands can change the nick list, and
        // row numbers read later could then point at other people.
        QList<NickRow> rows;
        for (int r : std::as_const(selected))
            rows.append(NickRow{NickOfRowText(model.Text(r)), model.Host(r)});
        // The rows are already in descending order, so a cut keeps those furthest down: with rows
        // 0 to 4 selected and a limit of 3, rows 4, 3 and 2 remain.
        if (rows.size() > limit) {
            rows = rows.mid(0, limit);
            limited = true;
        }
        // The mark hides escaped bars from the split. "a\|b|c" becomes two parts, and the first
        // gets its "\|" back in the loop, so the runs see "a\|b" and "c".
        command.replace(QStringLiteral("\\|"), PopupBarMark);
        // Each part gets one "/" as the whole command does: a second would
        // expand the line again, with the nick and host already in it.
        const QStringList parts = command.split(QLatin1Char('|'));
        for (QString part : parts) {
            part.replace(PopupBarMark, QStringLiteral("\\|"));
            // Each command runs for all rows before the next one starts: two commands on two nicks
            // give first, first, second, second. For nick ann with host u@h, $fullhost becomes
            // ann!u@h.
            for (const NickRow &row : std::as_const(rows))
                RunPopupCommand(part,
                                {{QStringLiteral("$nick"), row.nick},
                                 {QStringLiteral("$$1"), row.nick},
                                 {QStringLiteral("$fullhost"), row.nick + QLatin1Char('!') + row.host},
                                 {QStringLiteral("$host"), row.host}},
                                key, false);
        }
        step = 9;
    });
    // Focus moves to the input only after a full run. When the limit cut rows off it stays on the
    // list.
    if (ran && step == 9 && !limited)
        m_w.FocusInput(QStringLiteral("NickList MouseUp"), false);
}

// ---- Help-mode tips ------------------------------------------------------------

void frmMainMenus::ShowHelpTip(Tip tip)
{
    // The tips for controls belong to help mode. QuickHelp is exempt because a command asks for it
    // directly.
    if (tip != Tip::QuickHelp && !MainWindow().HelpMode())
        return;
    if (!ShowTip)
        return;
    const QString title = QStringLiteral("Velmora User Tip");
    // The controls' places are taken on the screen, not in their containers:
    // those match the screen only for a window in the screen's corner, and
    // elsewhere would put a tip away from what it explains.
    const QPoint main(int(std::lround(m_w.frameGeometry().x() * TwipsPerPixelX(&m_w))),
                      int(std::lround(m_w.frameGeometry().y() * TwipsPerPixelY(&m_w))));
    const QPoint input = screenTwips(m_w.Input());
    QWidget *dock = m_w.findChild<QWidget *>(QStringLiteral("picDock"));
    switch (tip) {
    case Tip::ServerList: {
        QWidget *lower = m_w.findChild<QWidget *>(QStringLiteral("picLower"));
        // The first two numbers are height and width, the last two the screen position, all in
        // twips. The tip starts 1500 below the top of the lower panel; a missing dock or panel
        // gives 0 for that coordinate.
        ShowTip(title,
                QStringLiteral("This is the Favorite Server List. It shows your favorite servers. You can select any "
                               "server, and edit it. You can also right click an item in the Server List to bring up "
                               "a Popup Menu."),
                1700, 4000, dock ? screenTwips(dock).x() : 0, lower ? screenTwips(lower).y() + 1500 : 0);
        return;
    }
    case Tip::NickList:
        ShowTip(title,
                QStringLiteral("This is the NickName List. It will show what current nicknames are in the Channel "
                               "Selected. If you are in the Console, it will be blank, and if you are in a Query "
                               "(Private Chat), it will show the nickname of the person you are chatting with."),
                1700, 4000, dock ? screenTwips(dock).x() : 0, screenTwips(m_w.NickList()).y() + 1500);
        return;
    case Tip::WindowBar:
        // Placed 1000 twips in from the window's left edge and level with the top of the bar, so
        // it follows the bar to whichever side it is docked.
        ShowTip(title,
                QStringLiteral("This is the Channel Bar, and is used to select different windows that are open ( ie: "
                               "Console / Channels / Queries ) and each button can also be right clicked to show a "
                               "Popup Menu."),
                1500, 4000, main.x() + 1000, screenTwips(m_w.WindowBar()).y());
        return;
    case Tip::ColorButton:
        // The tip's top is 500 twips above the input area, at the window's left edge.
        ShowTip(title, QStringLiteral("This is to show the Color Picker"), 1000, 3000, main.x(), input.y() - 500);
        return;
    case Tip::EmoticonButton:
        ShowTip(title,
                QStringLiteral("This is to show the Emoticon Picker where you can select an emoticon and it will "
                               "enter the appropriate text into the input box."),
                1200, 4000, main.x(), input.y() - 500);
        return;
    case Tip::QuickHelp:
        // The only tip with its own title. It lines up with the top of the input area, 600 twips
        // in from the window's left edge.
        ShowTip(QStringLiteral("Velmora New User Tip"),
                QStringLiteral("To learn Basic IRC Commands click the ? button below, and it will show some basic IRC "
                               "Commands"),
                1000, 4000, main.x() + 600, input.y());
        return;
    }
}
