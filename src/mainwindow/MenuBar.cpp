/*
 * Builds the menu bar and the favourite list's popup and runs what their items stand for: through
 * MainMenuActions, as a command line for the interpreter, or directly on the bars and panes of the
 * view. The build functions describe items through add, which makes a QAction at once or queues a
 * Waiting entry until the menu is first shown. m_items, m_unmade and m_unplaced record where an
 * item stands: made, still to be made, or not yet in its menu. The view toggles keep the widget,
 * the tick and the key in the main ini file in step.
 */
#include "mainwindow/MenuBar.h"

#include <QAction>
#include <QCursor>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <algorithm>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/HelpPages.h"
#include "core/HomePage.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "mainwindow/StartupRules.h"
#include "menus/PopupMenuSet.h"
#include "core/ChatView.h"
#include "windows/frmChannel.h"
#include "windows/frmDebug.h"
#include "windows/frmQuery.h"

namespace {

const QString Module = QStringLiteral("frmMain");

// Runs a line as if it came from a popup menu: the origin is set to Popup, and key names the
// connection it runs on, 0 when there is none.
void runLine(const QString &line, int key)
{
    CommandContext context;
    context.origin = CommandOrigin::Popup;
    ParseCommands(line, key, context);
}

// Window states: 0 normal, 1 minimised, 2 maximised.
int stateOf(const QWidget *w)
{
    if (!w)
        return 0;
    // Minimised is asked first because a window minimised from the maximised state can carry both
    // flags; it counts as 1, not 2.
    if (w->isMinimized())
        return 1;
    return w->isMaximized() ? 2 : 0;
}

void applyState(QWidget *w, int state)
{
    if (!w)
        return;
    if (state == 1)
        w->showMinimized();
    else if (state == 2)
        w->showMaximized();
    else
        w->showNormal();
}

// The frame of the active child window (its MDI sub-window when it has one).
QWidget *activeChildFrame()
{
    auto *w = qobject_cast<QWidget *>(program().ActiveWindow.data());
    if (!w)
        return nullptr;
    // Inside the MDI area the sub-window carries the minimised and maximised states, so changing
    // the inner widget would not change the frame.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        return sub;
    return w;
}

} // namespace

QString MainMenuBar::MakerPage(const QString &path)
{
    return HomePageBase() + path;
}

QString MainMenuBar::ChannelSearchName()
{
    return QStringLiteral("SearchIRC");
}

QString MainMenuBar::ChannelSearchTemplate()
{
    return QStringLiteral("https://searchirc.com/search.php?F=partial&I=##&T=chan");
}

// With the default template the text "#qt" turns "I=##&T=chan" into "I=%23qt&T=chan". Each "##" in
// a template is replaced, and a template without one comes back unchanged.
QString MainMenuBar::ChannelSearchAddress(const QString &templ, const QString &text)
{
    // The whole search text is one query value: "#", "&", blanks and the
    // rest are encoded, so it can never add parameters of its own.
    QString address = templ;
    address.replace(QStringLiteral("##"), QString::fromLatin1(QUrl::toPercentEncoding(text)));
    return address;
}

// The bar object belongs to the window as its child. Null actions are replaced by the base
// MainMenuActions, so the handlers can call m_actions without a check. A null window is accepted
// too: deferContent then does nothing and the items go straight into their menus.
MainMenuBar::MainMenuBar(QMainWindow *window, std::shared_ptr<MainMenuActions> actions)
    : QObject(window)
    , m_window(window)
    , m_actions(actions ? std::move(actions) : std::make_shared<MainMenuActions>())
{
    m_bar = new QMenuBar(window);
    buildMain();
    buildOptions();
    buildDcc();
    buildServerList();
    buildView();
    m_skinsMenu = m_bar->addMenu(QStringLiteral("S&kins"));
    m_skinsMenu->setObjectName(QStringLiteral("mnuSkinsMain"));
    SetSkins({}, 0, false);
    // The command menu entry: hidden until the command menu has items.
    QAction *script = m_bar->addAction(QStringLiteral("ScriptMenu"));
    script->setObjectName(QStringLiteral("mnuScriptMenu"));
    script->setVisible(false);
    m_items.insert(script->objectName(), script);
    connect(script, &QAction::triggered, this, [this, script] {
        // Under its entry, as the bar's other menus open: a fixed offset less
        // the window's own place on the screen drifts off as the window moves.
        const QRect r = m_bar->actionGeometry(script);
        popupMenus().RunScriptMenu(m_bar->mapToGlobal(r.bottomLeft()));
    });
    buildWindow();
    buildHelp();
    buildServerListPopup();
    if (window)
        window->setMenuBar(m_bar);
    // The hook can still be called after this object is gone, so it holds a QPointer and does
    // nothing once the bar is destroyed.
    popupMenus().ScriptMenuVisible = [bar = QPointer<MainMenuBar>(this)](bool on) {
        if (bar)
            bar->SetScriptMenuVisible(on);
    };
}

MainMenuBar::~MainMenuBar() = default;

// Returns the new action, or null when the item was only queued: that happens for an item without
// a shortcut in a menu marked to make its items when placed. Callers that use the result, as
// toggle in buildView does, must therefore work on a menu without that mark.
QAction *MainMenuBar::add(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut,
                          std::function<void()> run)
{
    // Qt needs an action for a shortcut to work: those are made at once.
    if (shortcut.isEmpty() && m_makeWhenPlaced.contains(menu)) {
        Waiting item;
        item.name = QLatin1String(name);
        item.caption = caption;
        item.run = std::move(run);
        // The name is read here before the next line moves the entry into the list.
        m_unmade.insert(item.name, menu);
        m_unplaced[menu].append(std::move(item));
        return nullptr;
    }
    QAction *action = makeItem(menu, QLatin1String(name), caption, shortcut, std::move(run));
    place(menu, action);
    return action;
}

void MainMenuBar::addHidden(QMenu *menu, const char *name, const QString &caption)
{
    if (QAction *action = add(menu, name, caption, QKeySequence(), {})) {
        action->setVisible(false);
        action->setEnabled(false);
    } else {
        // add has just appended the entry, so the last one is this item; PlaceItems applies the
        // flag once the action is made.
        m_unplaced[menu].last().hidden = true;
    }
}

// Makes the action as a child of the menu, connects it and files it in m_items under its name. It
// does not put it into the menu: add does that through place, PlaceItems through addActions.
QAction *MainMenuBar::makeItem(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &shortcut,
                               std::function<void()> run)
{
    auto *action = new QAction(caption, menu);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);
        // A shortcut works for an action some widget holds: the window
        // holds it while its menu is not built.
        if (m_unplaced.contains(menu) && m_window)
            m_window->addAction(action);
    }
    // The handler runs through Guarded under a label such as "mnuConnect_Click". addHidden passes
    // an empty function, so its items stay unconnected.
    if (run) {
        const QString label = name + QStringLiteral("_Click");
        // A click on an unticked toolbar item first ticks it; the handler unticks it again, and
        // ToggleToolbar then reads the state from before the click and flips it itself. setChecked
        // emits no triggered signal, so the handler does not set itself off again.
        connect(action, &QAction::triggered, this, [action, run = std::move(run), label] {
            // The commands flip their own ticks: undo the flip of the click.
            if (action->isCheckable())
                action->setChecked(!action->isChecked());
            Guarded(Module, label, run);
        });
    }
    m_items.insert(name, action);
    return action;
}

// Finds an item by name whether it is made or not. Asking for a queued one builds its whole menu,
// which is why a const method casts const away; an unknown name gives null.
QAction *MainMenuBar::Item(const QString &name) const
{
    if (QAction *action = m_items.value(name))
        return action;
    if (QMenu *menu = m_unmade.value(name)) {
        // Made with its menu's other items, in their order, as a first show would.
        const_cast<MainMenuBar *>(this)->PlaceItems(menu);
        return m_items.value(name);
    }
    return nullptr;
}

// The toolbar submenu is deferred without the make-when-placed mark, so the action exists at once
// and the result is not null. After the submenu has been shown, further items go directly to its
// end.
QAction *MainMenuBar::AddToolbarItem(const char *name, const QString &caption, std::function<void()> run)
{
    return add(m_toolbarMenu, name, caption, QKeySequence(), std::move(run));
}

void MainMenuBar::separator(QMenu *menu)
{
    if (m_makeWhenPlaced.contains(menu)) {
        // An entry with neither action nor name stands for a separator; PlaceItems recognises it
        // by that.
        m_unplaced[menu].append(Waiting{});
        return;
    }
    auto *line = new QAction(menu);
    line->setSeparator(true);
    place(menu, line);
}

QMenu *MainMenuBar::subMenu(QMenu *menu, const QString &caption, const char *name)
{
    auto *sub = new QMenu(caption, menu);
    sub->setObjectName(QLatin1String(name));
    place(menu, sub->menuAction());
    deferContent(sub);
    return sub;
}

// A menu's items are reached by name and their shortcuts work from the
// start, but they go into the menu, which lays out and keeps a record for
// each, when it is first shown. A menu that makes its items when placed
// (no ticks read by name, no submenus) makes only those with a shortcut
// before that.
void MainMenuBar::deferContent(QMenu *menu, bool makeWhenPlaced)
{
    // Without a window the menu is not entered in m_unplaced, so add and place put its items in
    // directly.
    if (!m_window)
        return;
    // Has to run before the menu's first item is added, since add and place look at these records
    // to decide whether to queue.
    m_unplaced.insert(menu, {});
    if (makeWhenPlaced)
        m_makeWhenPlaced.insert(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { PlaceItems(menu); });
}

// Queues the action while the menu has a record in m_unplaced, in the same list as the unmade
// entries, so that made and unmade items keep the order in which they were added.
void MainMenuBar::place(QMenu *menu, QAction *action)
{
    const auto waiting = m_unplaced.find(menu);
    if (waiting == m_unplaced.end())
        menu->addAction(action);
    else {
        Waiting item;
        item.action = action;
        waiting->append(std::move(item));
    }
}

// Empties the menu's queue into the menu: finished actions are taken as they are, named entries
// become actions and nameless ones separators. Runs on the first show or when Item asks for an
// unmade item; a repeated call does nothing.
void MainMenuBar::PlaceItems(QMenu *menu)
{
    const auto waiting = m_unplaced.find(menu);
    if (waiting == m_unplaced.end())
        return;
    // The list is moved out and both records are dropped before an action is made, so makeItem
    // sees the menu as placed and anything added from then on goes straight into it.
    const QList<Waiting> items = std::move(*waiting);
    m_unplaced.erase(waiting);
    m_makeWhenPlaced.remove(menu);
    QList<QAction *> actions;
    actions.reserve(items.size());
    for (const Waiting &w : items) {
        QAction *action = w.action;
        if (!action && w.name.isEmpty()) {
            action = new QAction(menu);
            action->setSeparator(true);
        } else if (!action) {
            // From here on the name is found in m_items, which makeItem fills. The key sequence is
            // empty because an item with a shortcut was already made by add.
            m_unmade.remove(w.name);
            action = makeItem(menu, w.name, w.caption, QKeySequence(), w.run);
            if (w.hidden) {
                action->setVisible(false);
                action->setEnabled(false);
            }
        }
        actions.append(action);
    }
    menu->addActions(actions);
}

bool MainMenuBar::ItemsPlaced(QMenu *menu) const
{
    return !m_unplaced.contains(menu);
}

// Main is not deferred, so its items are made and placed at once. The restore item depends on
// that: setVisible is called on the result of add, which would be null in a menu that makes its
// items when placed.
void MainMenuBar::buildMain()
{
    QMenu *m = m_bar->addMenu(QStringLiteral("&Main"));
    m->setObjectName(QStringLiteral("mnuMain"));
    addHidden(m, "mnuTest", QStringLiteral("Test Menu"));
    add(m, "mnuConnect", QStringLiteral("&Connect"), QKeySequence(Qt::CTRL | Qt::Key_F1),
        [this] { m_actions->ConnectSelectedServer(); });
    add(m, "mnuDisconnect", QStringLiteral("&Disconnect"), QKeySequence(Qt::CTRL | Qt::Key_F2),
        [this] { m_actions->DisconnectSelectedServer(); });
    separator(m);
    add(m, "mnuBrowser", QStringLiteral("New Browser Window"), QKeySequence(),
        [this] { m_actions->OpenBrowserWindow(MakerPage(QStringLiteral("/site"))); });
    separator(m);
    add(m, "mnuDebug", QStringLiteral("Debug Window"), QKeySequence(Qt::CTRL | Qt::Key_D), [this] { DebugWindow(); });
    add(m, "mnuAutoUpdate", QStringLiteral("Auto Updater"), QKeySequence(Qt::Key_F12),
        [this] { m_actions->AutoUpdate(); });
    add(m, "mnuCheckUpdate", QStringLiteral("Check for Update on Startup"), QKeySequence(),
        [this] { m_actions->CheckUpdateOnStartup(); });
    separator(m);
    add(m, "mnuToTray", QStringLiteral("Minimize to Tray"), QKeySequence(Qt::CTRL | Qt::Key_T),
        [this] { m_actions->MinimizeToTray(); });
    add(m, "mnuRestoreTray", QStringLiteral("Restore from Tray"), QKeySequence(), [this] { m_actions->RestoreFromTray(); })
        ->setVisible(false);
    add(m, "mnuExit", QStringLiteral("E&xit"), QKeySequence(), [this] { m_actions->Exit(); });
}

void MainMenuBar::buildOptions()
{
    QMenu *m = m_bar->addMenu(QStringLiteral("&Options"));
    m->setObjectName(QStringLiteral("mnuOptions"));
    deferContent(m, true);
    const auto page = [this](int n) { return [this, n] { m_actions->ShowSettings(n); }; };
    add(m, "mnuProgramSettings", QStringLiteral("Program Settings..."), QKeySequence(), page(1));
    add(m, "mnuServerSettings", QStringLiteral("Server Settings..."), QKeySequence(), page(2));
    add(m, "mnuViewSettings", QStringLiteral("View Settings..."), QKeySequence(), page(3));
    add(m, "mnuColors", QStringLiteral("Colors..."), QKeySequence(Qt::CTRL | Qt::Key_G), page(5));
    add(m, "mnuFonts", QStringLiteral("Fonts..."), QKeySequence(), page(8));
    add(m, "mnuSounds", QStringLiteral("Sounds..."), QKeySequence(), page(9));
    separator(m);
    add(m, "mnuPopupedit", QStringLiteral("PopupMenu Editor..."), QKeySequence(Qt::CTRL | Qt::Key_P),
        [this] { m_actions->ShowPopupEditor(1); });
    add(m, "mnuScriptEditor", QStringLiteral("Script Editor..."), QKeySequence(Qt::CTRL | Qt::Key_S),
        [this] { m_actions->ShowPopupEditor(2); });
    add(m, "mnuAliasEdit", QStringLiteral("Alias Editor..."), QKeySequence(Qt::CTRL | Qt::Key_I),
        [this] { m_actions->ShowAliasEditor(1); });
    add(m, "mnuIdentEdit", QStringLiteral("Identifier Editor..."), QKeySequence(Qt::CTRL | Qt::Key_M),
        [this] { m_actions->ShowAliasEditor(2); });
    separator(m);
    add(m, "mnuEmotEditor", QStringLiteral("Emoticon Organizer..."), QKeySequence(),
        [this] { m_actions->ShowEmoticonOrganizer(); });
    add(m, "mnuFaveChan", QStringLiteral("Favorite Channels..."), QKeySequence(Qt::CTRL | Qt::Key_L),
        [this] { m_actions->ShowFavoriteChannels(false); });
    add(m, "mnuURLCatch", QStringLiteral("URL Catcher..."), QKeySequence(),
        [this] { CurrentCommand(QStringLiteral("/urldetect")); });
    add(m, "mnuTriggerList", QStringLiteral("!Trigger Catcher..."), QKeySequence(),
        [this] { CurrentCommand(QStringLiteral("/trigger")); });
    add(m, "mnuBuddyList", QStringLiteral("BuddyList..."), QKeySequence(), [this] { m_actions->ShowBuddyList(); });
}

void MainMenuBar::buildDcc()
{
    QMenu *m = m_bar->addMenu(QStringLiteral("&DCC"));
    m->setObjectName(QStringLiteral("mnuDCC"));
    deferContent(m, true);
    add(m, "mnuDCCSend", QStringLiteral("Send..."), QKeySequence(),
        [this] { DccPrompt(QStringLiteral("DCC Send a File"), QStringLiteral("/dcc send ")); });
    add(m, "mnuDCCChat", QStringLiteral("Chat..."), QKeySequence(),
        [this] { DccPrompt(QStringLiteral("Start DCC Chat Session"), QStringLiteral("/dcc chat ")); });
    separator(m);
    add(m, "mnuDCCOptions", QStringLiteral("Options..."), QKeySequence(), [this] { m_actions->ShowSettings(10); });
}

// Autojoin and AutoPerform act on the current connection here, while the favourite list's popup
// runs the same commands for the connections of the selected row.
void MainMenuBar::buildServerList()
{
    QMenu *m = m_bar->addMenu(QStringLiteral("&Server List"));
    m->setObjectName(QStringLiteral("mnuServList"));
    deferContent(m, true);
    add(m, "mnuServerListAdd", QStringLiteral("&Add Server..."), QKeySequence(), [this] { m_actions->AddServerEntry(); });
    add(m, "mnuServerListDelete", QStringLiteral("&Delete Server"), QKeySequence(),
        [this] { m_actions->DeleteSelectedServer(); });
    add(m, "mnuServerListEdit", QStringLiteral("&Edit Server..."), QKeySequence(Qt::CTRL | Qt::Key_E),
        [this] { m_actions->EditSelectedServer(); });
    separator(m);
    add(m, "mnuAutoJoin", QStringLiteral("Autojoin Channels"), QKeySequence(),
        [this] { CurrentCommand(QStringLiteral("/autojoin")); });
    add(m, "mnuAutoPerform", QStringLiteral("Run AutoPerform"), QKeySequence(),
        [this] { CurrentCommand(QStringLiteral("/autoperform")); });
    separator(m);
    add(m, "mnuShowFullList", QStringLiteral("Show Full Server List..."), QKeySequence(),
        [this] { m_actions->ShowFullServerList(); });
}

void MainMenuBar::buildView()
{
    QMenu *m = m_bar->addMenu(QStringLiteral("&View"));
    m->setObjectName(QStringLiteral("mnuView"));
    // Deferred without the make-when-placed mark: the ticks are set and read through m_items
    // before the menu has been opened, and toggle uses the action that add returns.
    deferContent(m);
    const auto toggle = [](QAction *a, bool on) {
        a->setCheckable(true);
        a->setChecked(on);
        return a;
    };
    toggle(add(m, "mnuFullScreen", QStringLiteral("Full Screen Mode"), QKeySequence(Qt::CTRL | Qt::Key_F12),
               [this] { FullScreen(); }),
           false);
    separator(m);
    QMenu *tb = m_toolbarMenu = subMenu(m, QStringLiteral("Toolbar"), "mnuTB");
    toggle(add(tb, "mnuViewToolbar", QStringLiteral("Show Toolbar"), QKeySequence(), [this] { ToggleToolbar(); }), true);
    // The toolbar's own items (customise, save, restore, small icons) are
    // added by the toolbar (MainToolBar).
    separator(m);
    toggle(add(m, "mnuViewChannelBar", QStringLiteral("Channel Bar"), QKeySequence(), [this] { ToggleChannelBar(); }),
           true);
    separator(m);
    QMenu *nl = subMenu(m, QStringLiteral("Nick List"), "mnuNL");
    toggle(add(nl, "mnuViewNicklist", QStringLiteral("Show Nick List"), QKeySequence(), [this] { ToggleNickList(); }),
           true);
    toggle(add(nl, "mnuNicklistSideButtons", QStringLiteral("Nick List Buttons Side"), QKeySequence(),
               [this] { NickButtonsSide(); }),
           false);
    toggle(add(nl, "mnuNicklistBottomButtons", QStringLiteral("Nick List Buttons Bottom"), QKeySequence(),
               [this] { NickButtonsBottom(); }),
           false);
    toggle(add(nl, "mnuNicklistHeader", QStringLiteral("Show Nick List Header"), QKeySequence(),
               [this] { NickListHeader(); }),
           false);
    QMenu *sl = subMenu(m, QStringLiteral("Server List"), "mnuSL");
    toggle(add(sl, "mnuViewServerList", QStringLiteral("Show Server List"), QKeySequence(),
               [this] { ToggleServerList(); }),
           true);
    toggle(add(sl, "mnuViewServerButtons", QStringLiteral("Server Buttons"), QKeySequence(),
               [this] { ToggleServerButtons(); }),
           true);
    toggle(add(sl, "mnuServerListHeader", QStringLiteral("Show Server List Header"), QKeySequence(),
               [this] { ServerListHeader(); }),
           false);
    separator(m);
    // items, captions and sides are read in parallel and must have the same length, as the loop
    // ends with items alone. Sides are 1 top, 2 bottom, 3 left and 4 right; the nick list offers
    // just 3 and 4. dock and side are copied into the handler, which outlives the lists.
    const auto dockMenu = [&](const char *name, const QString &caption, std::initializer_list<const char *> items,
                              std::initializer_list<const char *> captions, std::initializer_list<int> sides,
                              void (MainMenuBar::*dock)(int)) {
        QMenu *d = subMenu(m, caption, name);
        auto c = captions.begin();
        auto s = sides.begin();
        for (const char *item : items) {
            const int side = *s++;
            toggle(add(d, item, QLatin1String(*c++), QKeySequence(), [this, dock, side] { (this->*dock)(side); }),
                   false);
        }
    };
    dockMenu("mnuDockChanbar", QStringLiteral("Dock Channel Bar"),
             {"mnuDockTop", "mnuDockBottom", "mnuDockLeft", "mnuDockRight"}, {"Top", "Bottom", "Left", "Right"},
             {1, 2, 3, 4}, &MainMenuBar::DockChannelBar);
    separator(m);
    dockMenu("mnuDockTB", QStringLiteral("Dock Toolbar"),
             {"mnuDockTBTop", "mnuDockTBBottom", "mnuDockTBLeft", "mnuDockTBRight"},
             {"Top", "Bottom", "Left", "Right"}, {1, 2, 3, 4}, &MainMenuBar::DockToolbar);
    separator(m);
    dockMenu("mnuDockNL", QStringLiteral("Dock Nick List"), {"mnuDockNLLeft", "mnuDockNLRight"}, {"Left", "Right"},
             {3, 4}, &MainMenuBar::DockNickList);
    SetDockTicks(1, 1, 4);
}

void MainMenuBar::buildWindow()
{
    m_windowMenu = m_bar->addMenu(QStringLiteral("&Window"));
    m_windowMenu->setObjectName(QStringLiteral("mnuWindow"));
    deferContent(m_windowMenu, true); // before the window list, which follows the items
    add(m_windowMenu, "mnuTileHorz", QStringLiteral("Tile &Horizontally"), QKeySequence(),
        [this] { m_actions->ArrangeWindows(1); });
    add(m_windowMenu, "mnuTileVert", QStringLiteral("Tile &Vertically"), QKeySequence(),
        [this] { m_actions->ArrangeWindows(2); });
    add(m_windowMenu, "mnuCascade", QStringLiteral("&Cascade"), QKeySequence(), [this] { m_actions->ArrangeWindows(0); });
    add(m_windowMenu, "mnuIconize", QStringLiteral("&Arrange"), QKeySequence(), [this] { m_actions->ArrangeWindows(3); });
    separator(m_windowMenu);
    add(m_windowMenu, "mnuJumpToMarker", QStringLiteral("&Jump to Marker Line"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), [this] { JumpToMarker(); });
    // Slots run in the order of their connection, and deferContent made its own above, so at the
    // first show the fixed items are in place when the window list is appended.
    connect(m_windowMenu, &QMenu::aboutToShow, this, &MainMenuBar::fillWindowList);
}

// Rebuilds the numbered window list at each show of the Window menu. The actions of the last show,
// its separator among them, are removed first; m_windowListActions holds just those, so the fixed
// items stay.
void MainMenuBar::fillWindowList()
{
    for (QAction *a : std::as_const(m_windowListActions)) {
        m_windowMenu->removeAction(a);
        a->deleteLater();
    }
    m_windowListActions.clear();
    const QList<ChildWindow *> windows = OpenWindows().Windows();
    if (windows.isEmpty())
        return;
    m_windowListActions.append(m_windowMenu->addSeparator());
    int n = 0;
    for (ChildWindow *w : windows) {
        if (!w->IsShown())
            continue;
        QString caption = w->Facts().caption;
        // A single & would mark a shortcut letter: "R&D" is written as "R&&D" so that the menu
        // shows "R&D".
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The caption goes in with the last arg call, so a "%1" in it stays text. The first shown
        // window reads "&1 caption", which makes 1 its key.
        QAction *a = m_windowMenu->addAction(QStringLiteral("&%1 %2").arg(++n).arg(caption));
        a->setCheckable(true);
        a->setChecked(IsActiveWindow(w));
        // The window may be closed between the showing of the menu and the click; the QPointer is
        // then null and the click does nothing.
        const QPointer<QObject> target(w->Object());
        connect(a, &QAction::triggered, this, [target] {
            if (ChildWindow *child = target ? AsChildWindow(target.data()) : nullptr) {
                SetActiveWindow(child);
                child->ShowAndFocus();
            }
        });
        m_windowListActions.append(a);
    }
}

// Works for channel and query windows; with another kind active, or none, view stays null and
// nothing happens.
void MainMenuBar::JumpToMarker()
{
    QObject *active = program().ActiveWindow.data();
    ChatView *view = nullptr;
    if (auto *channel = qobject_cast<frmChannel *>(active))
        view = channel->ChatView();
    else if (auto *query = qobject_cast<frmQuery *>(active))
        view = query->ChatView();
    if (view)
        view->JumpToMarker();
}

void MainMenuBar::buildHelp()
{
    QMenu *m = m_bar->addMenu(QStringLiteral("&Help"));
    m->setObjectName(QStringLiteral("mnuMainHelp"));
    deferContent(m, true);
    add(m, "mnuHelp", QStringLiteral("Velmora Help"), QKeySequence(Qt::Key_F1),
        [this] { HelpWithFallback(0, 0, QStringLiteral("/pages/help5/index.htm")); });
    add(m, "mnuVelmoraWebSite", QStringLiteral("Velmora Website"), QKeySequence(), [this] {
        // The home page is read from the ini file at the click, with the maker's page as the
        // default, so a changed entry counts without a restart.
        m_actions->OpenAddress(ReadINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("HomePage"),
                                       MakerPage(QStringLiteral("/site"))));
    });
    add(m, "mnuHelp1", QStringLiteral("Help on IRC Basics"), QKeySequence(),
        [this] { HelpWithFallback(15, 1000, QStringLiteral("/pages/help5/ircbasics.htm")); });
    separator(m);
    add(m, "mnuForum", QStringLiteral("Velmora Online Forums"), QKeySequence(),
        [this] { m_actions->OpenAddress(MakerPage(QStringLiteral("/forum/"))); });
    add(m, "mnuFAQ", QStringLiteral("Velmora Online FAQ"), QKeySequence(),
        [this] { m_actions->OpenAddress(MakerPage(QStringLiteral("/faq/"))); });
    add(m, "mnuEmailSupport", QStringLiteral("Email Velmora Support"), QKeySequence(), [this] { SupportMail(); });
    addHidden(m, "mnuEmailErrorLog", QStringLiteral("Email Support ErrorLog"));
    separator(m);
    add(m, "mnuShowTips", QStringLiteral("Show IRC Quick Help Tip"), QKeySequence(),
        [this] { m_actions->ShowQuickHelpTip(); });
    add(m, "mnuQuickStart", QStringLiteral("QuickStart Guide"), QKeySequence(),
        [this] { m_actions->OpenAddress(HelpPage(QStringLiteral("/pages/help/quickstart.htm"))); });
    separator(m);
    add(m, "mnuHelp2", QStringLiteral("Search for Channels (") + ChannelSearchName() + QLatin1Char(')'), QKeySequence(),
        [this] { ChannelSearch(); });
    separator(m);
    add(m, "mnuAbout", QStringLiteral("&About Velmora..."), QKeySequence(), [this] { m_actions->ShowAbout(); });
}

void MainMenuBar::buildServerListPopup()
{
    // Made as a child of the window and not added to the bar. Item names have to differ from those
    // of the bar's menus, "mnuConnectSL" beside "mnuConnect", because m_items holds one action per
    // name and a second insert would replace the first.
    m_serverListPopup = new QMenu(QStringLiteral("ServerListPopup"), m_window);
    m_serverListPopup->setObjectName(QStringLiteral("mnuServerListPopup"));
    QMenu *m = m_serverListPopup;
    deferContent(m, true);
    add(m, "mnuConnectSL", QStringLiteral("Connect"), QKeySequence(), [this] { m_actions->ConnectSelectedServer(); });
    add(m, "mnuDisconnectSL", QStringLiteral("Disconnect"), QKeySequence(),
        [this] { m_actions->DisconnectSelectedServer(); });
    add(m, "mnuRemoveSrv", QStringLiteral("Remove Server"), QKeySequence(), [this] { RemoveSelectedEntry(); });
    separator(m);
    add(m, "mnuEditSL", QStringLiteral("Edit Server..."), QKeySequence(), [this] { m_actions->EditSelectedServer(); });
    add(m, "mnuAddSL", QStringLiteral("Add New Server..."), QKeySequence(), [this] { m_actions->AddServerEntry(); });
    add(m, "mnuDeleteSL", QStringLiteral("Delete Server"), QKeySequence(), [this] { m_actions->DeleteSelectedServer(); });
    add(m, "mnuNicknameSL", QStringLiteral("Edit Nickname..."), QKeySequence(),
        [this] { m_actions->ChangeSelectedNickname(); });
    separator(m);
    add(m, "mnuAutoJoinSL", QStringLiteral("Autojoin Channels"), QKeySequence(),
        [this] { EntryCommand(QStringLiteral("/autojoin")); });
    add(m, "mnuAutoPerformSL", QStringLiteral("Run AutoPerform"), QKeySequence(),
        [this] { EntryCommand(QStringLiteral("/autoperform")); });
}

// ---- Settings of the bars ----------------------------------------------------------

void MainMenuBar::SetViewTicks(bool toolbar, bool channelBar, bool nickList, bool sideButtons, bool bottomButtons,
                               bool nickHeader, bool serverList, bool serverButtons, bool serverHeader)
{
    const std::pair<const char *, bool> ticks[] = {
        {"mnuViewToolbar", toolbar},       {"mnuViewChannelBar", channelBar},
        {"mnuViewNicklist", nickList},     {"mnuNicklistSideButtons", sideButtons},
        {"mnuNicklistBottomButtons", bottomButtons}, {"mnuNicklistHeader", nickHeader},
        {"mnuViewServerList", serverList}, {"mnuViewServerButtons", serverButtons},
        {"mnuServerListHeader", serverHeader}};
    // setChecked emits no triggered signal, so no bar is shown or hidden by this. The lookup has
    // no null check and relies on buildView having made these actions at once.
    for (const auto &t : ticks)
        m_items.value(QLatin1String(t.first))->setChecked(t.second);
}

void MainMenuBar::tickOne(const QStringList &items, int chosen)
{
    for (int i = 0; i < items.size(); ++i)
        if (QAction *a = m_items.value(items[i]))
            a->setChecked(i == chosen);
}

void MainMenuBar::SetDockTicks(int chanBarSide, int toolBarSide, int nickSide)
{
    // Sides count from 1 and list positions from 0: side 3 of the channel bar gives index 2,
    // "mnuDockLeft". The nick list has no top or bottom, so its sides 3 and 4 become 0 and 1.
    tickOne({"mnuDockTop", "mnuDockBottom", "mnuDockLeft", "mnuDockRight"}, chanBarSide - 1);
    tickOne({"mnuDockTBTop", "mnuDockTBBottom", "mnuDockTBLeft", "mnuDockTBRight"}, toolBarSide - 1);
    tickOne({"mnuDockNLLeft", "mnuDockNLRight"}, nickSide - 3);
}

// Refills the Skins menu from scratch. selected counts from 1, so 0 ticks no skin. With available
// false the names are listed but disabled, get no handler and are left out of m_skinActions.
void MainMenuBar::SetSkins(const QStringList &names, int selected, bool enabled, bool available)
{
    // clear deletes the actions the menu owns, so the pointers in m_skinActions and under the two
    // fixed names in m_items are stale until they are dropped or replaced below.
    m_skinsMenu->clear();
    m_skinActions.clear();
    QAction *enable = m_skinsMenu->addAction(QStringLiteral("Enable Skins"));
    enable->setObjectName(QStringLiteral("mnuSkinsEnable"));
    m_items.insert(enable->objectName(), enable);
    enable->setCheckable(true);
    enable->setChecked(enabled);
    connect(enable, &QAction::triggered, this, [this] { Guarded(Module, QStringLiteral("mnuSkinsEnable"), [this] { m_actions->EnableSkins(); }); });
    QAction *reload = m_skinsMenu->addAction(QStringLiteral("Reload Skins.ini"));
    reload->setObjectName(QStringLiteral("mnuReloadSkins"));
    m_items.insert(reload->objectName(), reload);
    connect(reload, &QAction::triggered, this, [this] { Guarded(Module, QStringLiteral("mnuReloadSkins_Click"), [this] { m_actions->ReloadSkins(); }); });
    m_skinsMenu->addSeparator();
    for (int i = 0; i < names.size(); ++i) {
        QAction *skin = m_skinsMenu->addAction(names[i]);
        if (!available) {
            skin->setEnabled(false);
            continue;
        }
        skin->setCheckable(true);
        skin->setChecked(i + 1 == selected);
        const int number = i + 1;
        connect(skin, &QAction::triggered, this, [this, number] { Guarded(Module, QStringLiteral("mnuSkin_Click"), [this, number] { m_actions->SelectSkin(number); }); });
        m_skinActions.append(skin);
    }
}

void MainMenuBar::SetScriptMenuVisible(bool visible)
{
    if (QAction *a = m_items.value(QStringLiteral("mnuScriptMenu")))
        a->setVisible(visible);
}

// ---- Commands -------------------------------------------------------------------------

void MainMenuBar::CurrentCommand(const QString &line)
{
    // Key 0 means that there is no current connection; the item then does nothing, unlike
    // DccPrompt, which passes its line on.
    const int key = program().CurrentServerKey;
    if (key != 0)
        runLine(line, key);
}

void MainMenuBar::DccPrompt(const QString &title, const QString &command)
{
    const std::optional<QString> nick = prompter().InputBox(QStringLiteral("Enter Nickname"), title, QString());
    // No value and an empty nickname both end here, so no half command such as "/dcc send " is
    // run.
    if (!nick || nick->isEmpty())
        return;
    // Also without a connection: the interpreter says none is open.
    runLine(command + *nick, program().CurrentServerKey);
}

void MainMenuBar::DebugWindow()
{
    // DebugWindowOpen allows one debug window at a time: while it is set, the existing one is
    // brought forward. The :: is needed, as the plain name would call this method again.
    if (program().DebugWindowOpen) {
        if (frmDebug *debug = ::DebugWindow())
            debug->ShowAndFocus();
        return;
    }
    program().DebugWindowOpen = true;
    auto *debug = new frmDebug();
    debug->setAttribute(Qt::WA_DeleteOnClose);
    m_actions->ShowChildWindow(debug);
    DrawBar();
}

void MainMenuBar::HelpWithFallback(int command, int data, const QString &page)
{
    // shown becomes true only when ShowHelpFile says so; otherwise the page is opened, from the
    // local copy or the site as HelpPage decides.
    bool shown = false;
    Guarded(Module, QStringLiteral("HelpFile"), [&] { shown = m_actions->ShowHelpFile(command, data); });
    if (!shown)
        Guarded(Module, QStringLiteral("HelpPage"), [&] { m_actions->OpenAddress(HelpPage(page)); });
}

QString MainMenuBar::HelpPage(const QString &page)
{
    // The pages that ship with the program; the site only when they are gone.
    const QUrl local = LocalHelpPage(page);
    return local.isEmpty() ? MakerPage(page) : local.toString();
}

void MainMenuBar::ChannelSearch()
{
    const std::optional<QString> text = prompter().InputBox(
        QStringLiteral("Enter channel name to search for (Most Channels starts with '#' ) or don't start with a # and "
                       "searches topics as well."),
        QStringLiteral("IRC Channel Search (") + ChannelSearchName() + QLatin1Char(')'), QString());
    const QString templ = ReadINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("IRCSearch"),
                                  ChannelSearchTemplate());
    if (!text || text->isEmpty())
        return;
    m_actions->OpenAddress(ChannelSearchAddress(templ, *text));
}

void MainMenuBar::SupportMail()
{
    m_actions->OpenAddress(QStringLiteral("mailto:") + SupportEmailAddress() + QStringLiteral("?subject=Velmora%20Support"));
}

void MainMenuBar::EntryCommand(const QString &line)
{
    // Rows count from 1, with 0 for no selection. The line is run for every connection whose
    // ListIndex equals the row, under that connection's own key; without a match nothing happens.
    const int row = m_actions->SelectedFavoriteRow();
    if (row <= 0 || !program().Connections)
        return;
    for (const colServerList::Controller &c : program().Connections->NewEnum()) {
        clsServer *server = c ? c->Server() : nullptr;
        if (server && server->ListIndex() == row)
            runLine(line, server->CollectionKey());
    }
}

void MainMenuBar::RemoveSelectedEntry()
{
    const int row = m_actions->SelectedFavoriteRow();
    if (row <= 0 || !program().Connections)
        return;
    // Collected first so that they can be sorted by key: with connections 7 and 4 both on the
    // selected row, 4 is the one that gets /remove.
    QList<clsServer *> servers;
    for (const colServerList::Controller &c : program().Connections->NewEnum())
        if (clsServer *server = c ? c->Server() : nullptr)
            servers.append(server);
    std::sort(servers.begin(), servers.end(),
              [](const clsServer *a, const clsServer *b) { return a->CollectionKey() < b->CollectionKey(); });
    for (clsServer *server : servers) {
        if (server->ListIndex() == row) {
            runLine(QStringLiteral("/remove"), server->CollectionKey());
            // Leaves at once, as the command may have destroyed a server that the list still
            // points to.
            return;
        }
    }
}

// ---- View menu ---------------------------------------------------------------------------

void MainMenuBar::writeView(const char *key, bool hidden)
{
    // The flag is written as it is given. The Hide keys get "1" for a hidden part, but
    // SideNickButton and BottomNickButton get "1" for shown buttons, so their callers pass shown.
    WriteINI(program().MainIniPath, QStringLiteral("View Settings"), QLatin1String(key),
             hidden ? QStringLiteral("1") : QStringLiteral("0"));
}

void MainMenuBar::flip(const QString &item)
{
    if (QAction *a = m_items.value(item))
        a->setChecked(!a->isChecked());
}

bool MainMenuBar::ticked(const char *item) const
{
    QAction *a = m_items.value(QLatin1String(item));
    return a && a->isChecked();
}

void MainMenuBar::sizeControls()
{
    if (m_view.SizeControls)
        m_view.SizeControls();
}

namespace {
// Flips a widget's visibility and returns whether it is shown now. A widget
// that is not there counts as hidden and stays so.
bool flipVisible(QWidget *w, bool wasShown)
{
    // Without a widget the caller's state stands in for it: the flipped value is returned, so that
    // the tick and the ini key still change together.
    if (!w)
        return !wasShown;
    w->setVisible(!wasShown);
    return !wasShown;
}
bool shownOf(QWidget *w, bool tick)
{
    // isHidden tells what was asked of the widget itself, while isVisible would also be false as
    // long as a parent is not shown. A missing widget is judged by its tick.
    return w ? !w->isHidden() : tick;
}
} // namespace

// The tick follows its own flip (it is not copied from the widget); the key
// is written from the widget after the change.
void MainMenuBar::ToggleToolbar()
{
    // The tick is read before flip changes it, since it stands in for a missing toolbar. With the
    // toolbar shown and ticked, it is hidden, the tick goes off and HideToolbar becomes "1".
    const bool shown = flipVisible(m_view.ToolBar, shownOf(m_view.ToolBar, ticked("mnuViewToolbar")));
    flip(QStringLiteral("mnuViewToolbar"));
    writeView("HideToolbar", !shown);
}

void MainMenuBar::ToggleChannelBar()
{
    const bool shown = flipVisible(m_view.ChannelBar, shownOf(m_view.ChannelBar, ticked("mnuViewChannelBar")));
    flip(QStringLiteral("mnuViewChannelBar"));
    writeView("HideChanBar", !shown);
}

void MainMenuBar::ToggleNickList()
{
    const bool shown = flipVisible(m_view.Dock, shownOf(m_view.Dock, ticked("mnuViewNicklist")));
    flip(QStringLiteral("mnuViewNicklist"));
    writeView("HideNickList", !shown);
    sizeControls();
}

void MainMenuBar::ToggleServerList()
{
    // Here the tick is flipped first, so the old state is !ticked. With no panel and the tick on,
    // the flip turns it off, !ticked gives true, shown becomes false and HideServerList is written
    // as "1".
    flip(QStringLiteral("mnuViewServerList"));
    const bool shown = flipVisible(m_view.LowerPanel, shownOf(m_view.LowerPanel, !ticked("mnuViewServerList")));
    writeView("HideServerList", !shown);
    sizeControls();
}

void MainMenuBar::ToggleServerButtons()
{
    flip(QStringLiteral("mnuViewServerButtons"));
    const bool shown =
        flipVisible(m_view.ServerButtons, shownOf(m_view.ServerButtons, !ticked("mnuViewServerButtons")));
    writeView("HideServerButtons", !shown);
    sizeControls();
}

void MainMenuBar::NickButtonsSide()
{
    const bool shown = flipVisible(m_view.SideButtons, shownOf(m_view.SideButtons, ticked("mnuNicklistSideButtons")));
    flip(QStringLiteral("mnuNicklistSideButtons"));
    writeView("SideNickButton", shown); // "1" when shown
    // Side and bottom buttons exclude each other: if the bottom ones are on, their tick, key and
    // widget are turned off here. Calling NickButtonsBottom for this would not do, as it would in
    // turn switch off the side buttons just shown.
    if (shownOf(m_view.BottomButtons, ticked("mnuNicklistBottomButtons"))) {
        m_items.value(QStringLiteral("mnuNicklistBottomButtons"))->setChecked(false);
        writeView("BottomNickButton", false);
        if (m_view.BottomButtons)
            m_view.BottomButtons->hide();
    }
    sizeControls();
}

void MainMenuBar::NickButtonsBottom()
{
    const bool shown =
        flipVisible(m_view.BottomButtons, shownOf(m_view.BottomButtons, ticked("mnuNicklistBottomButtons")));
    flip(QStringLiteral("mnuNicklistBottomButtons"));
    writeView("BottomNickButton", shown);
    if (shownOf(m_view.SideButtons, ticked("mnuNicklistSideButtons"))) {
        m_items.value(QStringLiteral("mnuNicklistSideButtons"))->setChecked(false);
        writeView("SideNickButton", false);
        if (m_view.SideButtons)
            m_view.SideButtons->hide();
    }
    sizeControls();
}

void MainMenuBar::NickListHeader()
{
    // shown is the state before the change and so also the new value of the Hide key: a header
    // that was shown is now hidden, and "1" is written.
    const bool shown = shownOf(m_view.NickListHeader, ticked("mnuNicklistHeader"));
    if (m_view.NickListHeader)
        m_view.NickListHeader->setVisible(!shown);
    writeView("HideNickListHeader", shown);
    flip(QStringLiteral("mnuNicklistHeader"));
}

void MainMenuBar::ServerListHeader()
{
    const bool shown = shownOf(m_view.ServerListHeader, ticked("mnuServerListHeader"));
    if (m_view.ServerListHeader)
        m_view.ServerListHeader->setVisible(!shown);
    writeView("HideServerHeader", shown);
    flip(QStringLiteral("mnuServerListHeader"));
}

void MainMenuBar::DockChannelBar(int side)
{
    // The callback moves the bar; without one, just the layout call and the tick remain. No ini
    // key is written here, unlike in the toggles.
    if (m_view.SetChanBarDock)
        m_view.SetChanBarDock(side);
    sizeControls();
    tickOne({"mnuDockTop", "mnuDockBottom", "mnuDockLeft", "mnuDockRight"}, side - 1);
}

void MainMenuBar::DockToolbar(int side)
{
    if (m_view.SetToolBarDock)
        m_view.SetToolBarDock(side);
    tickOne({"mnuDockTBTop", "mnuDockTBBottom", "mnuDockTBLeft", "mnuDockTBRight"}, side - 1);
}

void MainMenuBar::DockNickList(int side)
{
    if (m_view.SetNickListDock)
        m_view.SetNickListDock(side);
    sizeControls();
    tickOne({"mnuDockNLLeft", "mnuDockNLRight"}, side - 3);
}

void MainMenuBar::FullScreen()
{
    // The tick is flipped first and then says which way to go. The bars go through their toggle
    // methods, so their ticks and Hide keys change as if the user had chosen the items, while the
    // window states are kept in two members until full screen is left.
    Guarded(Module, QStringLiteral("mnuFullScreen"), [&] {
        flip(QStringLiteral("mnuFullScreen"));
        const bool entering = ticked("mnuFullScreen");
        if (entering) {
            // A toggle is called only for a bar whose tick is on, as it would otherwise bring a
            // hidden bar back.
            if (ticked("mnuViewToolbar"))
                ToggleToolbar();
            if (ticked("mnuViewNicklist"))
                ToggleNickList();
            if (ticked("mnuViewChannelBar"))
                ToggleChannelBar();
            // Has to be read before showMaximized, or the saved state would be 2 whatever the
            // window was before.
            m_savedMainWindowState = stateOf(m_window);
            if (m_window)
                m_window->showMaximized();
            QWidget *child = activeChildFrame();
            m_savedChildWindowState = stateOf(child);
            if (child)
                child->showMaximized();
        } else {
            if (!ticked("mnuViewChannelBar"))
                ToggleChannelBar();
            if (!ticked("mnuViewToolbar"))
                ToggleToolbar();
            if (!ticked("mnuViewNicklist"))
                ToggleNickList();
            applyState(m_window, m_savedMainWindowState);
            applyState(activeChildFrame(), m_savedChildWindowState);
        }
    });
}
