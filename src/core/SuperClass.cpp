#include "core/SuperClass.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
// Deliveries a hook is making itself (the window's own handling for After,
// or CallOrigWndProc). The nested delivery runs the window's filters again
// from the newest; the hook making it, and every hook above it, has already
// seen that event and lets it pass, so only the hooks below and the window
// itself handle it, once.
struct Delivery {
    QEvent *event;
    QObject *window;
    quint64 order;
};

QList<Delivery> &deliveries()
{
    static QList<Delivery> active;
    return active;
}

quint64 nextOrder()
{
    static quint64 counter = 0;
    return ++counter;
}
} // namespace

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
    m_order = nextOrder();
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

qintptr clsSuperClass::deliver(QObject *window, QEvent *event, bool own)
{
    // The window's handling may delete this hook: nothing of it is read afterwards.
    const quint64 order = m_order;
    // Another window (Before pointed the event elsewhere) gets the event
    // fresh, through all of its own hooks.
    if (own)
        deliveries().append({event, window, order});
    const bool handled = QCoreApplication::instance()->notify(window, event);
    if (!own)
        return handled ? 1 : 0;
    // Nested deliveries end first, so this one is the last of its event.
    for (qsizetype i = deliveries().size() - 1; i >= 0; --i) {
        const Delivery &d = deliveries().at(i);
        if (d.event == event && d.window == window && d.order == order) {
            deliveries().removeAt(i);
            break;
        }
    }
    return handled ? 1 : 0;
}

bool clsSuperClass::seenAlready(QObject *watched, QEvent *event) const
{
    for (const Delivery &d : std::as_const(deliveries()))
        if (d.event == event && d.window == watched && d.order <= m_order)
            return true;
    return false;
}

std::optional<qintptr> clsSuperClass::CallOrigWndProc(QEvent *event)
{
    if (!m_hooked || !m_window || !event)
        return std::nullopt;
    return deliver(m_window, event, true);
}

bool clsSuperClass::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_hooked || watched != m_window || !m_sink || seenAlready(watched, event))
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
    result = deliver(target, current, target == watched);
    if (self && afterNow && m_hooked && m_sink)
        m_sink->After(result, alive.data(), current);
    // The nested delivery has already taken the event to the window (and on
    // to its parents where Qt does that); the outer one stops here.
    event->setAccepted(true);
    return true;
}
