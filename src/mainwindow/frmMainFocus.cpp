// Where the keyboard goes (the input box, unless a window that keeps it is
// open) and the main window's event filters: the favourites' drag, the panel
// headers' drag and menus, the nick list's tips.
#include "mainwindow/frmMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QWindow>

#include "core/ErrorLog.h"
#include "mainwindow/DockPanel.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/NickCommands.h"
#include "windows/ChanBar.h"
#include "windows/MainWindowLink.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/Twips.h"

namespace {

const QString frmMainFocusModule = QStringLiteral("frmMain");

} // namespace

bool frmMain::event(QEvent *e)
{
    // Given back to the application while the window waits for its show.
    if (e->type() == QEvent::ApplicationWindowIconChange && m_iconAfterMap)
        return true;
    // Queued from the first drawing's paint: it runs once that drawing has
    // gone to the display (a second paint before then queues a call that
    // finds the icon given).
    if (e->type() == QEvent::Paint && m_iconAfterMap)
        QMetaObject::invokeMethod(this, [this] { giveIconAfterMap(); }, Qt::QueuedConnection);
    if (e->type() == QEvent::Paint && m_closeSplashAfterDrawing)
        QMetaObject::invokeMethod(this, [this] { closeSplashAfterDrawing(); }, Qt::QueuedConnection);
    if (e->type() == QEvent::WindowActivate) {
        const bool r = QMainWindow::event(e);
        FirstActivation();
        FocusInput(QStringLiteral("mdiForm Activate"), false);
        return r;
    }
    return QMainWindow::event(e);
}

bool frmMain::IsForeGround() const
{
    if (isMinimized())
        return false;
    QWidget *active = QApplication::activeWindow();
    // Offscreen (and some window managers) report no active window at all.
    if (!active)
        return QGuiApplication::platformName() == QLatin1String("offscreen") && isVisible();
    return true;
}

void frmMain::FocusInput(const QString &from, bool forced)
{
    try {
        // These windows keep the focus while they are open, whether they are
        // windows of their own or children of the MDI area.
        static const QStringList keepers{
            QStringLiteral("frmSettings"),   QStringLiteral("frmServerEdit"), QStringLiteral("frmChannelList"),
            QStringLiteral("frmServerList"), QStringLiteral("frmAliases"),    QStringLiteral("frmPopupMenus"),
            QStringLiteral("frmOrganizer"),  QStringLiteral("frmBuddyList")};
        // Through the shown windows: the widget list holds every widget of
        // thousands of chat windows, and every new window comes here.
        for (QWindow *shown : QGuiApplication::topLevelWindows()) {
            if (!shown->isVisible() || !shown->handle())
                continue;
            const QWidget *w = QWidget::find(shown->winId());
            if (w && w->isVisible() && keepers.contains(w->objectName()))
                return;
        }
        for (QMdiSubWindow *sub : m_mdi->subWindowList())
            if (sub->widget() && sub->isVisible() && keepers.contains(sub->widget()->objectName()))
                return;
        if (isMinimized() || MainWindow().InSystemTray())
            return;
        // A find bar being typed in keeps the keyboard until it closes.
        for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (w->objectName() == QLatin1String("FindBar") && from != QLatin1String("FindBar"))
                return;
        if (!IsForeGround())
            return;
        // Put away while a browser window is in front: a hidden box given the
        // keyboard hands it on to the next widget, which can be another window's.
        if (m_input->isHidden())
            return;
        if (m_input->MultiLine()) {
            QPlainTextEdit *box = m_input->txtInput();
            box->setFocus();
            if (forced && !box->toPlainText().isEmpty()) {
                if (!box->toPlainText().endsWith(QLatin1Char('\n')))
                    box->appendPlainText(QString());
                box->moveCursor(QTextCursor::End);
            }
        } else {
            QLineEdit *edit = m_input->txtEdit();
            edit->setFocus();
            if (forced && !edit->text().isEmpty())
                edit->end(false);
        }
    } catch (...) {
    }
}

bool frmMain::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::Show && (watched == m_sideButtons || watched == m_bottomButtons)) {
        makeNickButtons();
        return false;
    }
    if (headerEvent(watched, e))
        return true;
    if (watched == m_nickView->List()->viewport() && e->type() == QEvent::MouseMove) {
        nickListHover(static_cast<QMouseEvent *>(e)->position().toPoint());
        return false;
    }
    if (watched == m_servers->viewport()) {
        auto *me = dynamic_cast<QMouseEvent *>(e);
        if (!me)
            return false;
        const QPoint at = me->position().toPoint();
        QTreeWidgetItem *item = m_servers->itemAt(at);
        const int row = item ? m_servers->indexOfTopLevelItem(item) + 1 : 0;
        if (e->type() == QEvent::MouseMove) {
            if (me->buttons() & Qt::LeftButton) {
                if (m_dragRow == 0 && m_pressRow > 0 &&
                    (at - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
                    m_dragRow = m_pressRow;
                    // Dimmed and unselected until the drop.
                    m_servers->clearSelection();
                    ghostServerRow(m_dragRow, true);
                    m_servers->setCursor(Qt::DragMoveCursor);
                }
                if (m_dragRow > 0) {
                    markDropRow(row != m_dragRow ? row : 0);
                    // The list's own drag-select would select the rows passed over.
                    return true;
                }
            } else {
                m_servers->setToolTip(row ? RowTip(row) : QString());
            }
        } else if (e->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
            m_pressRow = row;
            m_pressPoint = at;
        } else if (e->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
            const int source = m_dragRow;
            // A drop off the rows (or outside the list) ends the drag and moves nothing.
            m_dragRow = 0;
            m_pressRow = 0;
            m_servers->unsetCursor();
            if (source > 0) {
                markDropRow(0);
                ghostServerRow(source, false);
                SelectRow(source);
            }
            if (source > 0 && row > 0 && row != source) {
                MoveRowBefore(source, row);
                return true;
            }
        }
        return false;
    }
    return QMainWindow::eventFilter(watched, e);
}

// The panel headers: a left press starts the header drag, which moves the
// dock to the other side once the pointer comes near the window's far edge;
// the release of another button shows the panel's view menu. A press on a
// header or a bare panel stays there (it is never a dock-width drag).
bool frmMain::headerEvent(QObject *watched, QEvent *e)
{
    QWidget *nickHeader = m_nickView->Header();
    const bool header = watched == nickHeader || watched == m_serverHeader;
    const bool panel = watched == m_nickView || watched == m_lower;
    if (!header && !panel)
        return false;
    const QEvent::Type type = e->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto *me = static_cast<QMouseEvent *>(e);
    const bool nickPanel = watched == nickHeader || watched == m_nickView;
    const QPoint global = me->globalPosition().toPoint();
    if (panel) {
        // A skinned panel paints its header bar where the hidden label sits.
        if (type == QEvent::MouseButtonRelease && me->button() != Qt::LeftButton) {
            const QWidget *label = nickPanel ? nickHeader : m_serverHeader;
            if (me->position().y() <= label->height())
                Q_EMIT headerMenuRequested(nickPanel, global);
        }
        return true;
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        if (me->button() == Qt::LeftButton)
            m_headerDragging = true;
        return true;
    }
    if (type == QEvent::MouseButtonRelease) {
        if (me->button() == Qt::LeftButton)
            m_headerDragging = false;
        else
            Q_EMIT headerMenuRequested(nickPanel, global);
        return true;
    }
    if (!m_headerDragging)
        return true;
    Guarded(frmMainFocusModule, QStringLiteral("lblNickList_MouseMove"), [&] {
        const double tppX = TwipsPerPixelX(this);
        // From the label's left edge, which is the panel's.
        const double x = me->position().x() * tppX;
        const double c = m_chanBarSide == 3 || m_chanBarSide == 4 ? std::round(m_chanBar->width() * tppX) : 0;
        int side = 0;
        if (m_dockSide == 3 && frameGeometry().width() * tppX - x - c < 1000)
            side = 4;
        else if (m_dockSide == 4 && m_dock->mapTo(this, QPoint(0, 0)).x() * tppX + x < c + 1000)
            side = 3;
        if (!side)
            return;
        setDockSide(side);
        SizeControls();
        // A further move needs a new press.
        m_headerDragging = false;
        Q_EMIT nickDockSideChanged(side);
    });
    return true;
}

void frmMain::nickListHover(const QPoint &at)
{
    Guarded(frmMainFocusModule, QStringLiteral("lvNickList_MouseMove"), [&] {
        NickListTable *list = m_nickView->List();
        const NickListModel &model = sharedNickList().Model();
        QString tip;
        const QModelIndex index = model.rowCount() > 0 ? list->indexAt(at) : QModelIndex();
        if (index.isValid()) {
            const QString host = model.Host(index.row());
            tip = NickOfRowText(model.Text(index.row()));
            if (!host.isEmpty())
                tip += QLatin1Char('!') + host;
        }
        list->setToolTip(tip);
    });
}
