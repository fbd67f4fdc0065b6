#pragma once
// What the chat text layer needs of the desktop and of the layers above it:
// the input box, popup menus, the main window's foreground, tray and flash
// state, sounds, the built-in browser window and the Scroll Lock state.
// program().Chat holds one set; chatServices() creates it with the defaults
// below on first use. The main window replaces the entries it provides
// (FocusInput, IsForeGround, InSystemTray, FlashTheTrayIcon, ...); tests
// replace what they watch.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QObject;
class QPoint;
class QWidget;
struct DccFileServices;
class DccOfferBudget;
class DesktopNotices;

struct ChatServices {
    // Gives the input box the focus (frmMain.FocusInput) and returns the box
    // that takes the typing now (txtInput, or txtEdit when the single-line
    // box is hidden). Default: no input box yet; returns null.
    std::function<QWidget *(const QString &from, bool forced)> FocusInput;

    // Shows a popup menu at a global position and returns the 1-based
    // position of the chosen item, 0 when none was chosen. An item starting
    // with '-' is a header line. Default: a QMenu.
    std::function<int(const QStringList &items, const QPoint &globalPos)> ShowPopupMenu;

    // frmMain.IsForeGround. Default: the application is the active one.
    std::function<bool()> IsForeGround;
    // frmMain.bSystemTray: minimised to the tray. Default: false.
    std::function<bool()> InSystemTray;
    // frmMain.FlashTheTrayIcon. Default: none (there is no tray icon until
    // the main window puts one there).
    std::function<void()> FlashTheTrayIcon;
    // Flashes the main window's caption and taskbar button. Default:
    // QApplication::alert on the main window (the first visible top-level
    // window).
    std::function<void()> FlashMainWindow;
    // Brings the main window to the front: back from the tray, restored
    // when minimised, raised and activated. Default: the first visible
    // top-level window is raised and activated.
    std::function<void()> RaiseMainWindow;

    // Starts playing a sound file and returns at once. Default: a sound
    // effect of the sound module (velmora5-sound.so, loaded with the first
    // sound), one effect per file, loaded once.
    std::function<void(const QString &path)> PlaySound;

    // Opens an address in a new built-in browser window. Default, until that
    // window exists: the desktop's browser (OpenInDefaultBrowser).
    std::function<void(const QString &address)> OpenBrowserWindow;

    // True while Scroll Lock is on. Qt has no portable reading of the key's
    // state; the default follows the Scroll Lock presses the application
    // sees (off at start).
    std::function<bool()> ScrollLockOn;

    // The DCC file window and the accept dialog (handlers/DccFileLink.h);
    // the DCC windows install them. Null: no file transfer starts.
    std::shared_ptr<DccFileServices> DccFiles;
    // The DCC Server while it is switched on (dcc/clsDccServer.h).
    std::shared_ptr<QObject> DccServer;
    // The open DCC offers and automatic transfers counted against the flood
    // bounds (handlers/DccOfferBudget.h); made on first use.
    std::shared_ptr<DccOfferBudget> DccOffers;
    // The desktop notifications shown so far (windows/DesktopNotices.h);
    // made with the first one.
    std::shared_ptr<DesktopNotices> Notices;
    // History batches being played back: their lines are the past and give
    // no window activity.
    int ReplayingHistory = 0;
};

// program().Chat, with every unset entry filled with its default.
ChatServices &chatServices();

// Where the sound module is looked for (platform/ModuleLoader.h), and the
// installed module's path relative to the installed program's folder.
QStringList SoundModuleCandidates();
QString SoundModuleInstalledPath();
