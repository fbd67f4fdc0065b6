#include "windows/NickListModel.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <limits>
#include <utility>

#include "core/Palette.h"
#include "core/Program.h"
#include "windows/NickRank.h"

namespace {
// Rows per block: a block splits in two above it.
constexpr size_t MaxBlock = 512;
// Entries per slab, and the slabs kept for the next rebuild when a list
// is emptied; a larger list's rest is freed.
constexpr size_t SlabSize = 256;
constexpr size_t KeptSlabs = 8;
} // namespace

NickListModel::NickListModel(QObject *parent) : QAbstractTableModel(parent) {}

NickListModel::~NickListModel() = default;

QString NickListModel::Entry::text() const
{
    if (!prefix)
        return member->Nick_Name;
    QString t;
    t.reserve(member->Nick_Name.size() + 2);
    t += QChar(prefix);
    t += QLatin1Char(' ');
    t += member->Nick_Name;
    return t;
}

bool NickListModel::before(const Entry *a, const Entry *b) const
{
    if (m_sorted) {
        if (a->rank != b->rank)
            return a->rank < b->rank;
        // Folded as it is compared: a folded copy per row costs a string.
        // Rows of one rank mostly have one prefix, which compares equal.
        const int c = a->prefix == b->prefix ? QString::compare(a->member->Nick_Name, b->member->Nick_Name, Qt::CaseInsensitive)
                                             : QString::compare(a->text(), b->text(), Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
    }
    return a->seq < b->seq;
}

NickListModel::Place NickListModel::lowerBound(const Entry *e) const
{
    if (m_blocks.empty())
        return {};
    // The first block whose last row does not come before e.
    const auto block = std::partition_point(m_blocks.begin(), m_blocks.end(),
                                            [&](const std::vector<Entry *> &b) { return before(b.back(), e); });
    if (block == m_blocks.end())
        return {m_blocks.size() - 1, m_blocks.back().size()};
    const auto at = std::lower_bound(block->begin(), block->end(), e,
                                     [this](const Entry *x, const Entry *y) { return before(x, y); });
    return {size_t(block - m_blocks.begin()), size_t(at - block->begin())};
}

int NickListModel::rowOf(const Place &place) const
{
    size_t row = place.offset;
    for (size_t b = 0; b < place.block; ++b)
        row += m_blocks[b].size();
    return int(row);
}

const NickListModel::Entry *NickListModel::entryAt(int row) const
{
    if (row < 0 || row >= m_count)
        return nullptr;
    size_t left = size_t(row);
    for (const auto &b : m_blocks) {
        if (left < b.size())
            return b[left];
        left -= b.size();
    }
    return nullptr;
}

void NickListModel::insertAt(const Place &place, Entry *e)
{
    if (m_blocks.empty())
        m_blocks.emplace_back();
    auto &block = m_blocks[place.block];
    block.insert(block.begin() + qsizetype(place.offset), e);
    if (block.size() > MaxBlock) {
        std::vector<Entry *> upper(block.begin() + qsizetype(block.size() / 2), block.end());
        block.resize(block.size() / 2);
        m_blocks.insert(m_blocks.begin() + qsizetype(place.block) + 1, std::move(upper));
    }
    ++m_count;
}

void NickListModel::eraseAt(const Place &place)
{
    auto &block = m_blocks[place.block];
    block.erase(block.begin() + qsizetype(place.offset));
    if (block.empty())
        m_blocks.erase(m_blocks.begin() + qsizetype(place.block));
    --m_count;
}

NickListModel::Entry *NickListModel::makeEntry(colUserList::Record member, QString text)
{
    if (m_free.empty())
        addSlab();
    Entry *e = m_free.back();
    m_free.pop_back();
    // The text is "prefix nick" or the bare nick: only the prefix is kept.
    e->prefix = text.size() > member->Nick_Name.size() ? text.front().unicode() : 0;
    e->rank = quint8(NickRank::RankOfText(text));
    if (m_seq == std::numeric_limits<quint32>::max())
        renumber();
    e->seq = ++m_seq;
    e->member = std::move(member);
    return e;
}

// Numbers the rows anew in their order, which keeps every comparison as it
// was; only needed once the numbers run out.
void NickListModel::renumber()
{
    m_seq = 0;
    for (const auto &b : m_blocks)
        for (Entry *e : b)
            e->seq = ++m_seq;
}

void NickListModel::addSlab()
{
    static_assert(QT_POINTER_SIZE != 8 || sizeof(Entry) == 16, "a row is 16 bytes on 64-bit");
    m_slabs.push_back(std::make_unique<Entry[]>(SlabSize));
    Entry *slab = m_slabs.back().get();
    // Handed out from the slab's start.
    for (size_t i = SlabSize; i-- > 0;)
        m_free.push_back(slab + i);
}

void NickListModel::recycle(Entry *e)
{
    // A free entry holds no member: a closed channel's records go now.
    e->member = nullptr;
    m_free.push_back(e);
}

void NickListModel::recycleAll()
{
    m_index.ForEach([](Entry *e) { e->member = nullptr; });
    // A large list's table, slabs and free list are not kept for the next,
    // smaller one.
    m_index.Clear();
    m_blocks.clear();
    m_count = 0;
    m_seq = 0;
    if (m_slabs.size() > KeptSlabs)
        m_slabs.resize(KeptSlabs);
    std::vector<Entry *>().swap(m_free);
    m_free.reserve(m_slabs.size() * SlabSize);
    for (auto slab = m_slabs.rbegin(); slab != m_slabs.rend(); ++slab)
        for (size_t i = SlabSize; i-- > 0;)
            m_free.push_back(slab->get() + i);
}

void NickListModel::Clear()
{
    if (m_count == 0 && m_index.Count() == 0)
        return;
    beginResetModel();
    recycleAll();
    endResetModel();
}

void NickListModel::Rebuild(const colUserList &members, bool sorted, const RowText &rowText)
{
    beginResetModel();
    recycleAll();
    m_sorted = sorted;
    m_index.Reserve(size_t(members.Count()));
    std::vector<Entry *> order;
    order.reserve(size_t(members.Count()));
    for (colUserList::Record u : members) {
        // A member has at most one row, and an unnamed one none.
        if (u->Nick_Name.isEmpty() || find(u->Nick_Name)) {
            continue;
        }
        QString text = rowText(*u);
        Entry *e = makeEntry(std::move(u), std::move(text));
        m_index.Insert(e);
        order.push_back(e);
        ++m_count;
    }
    if (m_sorted)
        std::sort(order.begin(), order.end(), [this](const Entry *a, const Entry *b) { return before(a, b); });
    for (size_t i = 0; i < order.size(); i += MaxBlock / 2)
        m_blocks.emplace_back(order.begin() + qsizetype(i), order.begin() + qsizetype(std::min(order.size(), i + MaxBlock / 2)));
    endResetModel();
}

void NickListModel::AddRow(colUserList::Record member, QString text)
{
    if (!member || member->Nick_Name.isEmpty())
        return;
    RemoveNick(member->Nick_Name);
    Entry *e = makeEntry(std::move(member), std::move(text));
    const Place place = lowerBound(e);
    const int at = rowOf(place);
    beginInsertRows(QModelIndex(), at, at);
    m_index.Insert(e);
    insertAt(place, e);
    endInsertRows();
}

bool NickListModel::RemoveNick(const QString &nick)
{
    Entry *e = find(nick);
    if (!e)
        return false;
    const Place place = lowerBound(e);
    const int at = rowOf(place);
    beginRemoveRows(QModelIndex(), at, at);
    m_index.Erase(e);
    eraseAt(place);
    endRemoveRows();
    recycle(e);
    return true;
}

int NickListModel::RowOf(const QString &nick) const
{
    const Entry *e = find(nick);
    return e ? rowOf(lowerBound(e)) : -1;
}

QString NickListModel::hostOf(const Entry &e) { return NickRank::HostText(*e.member, program().Settings.NoUserHost); }

int NickListModel::colorSlotOf(const Entry &e) const
{
    return m_sorted ? NickRank::ColorSlotOfText(e.text()) : NickRank::ColorSlotOfFlags(*e.member);
}

QString NickListModel::Text(int row) const
{
    const Entry *e = entryAt(row);
    return e ? e->text() : QString();
}

QString NickListModel::Host(int row) const
{
    const Entry *e = entryAt(row);
    return e ? hostOf(*e) : QString();
}

int NickListModel::ColorSlot(int row) const
{
    const Entry *e = entryAt(row);
    return e ? colorSlotOf(*e) : 0;
}

bool NickListModel::Bold(int row) const
{
    const Entry *e = entryAt(row);
    return e && e->member->ISIRCOP;
}

bool NickListModel::Away(int row) const
{
    const Entry *e = entryAt(row);
    return e && e->member->Away;
}

int NickListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }
int NickListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant NickListModel::data(const QModelIndex &index, int role) const
{
    const Entry *e = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!e)
        return QVariant();
    const clsUser &u = *e->member;
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == NicknameColumn ? e->text() : hostOf(*e);
    case Qt::ForegroundRole: {
        if (u.Away)
            return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        const auto &colorSlots = program().ColorSlots;
        const int slot = colorSlotOf(*e);
        const int palette = slot >= 0 && slot < int(colorSlots.size()) ? int(colorSlots[size_t(slot)]) : 1;
        return PaletteQColor(palette);
    }
    case Qt::FontRole:
        if (u.ISIRCOP) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant NickListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return section == NicknameColumn ? QStringLiteral("Nickname") : QStringLiteral("Host");
}
