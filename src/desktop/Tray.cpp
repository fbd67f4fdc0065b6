/*
 * Drives the main window's trip to the system tray and back with two flags of different length.
 * MinimizeToTray sets m_inTray and m_iconShown; RestoreFromTray drops m_iconShown at once, while
 * m_inTray lasts until eventFilter sees the window active and calls activated(). MessageArrived
 * works only while both are set, and flashTick touches the picture only while the icon is shown.
 * The menu items, found by object name, carry state too: Toggle and the MinTray rule go by whether
 * mnuToTray is visible.
 */
#include "desktop/Tray.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "core/ChildWindow.h"
#include "desktop/SignalShutdown.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "mainwindow/StartupRules.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "mainwindow/frmMain.h"
#include "windows/IconSet.h"

namespace {
const QString TrayModule = QStringLiteral("frmMain");
constexpr const char *TrayTip = "Velmora Version 5.50 Build 010905";
} // namespace

TrayController::TrayController(frmMain &window) : QObject(&window), m_w(window)
{
    m_flash = new QTimer(this);
    m_flash->setInterval(500);
    connect(m_flash, &QTimer::timeout, this, &TrayController::flashTick);
    // The filter sees the window's events before the window does; activated() and the MinTray rule
    // are reached only through it.
    m_w.installEventFilter(this);
}

TrayController::~TrayController()
{
    if (m_icon)
        m_icon->hide();
}

// Not made with the main window: the start would wait for the session bus.
QSystemTrayIcon *TrayController::Icon()
{
    // Later calls return the same object. Code that must not create the icon tests m_icon instead
    // of calling this.
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(this);
        m_icon->setToolTip(ToolTip());
        connect(m_icon, &QSystemTrayIcon::activated, this, &TrayController::IconActivated);
    }
    return m_icon;
}

// Null when the window has no menu widget or no action of that object name, so callers test the
// result.
QAction *TrayController::item(const char *name) const
{
    return m_w.menuWidget() ? m_w.menuWidget()->findChild<QAction *>(QString::fromLatin1(name)) : nullptr;
}

// The separator between the connection items and "New Browser Window".
QAction *TrayController::blank0() const
{
    QMenu *menu = TrayMenu();
    QAction *disconnect = item("mnuDisconnect");
    if (!menu || !disconnect)
        return nullptr;
    const QList<QAction *> actions = menu->actions();
    // The separator is found by its place, directly after mnuDisconnect. indexOf gives -1 when
    // that action is not in this menu, and a last item has no successor to look at.
    const qsizetype at = actions.indexOf(disconnect);
    if (at >= 0 && at + 1 < actions.size() && actions[at + 1]->isSeparator())
        return actions[at + 1];
    return nullptr;
}

QMenu *TrayController::TrayMenu() const
{
    return m_w.menuWidget() ? m_w.menuWidget()->findChild<QMenu *>(QStringLiteral("mnuMain")) : nullptr;
}

// Swaps the two sets of items: mnuRestoreTray shows exactly when the others are hidden. Items that
// are not found are skipped.
void TrayController::setItems(bool inTray)
{
    for (const char *name : {"mnuToTray", "mnuDebug", "mnuConnect", "mnuDisconnect", "mnuBrowser"})
        if (QAction *a = item(name))
            a->setVisible(!inTray);
    if (QAction *a = blank0())
        a->setVisible(!inTray);
    if (QAction *a = item("mnuRestoreTray"))
        a->setVisible(inTray);
}

// Returns a reference to the one stored function, so assigning to it replaces the check for every
// caller. That is why calls need two pairs of parentheses: one to fetch the function, one to run
// it.
std::function<bool()> &TrayController::TrayAvailable()
{
    static std::function<bool()> available = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    return available;
}

void TrayController::MinimizeToTray()
{
    if (!TrayAvailable()()) {
        m_w.showMinimized();
        const Program &p = program();
        if (ChildWindow *console = p.OpenWindows ? p.OpenWindows->Console() : nullptr)
            console->AddTextForConnection(
                QStringLiteral("* No system tray is available: the window was minimised instead"),
                p.CurrentServerKey, p.ColorSlots[12]);
        return;
    }
    try {
        m_w.hide();
        // Must be read before the next line adds WindowMinimized, or the former state would be
        // lost.
        m_savedState = m_w.windowState();
        m_w.setWindowState(m_w.windowState() | Qt::WindowMinimized);
        setItems(true);
        m_inTray = true;
        // Has to precede setIcon: with m_waiting cleared, shownIcon() gives the plain picture for
        // the new stay.
        clearWaiting();
        QSystemTrayIcon *icon = Icon();
        icon->setIcon(shownIcon());
        icon->show();
        m_iconShown = true;
    } catch (const std::exception &e) {
        LogError(TrayModule, QStringLiteral("mnuToTray_Click"), 0, QString::fromUtf8(e.what()));
    }
}

void TrayController::RestoreFromTray()
{
    // The step number ends up in the log entry's name: "mnuRestoreTray_Click:3" means that
    // m_w.show() threw.
    int step = 1;
    try {
        setItems(false);
        step = 2;
        Qt::WindowStates state = m_savedState;
        // When the window was already minimised on its way to the tray (the MinTray rule), the
        // saved state contains that flag and would bring it back minimised; a normal window is
        // used instead.
        if (state & Qt::WindowMinimized)
            state = Qt::WindowNoState;
        m_w.setWindowState(state);
        step = 3;
        m_w.show();
        step = 4;
        if (m_icon)
            m_icon->hide();
        // Cleared before control returns to the event loop: show() above can make eventFilter
        // queue a hide, which does nothing once it finds this flag false. m_inTray stays set for
        // activated().
        m_iconShown = false;
        clearWaiting();
        step = 5;
        m_w.SizeControls();
        ::DrawBar();
    } catch (const std::exception &e) {
        LogError(TrayModule, QStringLiteral("mnuRestoreTray_Click:") + QString::number(step), 0,
                 QString::fromUtf8(e.what()));
    }
}

void TrayController::Toggle()
{
    // Without a tray the key minimises as usual, and brings the window back.
    if (!m_inTray && m_w.isMinimized() && !TrayAvailable()()) {
        m_w.showNormal();
        m_w.raise();
        m_w.activateWindow();
        return;
    }
    // The item is a better guide than m_inTray, which is still true between a restore and the
    // first activation; the item is visible again by then, so the key sends the window back to the
    // tray.
    QAction *toTray = item("mnuToTray");
    if (toTray ? toTray->isVisible() : !m_inTray)
        MinimizeToTray();
    else
        RestoreFromTray();
}

void TrayController::FlashTheTrayIcon()
{
    if (m_inTray && !m_flash->isActive())
        m_flash->start();
}

void TrayController::MessageArrived(bool highlight, bool privateMessage)
{
    if (!m_inTray || !m_iconShown)
        return;
    // A message counts once: a private message that is also a highlight raises only m_privates.
    m_highlights += highlight && !privateMessage ? 1 : 0;
    m_privates += privateMessage ? 1 : 0;
    // The mark looks the same for any number of messages, so only the first one changes the
    // picture; the tool tip changes with each.
    const bool first = !m_waiting;
    m_waiting = true;
    // A blank flash tick keeps its blank; the next tick shows the mark.
    if (first && !(m_flash->isActive() && m_flashCount % 2 == 0))
        m_icon->setIcon(shownIcon());
    m_icon->setToolTip(ToolTip());
}

QString TrayController::ToolTip() const
{
    QString tip = QString::fromLatin1(TrayTip);
    if (!m_waiting)
        return tip;
    // One highlight and two private messages give "1 highlight, 2 private messages waiting".
    // Messages of neither kind leave the list empty and get the general wording.
    QStringList counts;
    if (m_highlights > 0)
        counts << QString::number(m_highlights) + (m_highlights == 1 ? QStringLiteral(" highlight") : QStringLiteral(" highlights"));
    if (m_privates > 0)
        counts << QString::number(m_privates) +
                      (m_privates == 1 ? QStringLiteral(" private message") : QStringLiteral(" private messages"));
    tip += QLatin1Char('\n');
    tip += counts.isEmpty() ? QStringLiteral("New messages wait") : counts.join(QStringLiteral(", ")) + QStringLiteral(" waiting");
    return tip;
}

QIcon TrayController::shownIcon() const
{
    if (!m_waiting)
        return ProgramIcon();
    // A dot in the lower right corner of every size the icon has.
    QIcon marked;
    const QIcon plain = ProgramIcon();
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = plain.pixmap(side, side);
        // A size for which the icon yields no picture is left out, as nothing can be painted on a
        // null pixmap.
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // For side 16 the dot is 7.2 wide and its box runs from 8.3 to 15.5; half of the 1 wide
        // pen then reaches the edge at 16.
        const qreal dot = side * 0.45;
        const QRectF where(side - dot - 0.5, side - dot - 0.5, dot, dot);
        painter.setPen(QPen(Qt::white, std::max(1.0, side / 16.0)));
        painter.setBrush(QColor(220, 40, 40));
        painter.drawEllipse(where);
        marked.addPixmap(pixmap);
    }
    return marked;
}

// Resets the tool tip but not the picture: MinimizeToTray sets the icon afterwards, and
// RestoreFromTray has hidden it already.
void TrayController::clearWaiting()
{
    m_waiting = false;
    m_highlights = 0;
    m_privates = 0;
    if (m_icon)
        m_icon->setToolTip(ToolTip());
}

bool TrayController::Flashing() const
{
    return m_flash->isActive();
}

void TrayController::flashTick()
{
    ++m_flashCount;
    // Ticks 1 to 11 alternate, beginning and ending with the icon. The twelfth only stops the
    // timer and resets the count, so the icon stays visible and the next sequence starts from 0.
    if (m_flashCount > 11) {
        m_flashCount = 0;
        m_flash->stop();
        return;
    }
    // Odd ticks show the icon, even ones the empty picture; the icon is
    // only updated while it is in the tray.
    if (m_iconShown)
        m_icon->setIcon(m_flashCount % 2 == 1 ? shownIcon() : QIcon());
}

void TrayController::IconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (!m_inTray)
        return;
    if (reason == QSystemTrayIcon::DoubleClick) {
        RestoreFromTray();
    } else if (reason == QSystemTrayIcon::Context) {
        if (QMenu *menu = TrayMenu())
            menu->popup(QCursor::pos());
    }
}

// The second half of a restore, run on the first activation after it. Clearing m_inTray at the end
// makes later activations return at once.
void TrayController::activated()
{
    if (!m_inTray)
        return;
    if (program().OpenWindows) {
        for (ChildWindow *window : program().OpenWindows->Windows()) {
            if (auto *widget = qobject_cast<QWidget *>(window->Object())) {
                if (QWidget *frame = widget->parentWidget(); frame && frame->inherits("QMdiSubWindow") &&
                                                             !frame->isVisible() && widget->isVisible())
                    frame->show();
            }
            window->FormResize();
        }
    }
    m_inTray = false;
    ::DrawBar();
}

// Returns false on every path, so the main window still handles each event itself.
bool TrayController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_w)
        return false;
    switch (event->type()) {
    case QEvent::ActivationChange:
        if (m_w.isActiveWindow() && !m_w.isMinimized())
            activated();
        break;
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        // Both flags are needed: after RestoreFromTray the window is visible with m_inTray still
        // set, and must not be hidden again.
        if (m_inTray && m_iconShown) {
            // Shown again behind the tray's back (a window manager's restore).
            if (m_w.isVisible())
                QTimer::singleShot(0, &m_w, [this] {
                    // Tested again because the restore may have finished between the event and
                    // this call.
                    if (m_iconShown)
                        m_w.hide();
                });
            return false;
        }
        if (event->type() == QEvent::WindowStateChange && m_w.isMinimized() && !m_inTray) {
            const QString minTray = ReadINI(program().MainIniPath, QStringLiteral("View Settings"),
                                            QStringLiteral("MinTray"), QStringLiteral("0"));
            QAction *toTray = item("mnuToTray");
            if (LeadingNumber(minTray) == 1 && toTray && toTray->isVisible())
                QTimer::singleShot(0, this, [this] {
                    // The setWindowState call in MinimizeToTray also raises this event, before
                    // m_inTray is set. By the time this runs the flag is true, so the window is
                    // not sent to the tray twice.
                    if (m_w.isMinimized() && !m_inTray)
                        MinimizeToTray();
                });
        }
        break;
    default:
        break;
    }
    return false;
}

void KeepRunningUntilShutDown(QApplication &app, frmMain &window)
{
    // The connection below is queued, so EndEventLoop runs only after the code that emitted
    // shutDownFinished has returned to the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    // Unconditional: a window that refuses to close (an editor whose save
    // failed) must not keep the program running after its shut-down.
    QObject::connect(&window, &frmMain::shutDownFinished, &app, [] { EndEventLoop(); }, Qt::QueuedConnection);
}
