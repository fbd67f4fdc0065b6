#pragma once
// The main window's toolbar (tBar): fifteen picture buttons identified by
// their keys, large or small pictures, and the View menu's "Toolbar" items
// that customise it, save and restore its layout and switch the picture size.
//
// A click dispatches on the button's key. Most keys do what a menu item does
// (MainMenuBar); "List" offers a saved channel list or asks the server for a
// new one, "Away" toggles the away state, "Help" toggles help mode.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

class MainMenuBar;
class MainMenuActions;
class QMainWindow;
class QToolBar;
class QAction;

class MainToolBar : public QObject {
    Q_OBJECT
public:
    // Builds the toolbar on the window and adds its items to the menu bar's
    // "Toolbar" submenu.
    MainToolBar(QMainWindow *window, MainMenuBar *menus);

    QToolBar *Bar() const { return m_bar; }
    // The button of a key, or null.
    QAction *Button(const QString &key) const;
    // The keys in design order.
    static QStringList Keys();
    static QString Tooltip(const QString &key);

    // The click of a button (by key); unknown keys do nothing. Errors are
    // logged as "tBar_ButtonClick:" + key.
    void ButtonClick(const QString &key);

    // Picture size: small when on. Start-up calls it with the settings
    // file's ToolBarSmallIcons; the menu item flips it and writes the key.
    void SetSmallIcons(bool on);
    bool SmallIcons() const { return m_small; }
    void SmallIconsClick();

    // The layout: the keys of the buttons shown, in order.
    QStringList Layout() const;
    void SetLayout(const QStringList &keys);
    // "Save Toolbar" / "Restore Toolbar": the registry value Velmora5,
    // Settings, ToolBar1. Restore ignores every error.
    void SaveToolbar();
    void RestoreToolbar();
    // "Customize Toolbar": a dialog that shows, hides and orders the buttons.
    void CustomizeToolbar();

    // Help mode is on while the main window shows the question-arrow pointer.
    bool HelpMode() const;

    // Docks the toolbar: 1 top, 2 bottom, 3 left, 4 right.
    void Dock(int side);

private:
    void fullChannelList();
    void supportChannel();
    void awayToggle();
    void helpToggle();

    QPointer<QMainWindow> m_window;
    QPointer<MainMenuBar> m_menus;
    QToolBar *m_bar = nullptr;
    QList<QAction *> m_buttons; // design order
    bool m_small = false;
};
