#pragma once
// The window message hook: lets an object that did not create a window see
// that window's events before and/or after the window's own handling. Built
// on Qt event filters: message numbers are QEvent::Type values.
//
//   clsSuperClass hook;
//   hook.AddBeforeMsgs({QEvent::KeyPress});
//   hook.AddAfterMsgs({QEvent::Resize});
//   hook.Subclass(widget, sink);
//
// For a registered Before type the sink's Before runs first and may swallow
// the event (handled = true: neither the window nor After sees it). For a
// registered After type the window's own handling runs inside the hook and
// After follows with its outcome. Several hooks may sit on one window; the
// newest sees an event first and the window handles it once.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <initializer_list>
#include <optional>

class QEvent;

class ISubclassingSink {
public:
    // After the window's own handling. result is 1 when the window reported
    // the event handled, else 0; the sink may change it. window is null when
    // the window deleted itself while handling the event.
    virtual void After(qintptr &result, QObject *window, QEvent *event) = 0;
    // Before the window's own handling. Setting handled swallows the event.
    // The sink may point window or event elsewhere (an event object that
    // lives until Before's caller returns): the window's handling and the
    // After test then use the new ones, and the original event is swallowed.
    virtual void Before(bool &handled, qintptr &result, QObject *&window, QEvent *&event) = 0;

protected:
    ~ISubclassingSink() = default;
};

class clsSuperClass : public QObject {
    Q_OBJECT
public:
    explicit clsSuperClass(QObject *parent = nullptr);
    ~clsSuperClass() override;

    // The hooked window, null when not hooking (or once it was destroyed).
    QObject *hwnd() const { return m_window.data(); }

    bool AllBeforeMsgs() const { return m_allBefore; }
    void setAllBeforeMsgs(bool on) { m_allBefore = on; }
    bool AllAfterMsgs() const { return m_allAfter; }
    void setAllAfterMsgs(bool on) { m_allAfter = on; }

    QVariant Tag() const { return m_tag; }
    void setTag(const QVariant &tag) { m_tag = tag; }

    // True only when every number was new; numbers already listed are kept once.
    bool AddBeforeMsgs(std::initializer_list<int> types);
    bool AddBeforeMsgs(const QList<int> &types);
    bool RemoveBeforeMsg(int type);
    bool HasBeforeMsgs(int type) const { return m_before.contains(type); }
    bool AddAfterMsgs(std::initializer_list<int> types);
    bool AddAfterMsgs(const QList<int> &types);
    bool RemoveAfterMsg(int type);
    bool HasAfterMsgs(int type) const { return m_after.contains(type); }

    // Installs the hook; false when this object already hooks a window.
    // The sink must outlive the hook or be unhooked first (weakReference and
    // dontFree are accepted for callers' sake; the hook never owns the sink).
    bool Subclass(QObject *window, ISubclassingSink *sink, bool weakReference = false, bool dontFree = false);
    // Removes the hook; false when not hooking. A window destroyed while
    // hooked unhooks by itself, and Unsubclass then still returns true.
    bool Unsubclass();

    // Runs the window's own handling (and the hooks installed before this
    // one) for the event, skipping this hook; 1 when handled, 0 when not,
    // nullopt when not hooking.
    std::optional<qintptr> CallOrigWndProc(QEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool addTo(QList<int> &list, int type);
    // own: the hooked window itself (not one Before pointed the event to).
    qintptr deliver(QObject *window, QEvent *event, bool own);
    bool seenAlready(QObject *watched, QEvent *event) const;

    QPointer<QObject> m_window;
    bool m_hooked = false; // Subclass succeeded and no Unsubclass since
    ISubclassingSink *m_sink = nullptr;
    QList<int> m_before;
    QList<int> m_after;
    bool m_allBefore = false;
    bool m_allAfter = false;
    QVariant m_tag;
    // Install order: a hook with a higher number sits above (sees events
    // before) one with a lower number on the same window.
    quint64 m_order = 0;
};

// The raw socket layer and the update program use the same hook under this name.
using cSuperClass = clsSuperClass;
