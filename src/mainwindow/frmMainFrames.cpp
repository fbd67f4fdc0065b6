// The main window's child frames in the MDI area and the keyboard's way back
// to the input box after activations.
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>

#include "core/ChildWindow.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "mainwindow/ChildFrames.h"
#include "mainwindow/DockLayout.h"
#include "mainwindow/frmMain.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/Twips.h"

namespace {
// How far each cascaded frame sits from the one before: about a caption.
constexpr int CascadeStep = 26;
} // namespace

QSize frmMain::ChildMinimumSize() const
{
    // Enough to show a caption, a line of tabs or a topic and a few lines.
    const int line = fontMetrics().height();
    return QSize(std::max(200, line * 16), std::max(120, line * 8));
}

void frmMain::placeNewFrame(QMdiSubWindow *sub)
{
    if (!sub)
        return;
    // A frame the window system would size by its contents' hint alone comes
    // up tiny: it takes the cascade's next place instead, as a new MDI child
    // does on the desktops this program comes from. A stored place, when the
    // opener applies one, follows. A frame that opens maximised keeps the
    // place as its normal one, for when it is restored.
    const QSize area = m_mdi->viewport()->size();
    if (area.isEmpty())
        return;
    const int index = int(m_mdi->subWindowList().size()) - 1;
    const QList<QRect> places = CascadePlaces(index + 1, area, ChildMinimumSize(), CascadeStep);
    sub->setGeometry(places.last());
}

void frmMain::watchFrame(QMdiSubWindow *sub, QWidget *window)
{
    // A window that closes itself (a channel after a kick) takes its frame
    // with it: an empty frame would stay the MDI area's active one, and the
    // next window would never come forward.
    // Queued: when the frame itself goes, its child goes first, and the call
    // dies with the frame.
    connect(window, &QObject::destroyed, sub, &QWidget::close, Qt::QueuedConnection);
    connect(sub, &QObject::destroyed, this, [this] {
        // Frames closed last go while the main window itself is destroyed.
        if (Instance() != this)
            return;
        if (m_frameGoneQueued || m_shuttingDown)
            return;
        m_frameGoneQueued = true;
        QTimer::singleShot(0, this, [this] { frameGone(); });
    });
}

void frmMain::bringInsideLater(QMdiSubWindow *sub)
{
    // The opener may still apply the window's stored place in this turn.
    QTimer::singleShot(0, sub, [this, sub] { bringInside(sub); });
}

void frmMain::bringInside(QMdiSubWindow *sub)
{
    if (!sub || sub->isMaximized() || sub->isMinimized() || sub->isHidden())
        return;
    const QSize area = m_mdi->viewport()->size();
    if (area.isEmpty())
        return;
    const QRect inside = PlaceInside(sub->geometry(), area, ChildMinimumSize().boundedTo(sub->maximumSize()));
    if (inside != sub->geometry())
        sub->setGeometry(inside);
}

void frmMain::frameGone()
{
    m_frameGoneQueued = false;
    if (m_shuttingDown)
        return;
    // A closed window that was active left ActiveWindow empty; the window
    // the MDI area made active takes over the pane and the keyboard, and
    // with none left the pane shows nothing.
    QMdiSubWindow *active = m_mdi->activeSubWindow();
    ChildWindow *now = active ? AsChildWindow(active->widget()) : nullptr;
    if (now) {
        if (!program().ActiveWindow)
            now->Activated();
    } else {
        NickListPanel &panel = sharedNickList();
        panel.Model().Clear();
        panel.setCaption(QString());
        panel.Repaint();
    }
    focusInputLater(QStringLiteral("Form_Unload"));
}

void frmMain::focusInputLater(const QString &from)
{
    if (m_focusQueued)
        return;
    m_focusQueued = true;
    QTimer::singleShot(0, this, [this, from] {
        m_focusQueued = false;
        if (QApplication::mouseButtons() != Qt::NoButton)
            return;
        FocusInput(from, false);
    });
}

int frmMain::dockUpperMinimum() const
{
    // The header and two rows of the nick list.
    return std::max(int(DockSplitMinimum), m_nickView->Header()->sizeHint().height() + 2 * fontMetrics().height() + 8);
}

int frmMain::dockLowerMinimum() const
{
    // The splitter, the header, the buttons (counted whether shown or not,
    // as the layout does) and two rows of favourites.
    const int buttons = int(std::lround(DockLayoutInput{}.serverButtonsHeight / TwipsPerPixelY(this)));
    return m_split->height() + m_serverHeader->sizeHint().height() + buttons + 2 * fontMetrics().height() + 30;
}

int frmMain::dockWidthMinimum() const
{
    return std::max(60, fontMetrics().averageCharWidth() * 12);
}
