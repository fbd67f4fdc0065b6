#include "core/SuperClass.h"

#include <QCoreApplication>
#include <QEvent>

clsSuperClass::clsSuperClass(QObject *parent)
    : QObject(parent)
{
}

clsSuperClass::~clsSuperClass()
{
    Unsubclass();
}

bool clsSuperClass::addTo(QList<int> &list, int type)
{
    if (list.contains(type))
        return false;
    list.append(type);
    return true;
}

bool clsSuperClass::AddBeforeMsgs(std::initializer_list<int> types)
{
    return AddBeforeMsgs(QList<int>(types));
}

bool clsSuperClass::AddBeforeMsgs(const QList<int> &types)
{
    bool allNew = true;
    for (int t : types)
        allNew = addTo(m_before, t) && allNew;
    return allNew;
}

bool clsSuperClass::RemoveBeforeMsg(int type)
{
    return m_before.removeOne(type);
}

bool clsSuperClass::AddAfterMsgs(std::initializer_list<int> types)
{
    return AddAfterMsgs(QList<int>(types));
}

bool clsSuperClass::AddAfterMsgs(const QList<int> &types)
{
    bool allNew = true;
    for (int t : types)
        allNew = addTo(m_after, t) && allNew;
    return allNew;
}

bool clsSuperClass::RemoveAfterMsg(int type)
{
    return m_after.removeOne(type);
}

bool clsSuperClass::Subclass(QObject *window, ISubclassingSink *sink, bool weakReference, bool dontFree)
{
    if (m_hooked || !window)
        return false;
    m_window = window;
    m_sink = sink;
    m_hooked = true;
    window->installEventFilter(this);
    return true;
}

bool clsSuperClass::Unsubclass()
{
    if (!m_hooked)
        return false;
    m_hooked = false;
    m_sink = nullptr;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = nullptr;
    return true;
}

qintptr clsSuperClass::deliver(QObject *window, QEvent *event)
{
    // The nested delivery runs the filters again from the newest; this hook
    // lets its own event pass, so the ones below it and the window itself
    // handle the event once.
    m_passing.append(event);
    const bool handled = QCoreApplication::instance()->notify(window, event);
    m_passing.removeOne(event);
    return handled ? 1 : 0;
}

std::optional<qintptr> clsSuperClass::CallOrigWndProc(QEvent *event)
{
    if (!m_hooked || !m_window || !event)
        return std::nullopt;
    return deliver(m_window, event);
}

bool clsSuperClass::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_hooked || watched != m_window || !m_sink || m_passing.contains(event))
        return false;
    const int type = int(event->type());
    const bool before = m_allBefore || m_before.contains(type);
    const bool after = m_allAfter || m_after.contains(type);
    if (!before && !after)
        return false;

    QPointer<clsSuperClass> self(this);
    QObject *target = watched;
    QEvent *current = event;
    bool handled = false;
    qintptr result = 0;
    if (before) {
        m_sink->Before(handled, result, target, current);
        if (!self)
            return handled;
        if (handled) {
            // Swallowed: keep it from travelling on to the parents.
            event->setAccepted(true);
            return true;
        }
    }
    const bool replaced = target != watched || current != event;
    const bool afterNow = self && m_hooked && m_sink && (m_allAfter || m_after.contains(int(current->type())));
    if (!replaced && !afterNow)
        return false; // the normal delivery goes on
    if (!target || !current)
        return true;
    // The window may delete itself while handling the event.
    const QPointer<QObject> alive(target);
    result = deliver(target, current);
    if (self && afterNow && m_hooked && m_sink)
        m_sink->After(result, alive.data(), current);
    // The nested delivery has already taken the event to the window (and on
    // to its parents where Qt does that); the outer one stops here.
    event->setAccepted(true);
    return true;
}
