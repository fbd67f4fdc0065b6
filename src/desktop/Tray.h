#pragma once
// The main window in the system tray: "Minimize to Tray" hides it and puts
// the program's icon in the tray; a double click on the icon, "Restore from
// Tray" or the hot key bring it back in its former state; the icon's right
// click shows the Main menu (only its tray items are visible then). Activity
// while in the tray flashes the icon for 12 ticks of 500 ms; a message marks
// the icon (a dot in its corner) and the tool tip counts the highlights and
// private messages that wait, until the window is shown again.
//
// bSystemTray stays true from MinimizeToTray until the restored window is
// first activated; the Resize rules (MinTray, hide while in the tray) and
// the activation that shows the child windows again live here as an event
// filter on the main window.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>

class QAction;
class QApplication;
class QMenu;
class QTimer;
class frmMain;

class TrayController : public QObject {
    Q_OBJECT
public:
    explicit TrayController(frmMain &window);
    ~TrayController() override;

    // Without a tray to hold the icon the window is minimised as usual
    // instead (one console line says why), so that it stays reachable.
    void MinimizeToTray();
    // Whether a tray host runs (QSystemTrayIcon::isSystemTrayAvailable);
    // tests that have no tray host stand one in here.
    static std::function<bool()> &TrayAvailable();
    void RestoreFromTray();
    // The hot key: to the tray while "Minimize to Tray" is offered, back
    // otherwise.
    void Toggle();
    // Starts a flash sequence unless one runs or the window is not in the tray.
    void FlashTheTrayIcon();
    // A message reached a chat window; counted only while in the tray.
    void MessageArrived(bool highlight, bool privateMessage);
    bool MessagesWaiting() const { return m_waiting; }
    int WaitingHighlights() const { return m_highlights; }
    int WaitingPrivateMessages() const { return m_privates; }
    // "Velmora Version ..." and, while messages wait, a line that counts them.
    QString ToolTip() const;

    bool bSystemTray() const { return m_inTray; }
    bool IconShown() const { return m_iconShown; }
    int TrayFlashCount() const { return m_flashCount; }
    bool Flashing() const;
    // The icon the tray shows now (null during the blank ticks).
    QIcon CurrentIcon() const { return m_icon ? m_icon->icon() : QIcon(); }
    Qt::WindowStates TrayWindowState() const { return m_savedState; }
    // Made on first use: making it asks the session bus, and waits for the
    // answer, whether a tray host runs.
    QSystemTrayIcon *Icon();
    QTimer *FlashTimer() const { return m_flash; }

    // The tray icon's mouse notifications (double click restores, right
    // click pops the Main menu); nothing outside the tray state.
    void IconActivated(QSystemTrayIcon::ActivationReason reason);
    // The Main menu as the tray shows it.
    QMenu *TrayMenu() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *item(const char *name) const;
    QAction *blank0() const;
    void setItems(bool inTray);
    void flashTick();
    void activated();
    // The program's icon, marked while messages wait.
    QIcon shownIcon() const;
    void clearWaiting();

    frmMain &m_w;
    QSystemTrayIcon *m_icon = nullptr;
    QTimer *m_flash = nullptr;
    bool m_inTray = false;
    bool m_iconShown = false;
    int m_flashCount = 0;
    bool m_waiting = false;
    int m_highlights = 0;
    int m_privates = 0;
    Qt::WindowStates m_savedState = Qt::WindowNoState;
};

// The program's lifetime around its main window: closing a dialog or a
// message box never ends it, even while the main window sits hidden in the
// tray; it ends when the main window's own shut-down has finished.
void KeepRunningUntilShutDown(QApplication &app, frmMain &window);
