/*
 * Decides which activity level a window keeps and supplies the default behaviour behind the
 * child-window interface. OfferActivity stores nothing: it weighs the offered level against the
 * current one and returns the result with a repaint flag. The visibility methods go from Object()
 * through widget() to frameOf(), so they act on the MDI sub-window when there is one and on the
 * widget itself otherwise. An object that is no widget makes them do nothing or answer false.
 */
#include "core/ChildWindow.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include "core/OpenWindows.h"

QString WindowKindName(WindowKind kind)
{
    switch (kind) {
    case WindowKind::Console: return QStringLiteral("frmConsole");
    case WindowKind::Channel: return QStringLiteral("frmChannel");
    case WindowKind::Query: return QStringLiteral("frmQuery");
    case WindowKind::DccChat: return QStringLiteral("frmDccChat");
    case WindowKind::DccFile: return QStringLiteral("frmDccFile");
    case WindowKind::Debug: return QStringLiteral("frmDebug");
    case WindowKind::List: return QStringLiteral("frmList");
    case WindowKind::Browser: return QStringLiteral("frmBrowser");
    case WindowKind::ChannelInfo: return QStringLiteral("frmChannelInfo");
    case WindowKind::Other: break;
    }
    return QStringLiteral("Other");
}

ActivityChange OfferActivity(ActivityRule rule, int current, int offered, bool active)
{
    int level = current;
    bool repaintRule = true;
    switch (rule) {
    case ActivityRule::Ignored:
        return {0, false};
    case ActivityRule::NewQuery:
        // Until the user has seen it, a new query only says "a message".
        level = Activity::Message;
        repaintRule = false;
        break;
    case ActivityRule::Standard:
        if (active)
            return {0, false};
        // Level 1 holds against joins and parts despite its lower number: an offered 2 leaves 1,
        // and only 5 replaces it. From 0, 2, 3 or 4 the offer is taken even when it is lower, so 4
        // offered 2 becomes 2. Levels 5 and 6 stay until the window is active.
        if (current == Activity::Message)
            level = offered == Activity::OwnNick ? Activity::OwnNick : Activity::Message;
        else if (current < Activity::OwnNick)
            level = offered;
        break;
    case ActivityRule::DccChat:
        if (active)
            return {0, false};
        // The second test looks at the offer, not at the current level: at 5 an offered 1 gives 1,
        // while a 5 offered at 0 leaves 0.
        if (current == Activity::Message)
            level = offered == Activity::OwnNick ? Activity::OwnNick : Activity::Message;
        else if (offered < Activity::OwnNick)
            level = offered;
        break;
    }
    return {level, repaintRule && level != current};
}

WindowFacts ChildWindow::Facts() const
{
    WindowFacts f;
    if (QWidget *w = widget())
        f.caption = w->windowTitle();
    return f;
}

QWidget *ChildWindow::widget() const
{
    // The const_cast is needed because Object() is not const; nothing is changed through it here.
    return qobject_cast<QWidget *>(const_cast<ChildWindow *>(this)->Object());
}

namespace {
// The widget that is shown, hidden, minimised and activated for the window.
QWidget *frameOf(QWidget *w)
{
    if (!w)
        return nullptr;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        return sub;
    return w;
}
} // namespace

void ChildWindow::Activated()
{
    SetActiveWindow(this);
}

void ChildWindow::Deactivated()
{
    // Consoles, DCC, list and browser windows have no marker line to set.
}

bool ChildWindow::IsShown() const
{
    // isHidden() rather than isVisible(): a frame inside a hidden parent still counts as shown
    // unless it was hidden itself.
    QWidget *frame = frameOf(widget());
    return frame && !frame->isHidden();
}

bool ChildWindow::IsMinimized() const
{
    QWidget *frame = frameOf(widget());
    return frame && frame->isMinimized();
}

void ChildWindow::ShowAndFocus()
{
    QWidget *w = widget();
    QWidget *frame = frameOf(w);
    if (!frame)
        return;
    // Shown first, because a hidden window cannot take the activation or the focus asked for
    // below.
    if (frame->isHidden())
        frame->show();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame)) {
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
    } else if (frame->isWindow()) {
        frame->raise();
        frame->activateWindow();
    }
    // The focus goes to the content, not the frame; w cannot be null here, since frameOf() gives
    // null for null.
    w->setFocus(Qt::OtherFocusReason);
}

void ChildWindow::ShowNormal()
{
    if (QWidget *frame = frameOf(widget()))
        frame->showNormal();
}
