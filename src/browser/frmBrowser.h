#pragma once
// The built-in web browser: a child window of the main window with Back,
// Forward, Stop, Refresh and Home, an address box, the page, and the address
// of the last completed navigation (its right click copies it or opens it in
// the desktop's browser). Any number can be open; each has its own key in
// OpenWindows and a button on the window bar. While one is active the main
// window's input area and (when the nick list is switched on) its dock are
// hidden.
//
// Qt WebEngine is included here and in frmBrowser.cpp only.

#include <QPointer>

#include "windows/ChildWindowBase.h"

class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QTimer;
class QToolBar;
class QWebEngineView;
class frmMain;

class frmBrowser : public ChildWindowBase {
    Q_OBJECT
public:
    explicit frmBrowser(frmMain &main, QWidget *parent = nullptr);
    ~frmBrowser() override;

    int EventTrigger() const override { return 0; }
    void setEventTrigger(int) override {}
    int EventColor() const override { return 0; }
    void setEventColor(int) override {}
    WindowFacts Facts() const override;
    void Activated() override;

    // The toolbar button by its key ("Back", "Forward", "Stop", "Refresh",
    // "Home").
    void ButtonClick(const QString &key);
    // Enter in the address box.
    void AddressEntered();
    void Navigate(const QString &address);
    // The URL popup's choice (2 copy, 3 open in the desktop's browser).
    void UrlPopupChoice(int item);
    void UrlPopup();

    QWebEngineView *View() const { return m_view; }
    QLineEdit *AddressBox() const { return m_address; }
    QLabel *Current() const { return m_current; }
    QTimer *BusyTimer() const { return m_timer; }
    QToolBar *ToolBar() const { return m_toolbar; }
    bool Busy() const { return m_busy; }
    WindowKey Key() const { return m_key; }
    void setKey(const WindowKey &key) { m_key = key; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutControls();
    void timerTick();
    void deactivated();
    void restoreMainWindow();
    bool nickListTicked() const;

    frmMain &m_main;
    QToolBar *m_toolbar = nullptr;
    QWidget *m_pic = nullptr;
    QLabel *m_addressLabel = nullptr;
    QLineEdit *m_address = nullptr;
    QWebEngineView *m_view = nullptr;
    QLabel *m_current = nullptr;
    QTimer *m_timer = nullptr;
    bool m_busy = false;
    bool m_active = false;
    WindowKey m_key;
};

// Opens a new browser window on the address (the home page when it is empty)
// and returns it; when `reuse` is a browser window still open, that one goes
// to the address and comes to the front instead. Only http, https and ftp
// addresses are opened; anything else (file:, javascript:, data:) is refused
// with a console line and null.
frmBrowser *OpenBrowserWindow(frmMain &main, const QString &address, QWidget *reuse = nullptr);

// Whether a link from chat or a command may open in a browser window.
bool BrowserAddressAllowed(const QString &address);

// Before QApplication exists: what Qt WebEngine needs (shared OpenGL
// contexts; its Chromium sandbox off when the program runs as root, where
// it refuses to start).
void PrepareBrowserEngine();
