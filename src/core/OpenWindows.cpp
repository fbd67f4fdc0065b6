/*
 * Keeps track of the open child windows: builds the keys that identify them, finds windows by key,
 * object address or kind, and passes activation and bar updates on. The registry holds its entries
 * in one vector sorted by a rising sequence number, and two hash tables map keys and addresses to
 * positions in that vector. Positions shift when the vector is compacted, so the lists by kind
 * store sequence numbers, which positionOf turns back into positions. Add, Rename and erase must
 * keep the vector, both tables and the kind lists in step, and they look positions up again after
 * emitting signals or erasing.
 */
#include "core/OpenWindows.h"

#include "core/Program.h"

#include <algorithm>

// Folds by the mapping in force: Ascii changes the letters alone, the others also fold the
// brackets and backslash, and Rfc1459 adds the tilde. Under Rfc1459 "Nick[A]~" becomes "nick{a}^",
// under Ascii "nick[a]~".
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

// The name is folded once here, so lookups ignore case without folding again. Keys built with
// different mappings can differ for one name, such as "a[" and "a{".
WindowKey::WindowKey(int connectionKey, WindowKind windowKind, const QString &windowName, CaseMapping mapping)
    : connection(connectionKey), kind(windowKind), name(IrcFold(windowName, mapping))
{
}

WindowKey WindowKey::DccChat(int connectionKey, qint64 serial, const QString &nick)
{
    WindowKey key(connectionKey, WindowKind::DccChat, nick);
    // The serial keeps several chats with one nick on one connection apart.
    key.id = serial;
    return key;
}

// The file part is appended after the constructor has folded the nick, so it keeps its case and
// takes part in the key as given.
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

// The text carries the folded name, not the one the user typed: a query with "Bob" on connection 2
// reads "!bob 2". The NUL inside a file key becomes a space, so serial 7 with nick "Bob" and file
// "a.txt" reads "&7 bob a.txt 2".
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

// A cast across to another base class, checked at run time: it gives null for a null object, for
// an object that is no ChildWindow, and for one whose ChildWindow part has already been destroyed.
ChildWindow *AsChildWindow(QObject *object)
{
    return dynamic_cast<ChildWindow *>(object);
}

// ---- WindowRegistry --------------------------------------------------------

template <class F> void WindowRegistry::forEachOpen(F &&f) const
{
    // Walks in order of adding and passes over holes as well as entries whose object has gone. The
    // callback must not add or erase entries, as that would invalidate the iteration.
    for (const Entry &entry : m_order) {
        if (!entry.address)
            continue;
        if (ChildWindow *w = AsChildWindow(entry.object.data()))
            f(entry.key, w);
    }
}

namespace {
// One counter serves every registry, so a number seen from one registry cannot turn up again in
// another that replaces it.
quint64 &generations()
{
    static quint64 counter = 0;
    return counter;
}

// Hashes the address as a number without touching the object, so it also works for one that is
// being destroyed.
size_t hashOf(const QObject *address)
{
    return qHash(quintptr(address));
}

// The slot of a table that holds `position + 1` for which `matches` holds,
// or of the free slot where the probe for `hash` ends.
template <class Matches> size_t probe(const std::vector<quint32> &table, size_t hash, Matches &&matches)
{
    // Masking stands in for a modulo, so the table size must be a power of two and not zero. At
    // least one slot must be free, or a probe that matches nothing would not end; index sees to
    // that by keeping the tables at most half full.
    const size_t mask = table.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        if (table[i] == 0 || matches(table[i] - 1))
            return i;
    }
}

// Takes a slot out of a linear-probing table, moving later slots of its run
// back so every probe still reaches them.
template <class HashAt> void unslot(std::vector<quint32> &table, size_t slot, HashAt &&hashAt)
{
    const size_t mask = table.size() - 1;
    size_t hole = slot;
    // In a table of 16 with the hole at 5, an entry in slot 6 with home 5 moves into the hole,
    // since a probe from 5 would stop there; one with home 6 stays. The run can wrap: with the
    // hole at 15 and an entry in slot 0, home 15 moves and home 0 stays.
    for (size_t i = (slot + 1) & mask; table[i] != 0; i = (i + 1) & mask) {
        const size_t home = hashAt(table[i] - 1) & mask;
        // The entry may move into the hole when its home is not in (hole, i].
        const bool between = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (!between) {
            table[hole] = table[i];
            hole = i;
        }
    }
    table[hole] = 0;
}
} // namespace

WindowRegistry::WindowRegistry() : m_generation(++generations()) {}

// Called before the change itself, so receivers of the signals that follow already see the new
// number.
void WindowRegistry::changed()
{
    m_generation = ++generations();
}

qsizetype WindowRegistry::positionOf(quint64 seq) const
{
    // Erased entries keep their sequence number while they stay in the vector as holes, so the
    // order remains sorted and the binary search holds. A hole is told apart by its null address
    // and counts as not found.
    const auto it = std::lower_bound(m_order.begin(), m_order.end(), seq,
                                     [](const Entry &e, quint64 s) { return e.seq < s; });
    return it != m_order.end() && it->seq == seq && it->address ? it - m_order.begin() : -1;
}

qsizetype WindowRegistry::findKey(const WindowKey &key) const
{
    if (m_byKey.empty())
        return -1;
    // A miss ends on a free slot, which holds 0, so taking one off gives -1 without a separate
    // test.
    const quint32 slot = m_byKey[probe(m_byKey, qHash(key), [&](quint32 p) { return m_order[p].key == key; })];
    return qsizetype(slot) - 1;
}

qsizetype WindowRegistry::findObject(const QObject *address) const
{
    if (m_byObject.empty() || !address)
        return -1;
    const quint32 slot =
        m_byObject[probe(m_byObject, hashOf(address), [&](quint32 p) { return m_order[p].address == address; })];
    return qsizetype(slot) - 1;
}

// The entry must already be in the vector, as it counts towards the load. The first window finds
// empty tables and takes the reindex path, which makes 16 slots; the ninth open window needs 18
// and triggers the next growth. After reindex the position passed in may no longer be right.
void WindowRegistry::index(qsizetype position)
{
    const qsizetype open = qsizetype(m_order.size()) - m_holes;
    // At most half full; a table that grows makes room for twice as many.
    if (size_t(open) * 2 > m_byKey.size()) {
        reindex();
        return;
    }
    const Entry &e = m_order[size_t(position)];
    // The entry is known to be absent, so nothing is allowed to match and the probe runs on to a
    // free slot.
    m_byKey[probe(m_byKey, qHash(e.key), [](quint32) { return false; })] = quint32(position + 1);
    m_byObject[probe(m_byObject, hashOf(e.address), [](quint32) { return false; })] = quint32(position + 1);
}

// Must run while the entry still has its key and address: both are hashed to find its slots. The
// slot is recognised by the stored position, and unslot hashes the neighbours through the vector
// in the same way.
void WindowRegistry::unindex(qsizetype position)
{
    const Entry &e = m_order[size_t(position)];
    const quint32 mark = quint32(position + 1);
    unslot(m_byKey, probe(m_byKey, qHash(e.key), [&](quint32 p) { return p + 1 == mark; }),
           [&](quint32 p) { return qHash(m_order[p].key); });
    unslot(m_byObject, probe(m_byObject, hashOf(e.address), [&](quint32 p) { return p + 1 == mark; }),
           [&](quint32 p) { return hashOf(m_order[p].address); });
}

void WindowRegistry::reindex()
{
    // Dropping the holes keeps the order of the rest but changes their positions, so both tables
    // are rebuilt from nothing. Sequence numbers stay, which leaves the kind lists valid.
    std::erase_if(m_order, [](const Entry &e) { return !e.address; });
    m_holes = 0;
    size_t size = 16;
    // Leaves at least four slots for each entry: 9 entries need 36, so the size doubles from 16 to
    // 64.
    while (size < m_order.size() * 4)
        size *= 2;
    m_byKey.assign(size, 0);
    m_byObject.assign(size, 0);
    for (size_t p = 0; p < m_order.size(); ++p) {
        const Entry &e = m_order[p];
        m_byKey[probe(m_byKey, qHash(e.key), [](quint32) { return false; })] = quint32(p + 1);
        m_byObject[probe(m_byObject, hashOf(e.address), [](quint32) { return false; })] = quint32(p + 1);
    }
}

// Returns false when there is no window or object, or when another live window holds the key.
// Adding a window again under its own key succeeds without a signal.
bool WindowRegistry::Add(const WindowKey &key, ChildWindow *window)
{
    if (!window || !window->Object())
        return false;
    QObject *object = window->Object();
    if (const qsizetype held = findKey(key); held >= 0) {
        if (m_order[size_t(held)].object == object)
            return true;
        if (AsChildWindow(m_order[size_t(held)].object.data()))
            return false;
        // The window that held the key has closed without removing it.
        erase(m_order[size_t(held)].seq);
    }
    // One window, one key: a window added under a second key leaves the first.
    WindowKey old;
    if (KeyOf(window, &old))
        Remove(old);
    // An entry left at this address belongs to a window that is gone.
    if (const qsizetype stale = findObject(object); stale >= 0)
        erase(m_order[size_t(stale)].seq);
    // Counting starts at 1, which leaves 0 free for OrderOf to mean "not registered".
    const quint64 seq = ++m_next;
    changed();
    m_order.push_back(Entry{key, QPointer<QObject>(object), object, seq});
    index(qsizetype(m_order.size()) - 1);
    fileKind(key, seq);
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
    const qsizetype held = findKey(key);
    if (held < 0)
        return;
    // Fetched before erase, which clears the pointer. It is null when the object has already gone,
    // and then there is no connection to undo.
    QObject *object = m_order[size_t(held)].object.data();
    erase(m_order[size_t(held)].seq);
    if (object)
        disconnect(object, &QObject::destroyed, this, &WindowRegistry::forget);
    emit Changed();
}

// The entry keeps its sequence number, so the window holds its place in the order. Fails when the
// old key is unknown or another live window has the new one.
bool WindowRegistry::Rename(const WindowKey &oldKey, const WindowKey &newKey)
{
    if (findKey(oldKey) < 0)
        return false;
    if (oldKey == newKey)
        return true;
    if (const qsizetype taken = findKey(newKey); taken >= 0) {
        if (AsChildWindow(m_order[size_t(taken)].object.data()))
            return false;
        erase(m_order[size_t(taken)].seq);
    }
    // Erasing may have compacted the order: look the entry up again.
    const qsizetype held = findKey(oldKey);
    Entry &entry = m_order[size_t(held)];
    const quint64 seq = entry.seq;
    changed();
    // Taken out under the old key first: once the key changes, its hash would no longer lead to
    // the old slot.
    unindex(held);
    entry.key = newKey;
    index(held);
    // The kind lists depend on connection and kind, not on the name, so a plain nick change leaves
    // them alone.
    if (kindOf(oldKey) != kindOf(newKey)) {
        unfileKind(oldKey, seq);
        fileKind(newKey, seq);
    }
    emit WindowChanged(entry.address);
    emit Changed();
    return true;
}

void WindowRegistry::erase(quint64 seq)
{
    const qsizetype at = positionOf(seq);
    if (at < 0)
        return;
    changed();
    // Sent while the entry can still be found, so a receiver can look up what is about to go. When
    // the call comes from forget, the address belongs to an object in its destructor and serves to
    // identify it, not to be used as a window.
    emit WindowChanged(m_order[size_t(at)].address);
    // A receiver may have changed the order.
    const qsizetype position = positionOf(seq);
    if (position < 0)
        return;
    Entry &entry = m_order[size_t(position)];
    unindex(position);
    unfileKind(entry.key, seq);
    // The entry stays behind as a hole, because removing it would shift the later positions that
    // the tables hold.
    entry.key = WindowKey();
    entry.object.clear();
    entry.address = nullptr;
    ++m_holes;
    // Compacts once holes make up at least half of the vector, and not below 16, so the cost is
    // spread over many removals: 20 holes among 40 entries are cleared out, 16 among 40 are left.
    // A hole at the very end can be popped at once, as no position follows it.
    if (m_holes >= 16 && m_holes * 2 >= qsizetype(m_order.size()))
        reindex();
    else if (position == qsizetype(m_order.size()) - 1) {
        m_order.pop_back();
        --m_holes;
    }
}

void WindowRegistry::fileKind(const WindowKey &key, quint64 seq)
{
    // Inserted by number, not appended: a new window belongs at the end, but one moved here by
    // Rename keeps its older number and may belong in the middle.
    for (std::vector<quint64> *seqs : {&m_byKind[kindOf(key)], &m_byKindOnly[int(key.kind)]})
        seqs->insert(std::lower_bound(seqs->begin(), seqs->end(), seq), seq);
}

void WindowRegistry::unfileKind(const WindowKey &key, quint64 seq)
{
    const auto drop = [seq](auto &map, const auto &kind) {
        const auto it = map.find(kind);
        if (it == map.end())
            return;
        std::vector<quint64> &seqs = it->second;
        if (const auto at = std::lower_bound(seqs.begin(), seqs.end(), seq); at != seqs.end() && *at == seq)
            seqs.erase(at);
        // Empty lists are dropped, so closed connections leave no entries behind in the map.
        if (seqs.empty())
            map.erase(it);
    };
    drop(m_byKind, kindOf(key));
    drop(m_byKindOnly, int(key.kind));
}

QList<ChildWindow *> WindowRegistry::windowsFiled(const std::vector<quint64> &seqs) const
{
    QList<ChildWindow *> out;
    out.reserve(qsizetype(seqs.size()));
    // The numbers are sorted, so the windows come out in the order they were added.
    for (const quint64 seq : seqs)
        if (const qsizetype p = positionOf(seq); p >= 0)
            if (ChildWindow *w = AsChildWindow(m_order[size_t(p)].object.data()))
                out.append(w);
    return out;
}

QList<ChildWindow *> WindowRegistry::WindowsOf(int connection, WindowKind kind) const
{
    const auto it = m_byKind.find({connection, int(kind)});
    return it == m_byKind.end() ? QList<ChildWindow *>() : windowsFiled(it->second);
}

QList<ChildWindow *> WindowRegistry::WindowsOf(WindowKind kind) const
{
    const auto it = m_byKindOnly.find(int(kind));
    return it == m_byKindOnly.end() ? QList<ChildWindow *>() : windowsFiled(it->second);
}

void WindowRegistry::forget(QObject *object)
{
    // The object is being destroyed: compare addresses only.
    const qsizetype held = findObject(object);
    if (held < 0)
        return;
    erase(m_order[size_t(held)].seq);
    emit Changed();
}

bool WindowRegistry::Contains(const WindowKey &key) const
{
    return Find(key) != nullptr;
}

ChildWindow *WindowRegistry::Find(const WindowKey &key) const
{
    const qsizetype held = findKey(key);
    return held < 0 ? nullptr : AsChildWindow(m_order[size_t(held)].object.data());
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
    out.reserve(Count());
    forEachOpen([&](const WindowKey &, ChildWindow *w) { out.append(w); });
    return out;
}

int WindowRegistry::Count() const
{
    // Asked for by every new window: no walk. A window leaves the order as
    // it is destroyed (forget), so every entry is an open window.
    return int(qsizetype(m_order.size()) - m_holes);
}

// Positions count from 1 over the open windows, with holes passed over: with A, a hole and C in
// the vector, 2 gives C. PositionOf is the inverse and gives 0 when the window is not found.
ChildWindow *WindowRegistry::Item(int position) const
{
    if (position < 1)
        return nullptr;
    int n = 0;
    ChildWindow *found = nullptr;
    forEachOpen([&](const WindowKey &, ChildWindow *w) {
        if (!found && ++n == position)
            found = w;
    });
    return found;
}

int WindowRegistry::PositionOf(const ChildWindow *window) const
{
    if (!window)
        return 0;
    int n = 0;
    int found = 0;
    forEachOpen([&](const WindowKey &, ChildWindow *w) {
        ++n;
        if (!found && w == window)
            found = n;
    });
    return found;
}

ChildWindow *WindowRegistry::WindowAt(const QObject *address) const
{
    const qsizetype held = findObject(address);
    return held < 0 ? nullptr : AsChildWindow(m_order[size_t(held)].object.data());
}

quint64 WindowRegistry::OrderOf(const QObject *address) const
{
    const qsizetype held = findObject(address);
    return held < 0 ? 0 : m_order[size_t(held)].seq;
}

bool WindowRegistry::KeyOf(const ChildWindow *window, WindowKey *key) const
{
    if (!window)
        return false;
    const qsizetype held = findObject(const_cast<ChildWindow *>(window)->Object());
    // The address alone is not enough, as a new object can be created where an old one was. The
    // entry's own guarded pointer must still lead to this very window; otherwise Add treats the
    // entry as stale.
    if (held < 0 || AsChildWindow(m_order[size_t(held)].object.data()) != window)
        return false;
    if (key)
        *key = m_order[size_t(held)].key;
    return true;
}

// ---- Program-wide helpers --------------------------------------------------

bool WindowExists(const WindowKey &key)
{
    // Asks without creating a registry, unlike OpenWindows, which makes one on first use.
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
    // Can still be null, when there is no registry yet or it has no console.
    return p.OpenWindows ? p.OpenWindows->Console() : nullptr;
}

bool IsActiveWindow(const ChildWindow *window)
{
    return window && AsChildWindow(program().ActiveWindow.data()) == window;
}

void SetActiveWindow(ChildWindow *window)
{
    ChildWindow *before = AsChildWindow(program().ActiveWindow.data());
    // The new window is set before the old one is told, so a Deactivated handler that asks
    // IsActiveWindow gets the new state. Setting the same window again tells nobody.
    program().ActiveWindow = window ? window->Object() : nullptr;
    if (before && before != window)
        before->Deactivated();
}

void BringToFront(ChildWindow *window)
{
    // Runs before the null test, so passing null clears the active window.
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
    // Null when there is no bar or the object is not a WindowBarView; the helpers below then do
    // nothing, and BarPosition gives -1.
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
    // Flushed before the position is asked for, so that updates requested through DrawBar do not
    // leave the answer behind.
    b->FlushBar();
    return b->ButtonPosition(window);
}

void BarActivityChanged(ChildWindow *window)
{
    WindowBarView *b = bar();
    if (!b)
        return;
    // Without a window the notice goes to the bar as a whole.
    if (window)
        b->WindowActivityChanged(window);
    else
        b->ActivityChanged();
}
