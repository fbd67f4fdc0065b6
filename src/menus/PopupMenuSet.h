#pragma once
// The six popups built from the user's popup files (the main window's
// ChannelPopup, QueryPopup, NickListPopup, ConsolePopup, ScriptPopup and the
// help popup of the "?" button), their builders and the command menu's run.
// program().PopupMenus holds the one set; popupMenus() makes it on first use.
//
// The context popups are rebuilt from their file before each showing, so an
// edited file counts at the next right-click. A builder sets the popup's
// availability flag in program() (the command menu: the visibility of the
// menu bar's ScriptMenu entry, through ScriptMenuVisible).

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "menus/clsPopupMenu.h"

enum class PopupKind { Channel, Query, NickList, Console, CommandMenu, Help };

class PopupMenuSet {
public:
    PopupMenuSet();
    ~PopupMenuSet();

    // The window that owns the menus (the main window); null: none.
    QPointer<QWidget> Owner;
    // True when the user is an operator of the active channel (the "$isop"
    // items). Default: ActiveChannelOperator() (menus/ChatViewActions.h).
    std::function<bool()> IsOperator;
    // Shows or hides the menu bar's ScriptMenu entry.
    std::function<void(bool)> ScriptMenuVisible;
    // What the menus ask of the main window (menus/MenuHost.h: menuHost()).
    std::shared_ptr<class MenuHost> Host;

    void CreateChannelPopup() { Build(PopupKind::Channel); }
    void CreateQueryPopup() { Build(PopupKind::Query); }
    void CreateNickListPopup() { Build(PopupKind::NickList); }
    void CreateConsolePopup() { Build(PopupKind::Console); }
    // The command menu and the help popup are only shown on a click: these
    // read their file for the availability, and Popup builds them.
    void CreateScriptMenu() { Prepare(PopupKind::CommandMenu); }
    void CreateHelpPopup() { Prepare(PopupKind::Help); }
    // Rebuilds a popup from its file and sets its availability. Errors are
    // logged under "frmMain" and the builder's name.
    void Build(PopupKind kind);
    // Sets the availability as Build does; the popup is built when Popup
    // next asks for it.
    void Prepare(PopupKind kind);

    // The popup while it is available, else null.
    clsPopupMenu *Popup(PopupKind kind);
    // Whether the popup is available (its flag; the command menu: it has items).
    bool Available(PopupKind kind) const;

    // The ScriptMenu entry's click: rebuild the command menu, show it at the
    // global point and run the chosen command for the current connection.
    void RunScriptMenu(const QPoint &globalPos);

    // Shut-down: drops every popup.
    void Release();

    // The file a popup is read from: ProgramFolder + [PopupMenus] key.
    static QString FileOf(PopupKind kind);

private:
    void load(PopupKind kind, bool build);

    std::unique_ptr<clsPopupMenu> m_popups[6];
    bool m_pending[6] = {};
    bool m_scriptMenuAvailable = false;
    // Files whose items past the bound were named in the error log (path,
    // size, time and inode: a file changed is named again).
    QSet<QString> m_cutReported;
};

PopupMenuSet &popupMenus();

// A nick popup about one member whose services account is known ends in a
// line that names it ("Account: name"), which cannot be chosen.
void AddAccountLine(clsPopupMenu &menu, const QString &account);
