/*
 * Builds the main window's button bar from one static table and runs the action behind each
 * button. A click passes the button's key to ButtonClick, which calls the menu bar's actions or
 * one of the private handlers here; those ask the user where needed and then run a command line or
 * send to the current server. The same keys serve as object names and make up the layout that is
 * read from the bar, edited in a dialog and stored in the registry. Help mode has no field of its
 * own: the window's pointer holds it.
 */
#include "mainwindow/Toolbar.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <optional>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/HomePage.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/TextHelpers.h"
#include "mainwindow/MenuBar.h"
#include "platform/Registry.h"
#include "windows/IconSet.h"

namespace {

// The module name under which Guarded reports errors from this toolbar.
const QString ToolbarModule = QStringLiteral("frmMain");
// Save and restore share this key and the value name below; changing either makes layouts already
// saved unfindable.
const QString RegistryKey = QStringLiteral("Velmora5\\Settings");
const QString RegistryValue = QStringLiteral("ToolBar1");

struct ToolbarButtonInfo {
    const char *key;
    const char *tip;
    const char *icon;  // the picture of the program's own set
    const char *theme; // the freedesktop standard name, where one fits
};

// The row order is the design order used by Keys and m_buttons. A key is also compared in
// ButtonClick and written to the saved layout, so renaming one breaks its click and drops the
// button from layouts saved earlier. Keys must not contain a comma, which separates them in the
// registry value.
const ToolbarButtonInfo kToolbarButtons[] = {
    {"Colors", "Colors Settings", "colors", "preferences-desktop-theme"},
    {"Settings", "Main Settings", "settings", "preferences-system"},
    {"Fonts", "Font Settings", "fonts", "preferences-desktop-font"},
    {"Popups", "PopupMenu / Script Editor", "popups", nullptr},
    {"Aliases", "Alias Editor", "aliases", nullptr},
    {"List", "Full Channel List", "list", nullptr},
    {"Channels", "Favourite Channels", "channels", nullptr},
    {"ServerEdit", "Server Editor", "serveredit", nullptr},
    {"Buddy", "Buddy List", "buddy", nullptr},
    {"Chat", "Dcc Chat with Someone", "chat", nullptr},
    {"File", "Send a File", "file", "document-send"},
    {"Away", "Set yourself as Away", "away", "user-away"},
    {"Tray", "Put Velmora on the System Tray", "tray", nullptr},
    {"Support", "Join #Velmora Support Channel", "support", nullptr},
    {"Help", "Context sensative help", "help", nullptr},
};

QIcon picture(const ToolbarButtonInfo &b)
{
    // A null theme must become an empty string here: it marks a button for which no standard icon
    // name fits.
    return VelmoraIcon(QLatin1String(b.icon), b.theme ? QLatin1String(b.theme) : QString());
}

// Reads a settings text as a flag: empty, blank, "0" and "false" in any case are off, anything
// else is on, so "-1" and "True" both count as set.
bool isTrue(const QString &value)
{
    const QString v = value.trimmed();
    return !v.isEmpty() && v != QLatin1String("0") && v.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

// Runs a line as if it came from a popup menu, on the server with the given key.
void toolbarRunLine(const QString &line, int key)
{
    CommandContext context;
    context.origin = CommandOrigin::Popup;
    ParseCommands(line, key, context);
}

// Path of a saved channel list. The name comes from a server's settings, so it goes through
// SafeFileName before it becomes part of a path. ProgramFolder is joined without a separator and
// so has to end in one.
QString listFile(const QString &name)
{
    return program().ProgramFolder + QStringLiteral("logs/") + SafeFileName(name) + QStringLiteral(".txt");
}

} // namespace

QStringList MainToolBar::Keys()
{
    QStringList keys;
    for (const ToolbarButtonInfo &b : kToolbarButtons)
        keys.append(QLatin1String(b.key));
    return keys;
}

QString MainToolBar::Tooltip(const QString &key)
{
    for (const ToolbarButtonInfo &b : kToolbarButtons)
        if (key == QLatin1String(b.key))
            return QLatin1String(b.tip);
    return QString();
}

MainToolBar::MainToolBar(QMainWindow *window, MainMenuBar *menus)
    : QObject(window)
    , m_window(window)
    , m_menus(menus)
{
    m_bar = new QToolBar(QStringLiteral("Toolbar"), window);
    m_bar->setObjectName(QStringLiteral("tBar"));
    m_bar->setMovable(false);
    for (const ToolbarButtonInfo &b : kToolbarButtons) {
        QAction *button = m_bar->addAction(QString());
        button->setObjectName(QLatin1String(b.key));
        button->setToolTip(QLatin1String(b.tip));
        button->setIcon(picture(b));
        // Named for a screen reader as its tip names it: the button shows a picture only.
        if (QWidget *shown = m_bar->widgetForAction(button))
            shown->setAccessibleName(QLatin1String(b.tip));
        // Each handler holds its own copy of the key. It does not depend on the button's position,
        // so reordering the bar leaves clicks correct.
        const QString key = QLatin1String(b.key);
        connect(button, &QAction::triggered, this, [this, key] { ButtonClick(key); });
        m_buttons.append(button);
    }
    // Runs after m_bar exists, since SetSmallIcons uses it unchecked. A missing setting reads as
    // 0, which means large pictures; any other number means small ones.
    SetSmallIcons(ReadINILong(program().MainIniPath, QStringLiteral("View Settings"), QStringLiteral("ToolBarSmallIcons"),
                              0) != 0);
    if (window)
        window->addToolBar(Qt::TopToolBarArea, m_bar);
    if (menus) {
        menus->View().ToolBar = m_bar;
        // The menu's view keeps this callback, which may outlive the toolbar; the QPointer turns a
        // late call into nothing.
        menus->View().SetToolBarDock = [self = QPointer<MainToolBar>(this)](int side) {
            if (self)
                self->Dock(side);
        };
        menus->AddToolbarItem("mnuCustomizeTBar", QStringLiteral("Customize Toolbar"), [this] { CustomizeToolbar(); });
        menus->AddToolbarItem("mnuSaveToolBar", QStringLiteral("Save Toolbar"), [this] { SaveToolbar(); });
        menus->AddToolbarItem("mnuRestoreToolBar", QStringLiteral("Restore Toolbar"), [this] { RestoreToolbar(); });
        menus->AddToolbarItem("mnuSmallIcons", QStringLiteral("Small Icons on Toolbar"), [this] { SmallIconsClick(); })
            ->setCheckable(true);
    }
}

// Searches m_buttons rather than the bar, so hidden buttons are found as well and the result does
// not depend on the current layout.
QAction *MainToolBar::Button(const QString &key) const
{
    for (QAction *a : m_buttons)
        if (a->objectName() == key)
            return a;
    return nullptr;
}

void MainToolBar::ButtonClick(const QString &key)
{
    Guarded(ToolbarModule, QStringLiteral("tBar_ButtonClick:") + key, [&] {
        // Without a menu bar the calls go to this default object, which keeps the reference below
        // valid. It lives only for this click. Chat and File need the menu bar itself, so without
        // one their conditions fail and the click does nothing.
        MainMenuActions fallback;
        MainMenuActions &actions = m_menus ? m_menus->Actions() : fallback;
        if (key == QLatin1String("Colors"))
            actions.ShowSettings(5);
        else if (key == QLatin1String("Settings"))
            actions.ShowSettings(1);
        else if (key == QLatin1String("Fonts"))
            actions.ShowSettings(8);
        else if (key == QLatin1String("Popups"))
            actions.ShowPopupEditor(1);
        else if (key == QLatin1String("Aliases"))
            actions.ShowAliasEditor(1);
        else if (key == QLatin1String("List"))
            fullChannelList();
        else if (key == QLatin1String("Channels"))
            actions.ShowFavoriteChannels(true);
        else if (key == QLatin1String("ServerEdit"))
            actions.EditSelectedServer();
        else if (key == QLatin1String("Buddy"))
            actions.ShowBuddyList();
        else if (key == QLatin1String("Chat") && m_menus)
            m_menus->DccPrompt(QStringLiteral("Start DCC Chat Session"), QStringLiteral("/dcc chat "));
        else if (key == QLatin1String("File") && m_menus)
            m_menus->DccPrompt(QStringLiteral("DCC Send a File"), QStringLiteral("/dcc send "));
        else if (key == QLatin1String("Away"))
            awayToggle();
        else if (key == QLatin1String("Tray"))
            actions.MinimizeToTray();
        else if (key == QLatin1String("Support"))
            supportChannel();
        else if (key == QLatin1String("Help"))
            helpToggle();
    });
}

// A server of another network is reached only when the user says so.
void MainToolBar::supportChannel()
{
    const QString server = SupportServerHost();
    // Any answer but Yes, including a closed question, leaves without connecting.
    if (prompter().MessageBox(QStringLiteral("Connect to ") + server +
                                  QStringLiteral(" and join the support channel #velmora?"),
                              int(Prompter::YesNo) + int(Prompter::Question),
                              QStringLiteral("Velmora Support")) != Prompter::Yes)
        return;
    // The current server is read after the answer, so the command runs on the one that is current
    // then, not when the button was clicked.
    toolbarRunLine(QStringLiteral("/joinserv ") + server + QStringLiteral(" #velmora"), program().CurrentServerKey);
}

// Looks for a saved list first, and asks the server only when there is none or the user declines
// it. Cancel on the first question ends everything; No goes on to the download question, so a new
// list takes a second confirmation.
void MainToolBar::fullChannelList()
{
    const int key = program().CurrentServerKey;
    clsServer *server = key != 0 && program().Connections ? program().Connections->Server(qint16(key)) : nullptr;
    if (!server)
        return;
    // The questions below can stay open while the connection closes. The weak pointer notices a
    // deleted server, and the later lookup by key notices one that was replaced or removed from
    // the list.
    const QPointer<clsServer> weak(server);
    const QString title = QStringLiteral("Full Server Channel List");
    const int yesNoCancel = int(Prompter::YesNoCancel) + int(Prompter::Question);
    // Setting 2 names the file when it is filled, otherwise setting 1. Only in the second case is
    // setting 0 tried as well: with 2 empty, 1 "A" and 0 "B", the search goes to A.txt and then
    // B.txt in the logs folder.
    QString name = !server->ServerSetting(2).isEmpty() ? server->ServerSetting(2) : server->ServerSetting(1);
    bool exists = FileExists(listFile(name));
    // Stays 0 when no saved list is found and so no question is asked.
    int answer = 0;
    if (exists) {
        answer = prompter().MessageBox(QStringLiteral("You have a file list already saved. click Yes to load it "
                                                      "(faster) or No to download a new list (more up to date)"),
                                       yesNoCancel, title);
        if (answer == Prompter::Cancel)
            return;
    } else if (server->ServerSetting(2).isEmpty()) {
        name = server->ServerSetting(0);
        exists = FileExists(listFile(name));
        if (exists) {
            answer = prompter().MessageBox(QStringLiteral("Channel File exists for this Server, do you wish to load "
                                                          "it, or get the full server list again?"),
                                           yesNoCancel, title);
            if (answer == Prompter::Cancel)
                return;
        }
    }
    // The connection may have gone while a question was open.
    if (!weak || program().Connections->Server(qint16(key)) != weak.data())
        return;
    if (exists && answer == Prompter::Yes) {
        Guarded(ToolbarModule, QStringLiteral("LoadSavedList"), [&] {
            // This return leaves only the lambda. The one after Guarded ends the method, so a list
            // window that is already open does not lead to a download.
            if (WindowExists(WindowKey::List(key, 1)))
                return;
            if (m_menus)
                m_menus->Actions().OpenSavedChannelList(*weak, key, name, SafeFileName(name) + QStringLiteral(".txt"));
        });
        return;
    }
    // The raw pointer may be used here because the check above has just confirmed it and no
    // question has been asked since.
    const qint32 channels = server->TotalServerChannels();
    // Above 10000 channels the question states the number, to warn of a long list; exactly 10000
    // still gets the short text.
    const QString question = channels > 10000
                                 ? QStringLiteral("There are ") + QString::number(channels) +
                                       QStringLiteral(" Channels on this server, do you want to get the full server "
                                                      "channel list?")
                                 : QStringLiteral("Get the full server channel list?");
    if (prompter().MessageBox(question, int(Prompter::YesNo) + int(Prompter::Question), title) != Prompter::Yes)
        return;
    // Checked again because the second question may also have outlasted the connection.
    if (weak && program().Connections->Server(qint16(key)) == weak.data())
        weak->SendRaw(QStringLiteral("LIST"));
}

void MainToolBar::awayToggle()
{
    // The key is fixed before the prompt, so the command reaches the server whose away state was
    // examined even if another one becomes current meanwhile.
    const int key = program().CurrentServerKey;
    clsServer *server = key != 0 && program().Connections ? program().Connections->Server(qint16(key)) : nullptr;
    if (!server)
        return;
    // Setting 15 holds the away state. When it is set, a bare /away ends it and no reason is asked
    // for.
    if (isTrue(server->ServerSetting(15))) {
        toolbarRunLine(QStringLiteral("/away"), key);
        return;
    }
    const std::optional<QString> reason =
        prompter().InputBox(QStringLiteral("Enter away reason"), QStringLiteral("Set yourself as away"), QString());
    // A cancelled prompt gives no value and an empty one gives no reason; both leave the state
    // alone, as /away without a reason is the command for coming back.
    if (reason && !reason->isEmpty())
        toolbarRunLine(QStringLiteral("/away ") + *reason, key);
}

bool MainToolBar::HelpMode() const
{
    // The attribute shows that the window has a pointer set on itself; without it, cursor() could
    // report one inherited from elsewhere. Code that changes the main window's pointer therefore
    // also ends help mode.
    return m_window && m_window->testAttribute(Qt::WA_SetCursor) &&
           m_window->cursor().shape() == Qt::WhatsThisCursor;
}

void MainToolBar::helpToggle()
{
    if (!m_window)
        return;
    // The first click only changes the pointer. The second restores the arrow before it opens the
    // help index, so help mode is off by the time the page is requested.
    if (HelpMode()) {
        m_window->setCursor(Qt::ArrowCursor);
        if (m_menus)
            m_menus->HelpWithFallback(0, 0, QStringLiteral("/pages/help5/index.htm"));
    } else {
        m_window->setCursor(Qt::WhatsThisCursor);
    }
}

void MainToolBar::SetSmallIcons(bool on)
{
    m_small = on;
    const int size = on ? 16 : 32;
    // The pictures scale; only the size changes.
    m_bar->setIconSize(QSize(size, size));
    // Keeps the menu's check mark in step when the size is changed from code rather than by the
    // menu item.
    if (m_menus)
        if (QAction *item = m_menus->Item(QStringLiteral("mnuSmallIcons")))
            item->setChecked(on);
}

void MainToolBar::SmallIconsClick()
{
    const bool on = !m_small;
    // Stores "-1" for on; the constructor accepts any number other than 0, so the text reads back
    // as small.
    WriteINI(program().MainIniPath, QStringLiteral("View Settings"), QStringLiteral("ToolBarSmallIcons"),
             on ? QStringLiteral("-1") : QStringLiteral("0"));
    SetSmallIcons(on);
}

QStringList MainToolBar::Layout() const
{
    QStringList keys;
    // Takes the order from the bar and not from m_buttons, which keeps the design order. isVisible
    // is the action's own flag, so hiding the whole bar does not empty the layout. Actions without
    // a name are not buttons of the table and are left out.
    for (QAction *a : m_bar->actions())
        if (a->isVisible() && !a->objectName().isEmpty())
            keys.append(a->objectName());
    return keys;
}

void MainToolBar::SetLayout(const QStringList &keys)
{
    // removeAction only detaches the actions and does not delete them, so the pointers in
    // m_buttons stay valid for adding them again in the new order.
    for (QAction *a : m_buttons)
        m_bar->removeAction(a);
    QList<QAction *> order;
    // Unknown and repeated keys are dropped: "Help, Colors, Help, X" shows Help and then Colors
    // and hides the other thirteen buttons. An empty list hides them all.
    for (const QString &key : keys)
        if (QAction *a = Button(key); a && !order.contains(a))
            order.append(a);
    for (QAction *a : m_buttons)
        a->setVisible(order.contains(a));
    for (QAction *a : order)
        m_bar->addAction(a);
    // The hidden buttons stay on the bar, after the shown ones.
    for (QAction *a : m_buttons)
        if (!order.contains(a))
            m_bar->addAction(a);
}

void MainToolBar::SaveToolbar()
{
    // With Help and Colors shown in that order, the value is "Help,Colors". With no button shown
    // it is an empty text, which RestoreToolbar tells apart from a missing value.
    Registry::setText(Registry::Hive::CurrentUser, RegistryKey, RegistryValue, Layout().join(QLatin1Char(',')));
}

void MainToolBar::RestoreToolbar()
{
    try {
        const std::optional<QString> saved = Registry::text(Registry::Hive::CurrentUser, RegistryKey, RegistryValue);
        // A missing value keeps the present layout, while an empty one is a saved layout without
        // buttons and hides them all.
        if (saved)
            SetLayout(saved->isEmpty() ? QStringList() : saved->split(QLatin1Char(',')));
    } catch (...) {
        // Nothing saved or unreadable: the layout stays.
    }
}

void MainToolBar::CustomizeToolbar()
{
    QDialog dialog(m_window);
    dialog.setObjectName(QStringLiteral("frmCustomizeToolbar"));
    dialog.setWindowTitle(QStringLiteral("Customize Toolbar"));
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("lstButtons"));
    // Shown buttons come first in their bar order, then the hidden ones in design order, so each
    // key gets exactly one row.
    const QStringList shown = Layout();
    QStringList order = shown;
    for (const QString &key : Keys())
        if (!order.contains(key))
            order.append(key);
    for (const QString &key : order) {
        auto *row = new QListWidgetItem(Tooltip(key), list);
        // The row displays the tip, so the key travels as item data for reading the result back.
        row->setData(Qt::UserRole, key);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(shown.contains(key) ? Qt::Checked : Qt::Unchecked);
    }
    auto *up = new QPushButton(QStringLiteral("Move &Up"), &dialog);
    auto *down = new QPushButton(QStringLiteral("Move &Down"), &dialog);
    const auto move = [list](int by) {
        const int row = list->currentRow();
        const int to = row + by;
        // Row -1 means nothing is selected; moves past either end are ignored.
        if (row < 0 || to < 0 || to >= list->count())
            return;
        // takeItem hands the item over and closes the gap, so inserting at the target index lands
        // right: moving A down in A, B, C leaves B, C and then gives B, A, C. The selection
        // follows the item, which lets repeated clicks move it further.
        QListWidgetItem *item = list->takeItem(row);
        list->insertItem(to, item);
        list->setCurrentRow(to);
    };
    connect(up, &QPushButton::clicked, &dialog, [move] { move(-1); });
    connect(down, &QPushButton::clicked, &dialog, [move] { move(1); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *side = new QVBoxLayout;
    side->addWidget(up);
    side->addWidget(down);
    side->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(list);
    top->addLayout(side);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addLayout(top);
    layout->addWidget(buttons);
    const QPointer<MainToolBar> self(this);
    // exec runs its own event loop, during which the toolbar can be destroyed; self is checked
    // before a member is touched.
    if (dialog.exec() != QDialog::Accepted || !self)
        return;
    QStringList keys;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            keys.append(list->item(i)->data(Qt::UserRole).toString());
    // Changes the bar only. The registry keeps the old layout until SaveToolbar is called.
    SetLayout(keys);
}

void MainToolBar::Dock(int side)
{
    if (!m_window)
        return;
    static const Qt::ToolBarArea areas[] = {Qt::TopToolBarArea, Qt::BottomToolBarArea, Qt::LeftToolBarArea,
                                            Qt::RightToolBarArea};
    // isHidden tells whether the bar itself was hidden. isVisible would also be false while the
    // window is not yet on screen, and docking would then hide the bar for good.
    const bool visible = !m_bar->isHidden();
    // Values outside 1 to 4 are clamped before they index the array: 0 docks at the top, 9 at the
    // right. Adding a bar the window already has moves it.
    m_window->addToolBar(areas[qBound(1, side, 4) - 1], m_bar);
    m_bar->setVisible(visible);
}
