#pragma once
// The registry of open child windows (program().OpenWindows), keyed by the
// window's connection, kind and IRC-case-folded name, so "#a" of connection
// 12 and "#a1" of connection 2, or the queries "Bob" on 12 and "Bob1" on 2,
// are different windows. It keeps the order in which windows were added; the
// window bar lists windows in that order and the popup request reports
// positions in it.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <utility>
#include <vector>

#include "core/ChildWindow.h"

enum class CaseMapping {
    Rfc1459,       // A-Z [ ] \ ~ fold to a-z { } | ^
    StrictRfc1459, // as Rfc1459 without ~ and ^
    Ascii,         // A-Z only
};

// The name as IRC compares it.
QString IrcFold(const QString &name, CaseMapping mapping = CaseMapping::Rfc1459);

struct WindowKey {
    int connection = 0;
    WindowKind kind = WindowKind::Other;
    QString name; // folded
    // DCC windows: their serial number; list windows: the list type;
    // browser windows: their serial number.
    qint64 id = 0;

    WindowKey() = default;
    WindowKey(int connectionKey, WindowKind windowKind, const QString &windowName = QString(),
              CaseMapping mapping = CaseMapping::Rfc1459);

    // The console is one window for all connections; so is the debug window.
    static WindowKey Console() { return WindowKey(0, WindowKind::Console); }
    static WindowKey Debug() { return WindowKey(0, WindowKind::Debug); }
    static WindowKey Channel(int connectionKey, const QString &channel, CaseMapping mapping = CaseMapping::Rfc1459)
    {
        return WindowKey(connectionKey, WindowKind::Channel, channel, mapping);
    }
    static WindowKey Query(int connectionKey, const QString &nick, CaseMapping mapping = CaseMapping::Rfc1459)
    {
        return WindowKey(connectionKey, WindowKind::Query, nick, mapping);
    }
    static WindowKey DccChat(int connectionKey, qint64 serial, const QString &nick);
    // The file part is kept as it is (file names compare exactly).
    static WindowKey DccFile(int connectionKey, qint64 serial, const QString &nick, const QString &filePart);
    static WindowKey List(int connectionKey, int listType);
    static WindowKey Browser(qint64 serial);

    bool operator==(const WindowKey &other) const = default;
    // A text for display to users and scripts only, never for lookups.
    QString DisplayText() const;
};

size_t qHash(const WindowKey &key, size_t seed = 0) noexcept;

class WindowRegistry : public QObject {
    Q_OBJECT
public:
    WindowRegistry();

    // Adds the window at the end of the order. Refuses (returns false) a key
    // that another open window holds; adding a window again under its own key
    // changes nothing and returns true. The entry goes away by itself when the
    // window object is destroyed.
    bool Add(const WindowKey &key, ChildWindow *window);
    void Remove(const WindowKey &key);
    // Moves a window to another key (a query whose nick changed), keeping its
    // place in the order. False when the old key is not held or the new one
    // is held by another window.
    bool Rename(const WindowKey &oldKey, const WindowKey &newKey);
    bool Contains(const WindowKey &key) const;
    // The window, or nullptr when none (or it has closed).
    ChildWindow *Find(const WindowKey &key) const;
    ChildWindow *Console() const { return Find(WindowKey::Console()); }
    // The keys and windows that are still open, in the order they were added.
    QList<WindowKey> Keys() const;
    QList<ChildWindow *> Windows() const;
    int Count() const;
    // The open windows of one kind of one connection, in the order they
    // were added, without a walk over the others.
    QList<ChildWindow *> WindowsOf(int connection, WindowKind kind) const;
    // The open windows of one kind of every connection, in the order they
    // were added, without a walk over the others.
    QList<ChildWindow *> WindowsOf(WindowKind kind) const;
    // The window at a 1-based position of the order, or nullptr.
    ChildWindow *Item(int position) const;
    // The 1-based position of the window in the order, 0 when not held.
    int PositionOf(const ChildWindow *window) const;
    // The key a window is held under; false when it is not held.
    bool KeyOf(const ChildWindow *window, WindowKey *key) const;
    // The window held at an object address (nullptr when none, or when it
    // has closed), and its place in the order: a number that grows with
    // each window added, 0 when not held. No walk.
    ChildWindow *WindowAt(const QObject *address) const;
    quint64 OrderOf(const QObject *address) const;
    // Changes whenever a window is added, removed, renamed or destroyed, and
    // no two registries share a value: what a caller found by a key stays
    // true while it does not change.
    quint64 Generation() const { return m_generation; }

Q_SIGNALS:
    // A window was added, removed, renamed or destroyed.
    void Changed();
    // The same, naming the window's object (by address only: it may be
    // gone), before Changed.
    void WindowChanged(const QObject *address);

private:
    // Thousands of windows each hold an entry: the order is one vector
    // sorted by sequence number (a closed window leaves a hole until holes
    // make up half of it), and the look-ups by key and by object are open-
    // addressed tables of positions in it, not nodes holding copies.
    struct Entry {
        WindowKey key;
        QPointer<QObject> object;
        const QObject *address = nullptr; // null: a hole
        quint64 seq = 0;
    };
    qsizetype positionOf(quint64 seq) const;
    qsizetype findKey(const WindowKey &key) const;
    qsizetype findObject(const QObject *address) const;
    void index(qsizetype position);
    void unindex(qsizetype position);
    void reindex();
    void forget(QObject *object);
    void erase(quint64 seq);
    void fileKind(const WindowKey &key, quint64 seq);
    void unfileKind(const WindowKey &key, quint64 seq);
    // The windows of one kind list, in their order.
    QList<ChildWindow *> windowsFiled(const std::vector<quint64> &seqs) const;
    template <class F> void forEachOpen(F &&f) const;

    quint64 m_next = 0;
    quint64 m_generation = 0;
    void changed();
    std::vector<Entry> m_order;
    qsizetype m_holes = 0;
    // Positions in m_order plus one (0: free), linear probing.
    std::vector<quint32> m_byKey;
    std::vector<quint32> m_byObject;
    // The sequence numbers of each connection's windows of a kind, and of
    // each kind's, ascending.
    std::map<std::pair<int, int>, std::vector<quint64>> m_byKind;
    std::map<int, std::vector<quint64>> m_byKindOnly;
    static std::pair<int, int> kindOf(const WindowKey &key) { return {key.connection, int(key.kind)}; }
};

// The ChildWindow behind a window object, or nullptr.
ChildWindow *AsChildWindow(QObject *object);

// True when OpenWindows holds an open window under the key.
bool WindowExists(const WindowKey &key);

// OpenWindows, created empty when it does not exist yet.
WindowRegistry &OpenWindows();

// The active window when it is still open, else the console (nullptr when
// there is neither). Does not change ActiveWindow.
ChildWindow *ActiveWindowOrConsole();
// True when the window is the active window.
bool IsActiveWindow(const ChildWindow *window);
void SetActiveWindow(ChildWindow *window);
// Makes the window the active one and puts it in front as a click on its
// button does: restored when minimised, shown and given the focus.
void BringToFront(ChildWindow *window);

// What the window bar offers to the code that changes what it shows. The bar
// installs itself as program().WindowBar; with no bar these do nothing.
class WindowBarView {
public:
    virtual ~WindowBarView() = default;
    // Windows opened, closed, shown, hidden, activated or renamed: order the
    // buttons again, give every window its WindowPos and repaint.
    virtual void DrawBar() = 0;
    // As DrawBarSoon, when the change concerns one window only (opened,
    // closed, shown, hidden, renamed, activated): a bar may look at that
    // window alone.
    virtual void WindowChangedSoon(ChildWindow *window) { DrawBarSoon(); }
    // The window's 1-based button position, 0 for none.
    virtual int ButtonPosition(const ChildWindow *window) { return 0; }
    // Only a level or colour changed: repaint (coalesced with other requests).
    virtual void ActivityChanged() = 0;
    // Only this window's level or colour changed: a bar may repaint just its
    // button.
    virtual void WindowActivityChanged(ChildWindow *window) { ActivityChanged(); }
    // As DrawBar, but a bar may do it once when the event loop turns, for
    // all the changes of that turn; FlushBar then does a pending one now.
    virtual void DrawBarSoon() { DrawBar(); }
    virtual void FlushBar() = 0;
};

// The bar's DrawBar, for the code that made a change the bar shows: done
// once per event-loop turn however many windows changed in it.
void DrawBar();
// As DrawBar, for a change of this window alone (null: any change).
void DrawBar(ChildWindow *window);
// A DrawBar still pending from this turn is done now (before reading the
// positions it hands out).
void FlushBar();
// The window's 1-based button position once pending changes are drawn, 0
// for none; -1 when there is no bar.
int BarPosition(const ChildWindow *window);
// A window's level or colour changed (null: say nothing about which).
void BarActivityChanged(ChildWindow *window = nullptr);
