#include "core/OpenWindows.h"

#include "core/Program.h"

QString IrcFold(const QString &name, CaseMapping mapping)
{
    QString out = name;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z') {
            c = QChar(u + ('a' - 'A'));
        } else if (mapping != CaseMapping::Ascii) {
            if (u == '[')
                c = QLatin1Char('{');
            else if (u == ']')
                c = QLatin1Char('}');
            else if (u == '\\')
                c = QLatin1Char('|');
            else if (u == '~' && mapping == CaseMapping::Rfc1459)
                c = QLatin1Char('^');
        }
    }
    return out;
}

WindowKey::WindowKey(int connectionKey, WindowKind windowKind, const QString &windowName, CaseMapping mapping)
    : connection(connectionKey), kind(windowKind), name(IrcFold(windowName, mapping))
{
}

WindowKey WindowKey::DccChat(int connectionKey, qint64 serial, const QString &nick)
{
    WindowKey key(connectionKey, WindowKind::DccChat, nick);
    key.id = serial;
    return key;
}

WindowKey WindowKey::DccFile(int connectionKey, qint64 serial, const QString &nick, const QString &filePart)
{
    WindowKey key(connectionKey, WindowKind::DccFile, nick);
    // A NUL never occurs in a nick or a file name, so the two parts cannot run
    // into each other.
    key.name += QChar(0) + filePart;
    key.id = serial;
    return key;
}

WindowKey WindowKey::List(int connectionKey, int listType)
{
    WindowKey key(connectionKey, WindowKind::List);
    key.id = listType;
    return key;
}

WindowKey WindowKey::Browser(qint64 serial)
{
    WindowKey key(0, WindowKind::Browser);
    key.id = serial;
    return key;
}

QString WindowKey::DisplayText() const
{
    const QString conn = QString::number(connection);
    switch (kind) {
    case WindowKind::Console:
        return QStringLiteral("Console");
    case WindowKind::Debug:
        return QStringLiteral("Debug");
    case WindowKind::Query:
        return QLatin1Char('!') + name + QLatin1Char(' ') + conn;
    case WindowKind::DccChat:
        return QLatin1Char('%') + QString::number(id) + QLatin1Char(' ') + name + QLatin1Char(' ') + conn;
    case WindowKind::DccFile:
        return QLatin1Char('&') + QString::number(id) + QLatin1Char(' ') + QString(name).replace(QChar(0), u' ') +
               QLatin1Char(' ') + conn;
    case WindowKind::List:
        return QStringLiteral("*list") + QString::number(id) + QLatin1Char(' ') + conn;
    case WindowKind::Browser:
        return QLatin1Char('w') + QString::number(id);
    default:
        return name + QLatin1Char(' ') + conn;
    }
}

size_t qHash(const WindowKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.connection, int(key.kind), key.name, key.id);
}

ChildWindow *AsChildWindow(QObject *object)
{
    return dynamic_cast<ChildWindow *>(object);
}

// ---- WindowRegistry --------------------------------------------------------

template <class F> void WindowRegistry::forEachOpen(F &&f) const
{
    for (const auto &[seq, entry] : m_order) {
        if (ChildWindow *w = AsChildWindow(entry.object.data()))
            f(entry.key, w);
    }
}

namespace {
quint64 &generations()
{
    static quint64 counter = 0;
    return counter;
}
} // namespace

WindowRegistry::WindowRegistry() : m_generation(++generations()) {}

void WindowRegistry::changed()
{
    m_generation = ++generations();
}

bool WindowRegistry::Add(const WindowKey &key, ChildWindow *window)
{
    if (!window || !window->Object())
        return false;
    QObject *object = window->Object();
    if (const auto it = m_index.constFind(key); it != m_index.cend()) {
        const Entry &held = m_order.at(*it);
        if (held.object == object)
            return true;
        if (AsChildWindow(held.object.data()))
            return false;
        // The window that held the key has closed without removing it.
        erase(*it);
    }
    // One window, one key: a window added under a second key leaves the first.
    WindowKey old;
    if (KeyOf(window, &old))
        Remove(old);
    const quint64 seq = ++m_next;
    changed();
    m_order.emplace(seq, Entry{key, QPointer<QObject>(object), object});
    m_index.insert(key, seq);
    m_byObject.insert(object, seq);
    m_byKind[kindOf(key)].insert(seq);
    m_byKindOnly[int(key.kind)].insert(seq);
    // A window that takes its key out of the program's registry as it is
    // destroyed is not watched there: a connection per window among thousands.
    if (!window->LeavesOpenWindowsItself() || program().OpenWindows.get() != this)
        connect(object, &QObject::destroyed, this, &WindowRegistry::forget, Qt::UniqueConnection);
    emit WindowChanged(object);
    emit Changed();
    return true;
}

void WindowRegistry::Remove(const WindowKey &key)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.cend())
        return;
    QObject *object = m_order.at(*it).object.data();
    erase(*it);
    if (object)
        disconnect(object, &QObject::destroyed, this, &WindowRegistry::forget);
    emit Changed();
}

bool WindowRegistry::Rename(const WindowKey &oldKey, const WindowKey &newKey)
{
    const auto it = m_index.constFind(oldKey);
    if (it == m_index.cend())
        return false;
    if (oldKey == newKey)
        return true;
    const quint64 seq = *it;
    if (const auto taken = m_index.constFind(newKey); taken != m_index.cend()) {
        if (AsChildWindow(m_order.at(*taken).object.data()))
            return false;
        erase(*taken);
    }
    changed();
    m_index.remove(oldKey);
    m_order.at(seq).key = newKey;
    m_index.insert(newKey, seq);
    if (kindOf(oldKey) != kindOf(newKey)) {
        unfileKind(oldKey, seq);
        m_byKind[kindOf(newKey)].insert(seq);
        m_byKindOnly[int(newKey.kind)].insert(seq);
    }
    emit WindowChanged(m_order.at(seq).address);
    emit Changed();
    return true;
}

void WindowRegistry::erase(quint64 seq)
{
    const auto entry = m_order.find(seq);
    if (entry == m_order.end())
        return;
    changed();
    emit WindowChanged(entry->second.address);
    m_index.remove(entry->second.key);
    unfileKind(entry->second.key, seq);
    if (const auto it = m_byObject.constFind(entry->second.address); it != m_byObject.cend() && *it == seq)
        m_byObject.erase(it);
    m_order.erase(entry);
}

void WindowRegistry::unfileKind(const WindowKey &key, quint64 seq)
{
    if (const auto it = m_byKind.find(kindOf(key)); it != m_byKind.end()) {
        it->second.erase(seq);
        if (it->second.empty())
            m_byKind.erase(it);
    }
    if (const auto it = m_byKindOnly.find(int(key.kind)); it != m_byKindOnly.end()) {
        it->second.erase(seq);
        if (it->second.empty())
            m_byKindOnly.erase(it);
    }
}

namespace {
// The open windows of a set of entries, in order.
template <class Order> QList<ChildWindow *> windowsIn(const Order &order, const std::set<quint64> *seqs)
{
    QList<ChildWindow *> out;
    if (!seqs)
        return out;
    out.reserve(qsizetype(seqs->size()));
    for (const quint64 seq : *seqs)
        if (ChildWindow *w = AsChildWindow(order.at(seq).object.data()))
            out.append(w);
    return out;
}
} // namespace

QList<ChildWindow *> WindowRegistry::WindowsOf(int connection, WindowKind kind) const
{
    const auto it = m_byKind.find({connection, int(kind)});
    return windowsIn(m_order, it == m_byKind.end() ? nullptr : &it->second);
}

QList<ChildWindow *> WindowRegistry::WindowsOf(WindowKind kind) const
{
    const auto it = m_byKindOnly.find(int(kind));
    return windowsIn(m_order, it == m_byKindOnly.end() ? nullptr : &it->second);
}

void WindowRegistry::forget(QObject *object)
{
    // The object is being destroyed: compare addresses only.
    const auto it = m_byObject.constFind(object);
    if (it == m_byObject.cend())
        return;
    erase(*it);
    emit Changed();
}

bool WindowRegistry::Contains(const WindowKey &key) const
{
    return Find(key) != nullptr;
}

ChildWindow *WindowRegistry::Find(const WindowKey &key) const
{
    const auto it = m_index.constFind(key);
    if (it == m_index.cend())
        return nullptr;
    return AsChildWindow(m_order.at(*it).object.data());
}

QList<WindowKey> WindowRegistry::Keys() const
{
    QList<WindowKey> out;
    forEachOpen([&](const WindowKey &key, ChildWindow *) { out.append(key); });
    return out;
}

QList<ChildWindow *> WindowRegistry::Windows() const
{
    QList<ChildWindow *> out;
    out.reserve(qsizetype(m_order.size()));
    forEachOpen([&](const WindowKey &, ChildWindow *w) { out.append(w); });
    return out;
}

int WindowRegistry::Count() const
{
    // Asked for by every new window: no walk. A window leaves the order as
    // it is destroyed (forget), so every entry is an open window.
    return int(m_order.size());
}

ChildWindow *WindowRegistry::Item(int position) const
{
    if (position < 1)
        return nullptr;
    int n = 0;
    for (const auto &[seq, entry] : m_order) {
        if (ChildWindow *w = AsChildWindow(entry.object.data()); w && ++n == position)
            return w;
    }
    return nullptr;
}

int WindowRegistry::PositionOf(const ChildWindow *window) const
{
    if (!window)
        return 0;
    int n = 0;
    for (const auto &[seq, entry] : m_order) {
        if (ChildWindow *w = AsChildWindow(entry.object.data())) {
            ++n;
            if (w == window)
                return n;
        }
    }
    return 0;
}

ChildWindow *WindowRegistry::WindowAt(const QObject *address) const
{
    const auto it = m_byObject.constFind(address);
    return it == m_byObject.cend() ? nullptr : AsChildWindow(m_order.at(*it).object.data());
}

quint64 WindowRegistry::OrderOf(const QObject *address) const
{
    const auto it = m_byObject.constFind(address);
    return it == m_byObject.cend() ? 0 : *it;
}

bool WindowRegistry::KeyOf(const ChildWindow *window, WindowKey *key) const
{
    if (!window)
        return false;
    const auto it = m_byObject.constFind(const_cast<ChildWindow *>(window)->Object());
    if (it == m_byObject.cend())
        return false;
    const auto entry = m_order.find(*it);
    if (entry == m_order.end() || AsChildWindow(entry->second.object.data()) != window)
        return false;
    if (key)
        *key = entry->second.key;
    return true;
}

// ---- Program-wide helpers --------------------------------------------------

bool WindowExists(const WindowKey &key)
{
    const auto &windows = program().OpenWindows;
    return windows && windows->Contains(key);
}

WindowRegistry &OpenWindows()
{
    auto &windows = program().OpenWindows;
    if (!windows)
        windows = std::make_shared<WindowRegistry>();
    return *windows;
}

ChildWindow *ActiveWindowOrConsole()
{
    Program &p = program();
    if (ChildWindow *active = AsChildWindow(p.ActiveWindow.data()))
        return active;
    return p.OpenWindows ? p.OpenWindows->Console() : nullptr;
}

bool IsActiveWindow(const ChildWindow *window)
{
    return window && AsChildWindow(program().ActiveWindow.data()) == window;
}

void SetActiveWindow(ChildWindow *window)
{
    ChildWindow *before = AsChildWindow(program().ActiveWindow.data());
    program().ActiveWindow = window ? window->Object() : nullptr;
    if (before && before != window)
        before->Deactivated();
}

void BringToFront(ChildWindow *window)
{
    SetActiveWindow(window);
    if (!window)
        return;
    if (window->IsMinimized())
        window->ShowNormal();
    window->ShowAndFocus();
}

namespace {
WindowBarView *bar()
{
    return dynamic_cast<WindowBarView *>(program().WindowBar.data());
}
} // namespace

void DrawBar()
{
    if (WindowBarView *b = bar())
        b->DrawBarSoon();
}

void DrawBar(ChildWindow *window)
{
    if (WindowBarView *b = bar())
        window ? b->WindowChangedSoon(window) : b->DrawBarSoon();
}

void FlushBar()
{
    if (WindowBarView *b = bar())
        b->FlushBar();
}

int BarPosition(const ChildWindow *window)
{
    WindowBarView *b = bar();
    if (!b)
        return -1;
    b->FlushBar();
    return b->ButtonPosition(window);
}

void BarActivityChanged(ChildWindow *window)
{
    WindowBarView *b = bar();
    if (!b)
        return;
    if (window)
        b->WindowActivityChanged(window);
    else
        b->ActivityChanged();
}
