#include "windows/ChildWindowBase.h"

#include <QEvent>
#include <QMdiSubWindow>
#include <QSignalBlocker>
#include <utility>

#include "connection/server/clsServer.h"
#include "core/ChatServices.h"
#include "core/Program.h"
#include "windows/ChatWindowSupport.h"
#include "windows/MainWindowLink.h"
#include "windows/TypingLine.h"

// A window made without a parent waits in the main window's holder for new
// windows, not as a window of its own: Qt gives a widget with no parent the
// block it keeps titles in.
ChildWindowBase::ChildWindowBase(WindowKind kind, QWidget *parent)
    : QWidget(parent ? parent : MainWindow().NewWindowHolder()), m_kind(kind)
{
    // The size Qt gives a widget made without parent, which its frame takes.
    if (!parent && parentWidget()) {
        resize(640, 480);
        setAttribute(Qt::WA_Resized, false);
    }
}

ChildWindowBase::~ChildWindowBase()
{
    Unregister();
}

TypingLine &ChildWindowBase::Typing()
{
    if (!m_typing) {
        m_typing = new TypingLine(this);
        connect(m_typing, &TypingLine::shownChanged, this,
                [this] { ChatSupport::TypingLineChanged(TypingView(), m_typing); });
    }
    return *m_typing;
}

ActivityRule ChildWindowBase::Rule() const
{
    switch (m_kind) {
    case WindowKind::Console:
    case WindowKind::Channel:
    case WindowKind::Query:
        return ActivityRule::Standard;
    case WindowKind::DccChat:
        return ActivityRule::DccChat;
    default:
        return ActivityRule::Ignored;
    }
}

int ChildWindowBase::EventTrigger() const
{
    return Rule() == ActivityRule::Ignored ? 0 : m_level;
}

void ChildWindowBase::setEventTrigger(int level)
{
    // Asked for every received line: no defaults are filled in here.
    if (const auto &chat = program().Chat; (chat && chat->ReplayingHistory > 0) || program().LogsOnly > 0)
        return;
    if ((level == Activity::Message || level == Activity::OwnNick) && Rule() != ActivityRule::Ignored)
        MainWindow().MessageArrived(level == Activity::OwnNick,
                                    m_kind == WindowKind::Query || m_kind == WindowKind::DccChat);
    const ActivityChange change = OfferActivity(Rule(), m_level, level, IsActive());
    m_level = change.level;
    if (change.repaint)
        BarActivityChanged(this);
}

int ChildWindowBase::EventColor() const
{
    return m_kind == WindowKind::Channel || m_kind == WindowKind::Query ? m_color : 0;
}

void ChildWindowBase::setEventColor(int color)
{
    if (m_kind != WindowKind::Channel && m_kind != WindowKind::Query)
        return;
    const bool changed = m_color != color || m_level != Activity::CustomColor;
    m_color = color;
    m_level = Activity::CustomColor;
    // The command that sets a query's colour repaints the bar itself.
    if (changed && m_kind == WindowKind::Channel)
        BarActivityChanged(this);
}

void ChildWindowBase::setLevelDirectly(int level)
{
    if (m_level == level)
        return;
    m_level = level;
    BarActivityChanged(this);
}

clsServer *ChildWindowBase::Server() const
{
    return m_server.data();
}

void ChildWindowBase::setServer(clsServer *server)
{
    m_server = server;
}

int ChildWindowBase::ServerKey() const
{
    return m_server ? m_server->CollectionKey() : 0;
}

bool ChildWindowBase::Register(const WindowKey &key)
{
    return ::OpenWindows().Add(key, this);
}

void ChildWindowBase::Unregister()
{
    const auto &windows = program().OpenWindows;
    WindowKey key;
    if (windows && windows->KeyOf(this, &key))
        windows->Remove(key);
}

bool ChildWindowBase::RegisteredKey(WindowKey *key) const
{
    const auto &windows = program().OpenWindows;
    return windows && windows->KeyOf(this, key);
}

void ChildWindowBase::Activated()
{
    ChildWindow::Activated();
    m_level = 0;
    DrawBar(this);
}

void ChildWindowBase::setWindowTitle(const QString &title)
{
    if (m_titleApplied) {
        QWidget::setWindowTitle(title);
        return;
    }
    if (title == m_title && !title.isEmpty())
        return;
    m_title = title;
    emit windowTitleChanged(title);
}

QString ChildWindowBase::windowTitle() const
{
    return m_titleApplied ? QWidget::windowTitle() : m_title;
}

WindowFacts ChildWindowBase::Facts() const
{
    WindowFacts f = ChildWindow::Facts();
    f.caption = windowTitle();
    return f;
}

void ChildWindowBase::applyTitle()
{
    if (m_titleApplied)
        return;
    m_titleApplied = true;
    if (m_title.isEmpty())
        return;
    // Its change was announced when it was set.
    const QSignalBlocker quiet(this);
    m_applyingTitle = true;
    QWidget::setWindowTitle(std::exchange(m_title, QString()));
    m_applyingTitle = false;
}

void ChildWindowBase::setVisible(bool visible)
{
    if (visible) {
        // Shown on its own, not through the main window: a window of its own,
        // as it would have been without the holder.
        if (QWidget *holder = MainWindow().NewWindowHolder(); holder && parentWidget() == holder)
            setParent(nullptr);
        applyTitle();
    }
    QWidget::setVisible(visible);
}

bool ChildWindowBase::event(QEvent *e)
{
    // A frame reads the title of the window it takes.
    if (e->type() == QEvent::ParentChange && qobject_cast<QMdiSubWindow *>(parentWidget()))
        applyTitle();
    // A title set through QWidget itself is the title from then on.
    if (e->type() == QEvent::WindowTitleChange && !m_applyingTitle && !m_titleApplied) {
        m_titleApplied = true;
        m_title.clear();
    }
    // A window shown on its own (not in the main window's MDI area) is
    // activated by the window system.
    if (e->type() == QEvent::WindowActivate && isWindow())
        Activated();
    // The window itself has nothing to type into: focus given to it (by its
    // activation or a caller that brings it forward) goes to the input box.
    if (e->type() == QEvent::FocusIn) {
        const bool r = QWidget::event(e);
        MainWindow().FocusInput(QStringLiteral("Form GotFocus"), false);
        return r;
    }
    return QWidget::event(e);
}

bool ChildWindowBase::IsShown() const
{
    // A waiting window counts as shown unless it was hidden on purpose (one
    // opened while the program sits in the tray).
    if (m_parked)
        return !(testAttribute(Qt::WA_WState_ExplicitShowHide) && isHidden());
    return ChildWindow::IsShown();
}

bool ChildWindowBase::IsMinimized() const
{
    return !m_parked && ChildWindow::IsMinimized();
}

void ChildWindowBase::ShowAndFocus()
{
    // Through the main window even when framed: a window of a burst still
    // waiting for its frame must not take the front back from this one.
    MainWindow().ShowChild(this, false);
    ChildWindow::ShowAndFocus();
}

void ChildWindowBase::ShowNormal()
{
    // A parked window is neither minimised nor maximised: nothing to undo.
    if (!m_parked)
        ChildWindow::ShowNormal();
}

void ChildWindowBase::EnsureWidgets()
{
    if (m_built)
        return;
    m_built = true;
    if (m_buildWidgets)
        std::exchange(m_buildWidgets, nullptr)();
}

void ChildWindowBase::showEvent(QShowEvent *e)
{
    applyTitle();
    EnsureWidgets();
    QWidget::showEvent(e);
}
