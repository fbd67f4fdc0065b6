#pragma once
// The registry of open child windows (program().OpenWindows), keyed by the
// window's connection, kind and IRC-case-folded name, so "#a" of connection
// 12 and "#a1" of connection 2 are different windows.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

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

    WindowKey() = default;
    WindowKey(int connectionKey, WindowKind windowKind, const QString &windowName = QString(),
              CaseMapping mapping = CaseMapping::Rfc1459);

    // The console is one window for all connections.
    static WindowKey Console() { return WindowKey(0, WindowKind::Console); }

    bool operator==(const WindowKey &other) const = default;
    // A text for display to users and scripts only, never for lookups.
    QString DisplayText() const;
};

size_t qHash(const WindowKey &key, size_t seed = 0) noexcept;

class WindowRegistry {
public:
    // Adds or replaces the window under the key; the entry goes away by
    // itself when the window object is destroyed.
    void Add(const WindowKey &key, ChildWindow *window);
    void Remove(const WindowKey &key);
    bool Contains(const WindowKey &key) const;
    // The window, or nullptr when none (or it has closed).
    ChildWindow *Find(const WindowKey &key) const;
    ChildWindow *Console() const { return Find(WindowKey::Console()); }
    // The keys of the windows that are still open.
    QList<WindowKey> Keys() const;
    int Count() const { return int(Keys().size()); }

private:
    QHash<WindowKey, QPointer<QObject>> m_windows;
};

// The ChildWindow behind a window object, or nullptr.
ChildWindow *AsChildWindow(QObject *object);

// True when OpenWindows holds an open window under the key.
bool WindowExists(const WindowKey &key);
