#include "windows/NickListModel.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>

#include "core/Palette.h"
#include "core/Program.h"
#include "windows/NickRank.h"

namespace {
// Rows per block: a block splits in two above it.
constexpr size_t MaxBlock = 512;
// Entries kept for the next rebuild; a larger list's rest is freed.
constexpr size_t MaxSpare = 2048;
} // namespace

NickListModel::NickListModel(QObject *parent) : QAbstractTableModel(parent) {}
NickListModel::~NickListModel() = default;

QString NickListModel::fold(const QString &nick) { return nick.toCaseFolded(); }

bool NickListModel::before(const Entry *a, const Entry *b) const
{
    if (m_sorted) {
        if (a->rank != b->rank)
            return a->rank < b->rank;
        // Folded as it is compared: a folded copy per row costs a string.
        if (const int c = QString::compare(a->d.text, b->d.text, Qt::CaseInsensitive); c != 0)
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

std::unique_ptr<NickListModel::Entry> NickListModel::makeEntry(RowData row)
{
    std::unique_ptr<Entry> e;
    if (m_spareEntries.empty()) {
        e = std::make_unique<Entry>();
    } else {
        e = std::move(m_spareEntries.back());
        m_spareEntries.pop_back();
    }
    e->key = fold(row.nick);
    e->rank = NickRank::RankOfText(row.text);
    e->seq = ++m_seq;
    e->d = std::move(row);
    return e;
}

// Files an entry under its key, in a kept map node when there is one.
void NickListModel::keep(std::unique_ptr<Entry> e)
{
    if (m_spareNodes.empty()) {
        const QString key = e->key;
        m_byNick.emplace(key, std::move(e));
        return;
    }
    NickMap::node_type node = std::move(m_spareNodes.back());
    m_spareNodes.pop_back();
    node.key() = e->key;
    node.mapped() = std::move(e);
    m_byNick.insert(std::move(node));
}

void NickListModel::recycleAll()
{
    while (!m_byNick.empty() && m_spareNodes.size() < MaxSpare) {
        NickMap::node_type node = m_byNick.extract(m_byNick.begin());
        m_spareEntries.push_back(std::move(node.mapped()));
        m_spareNodes.push_back(std::move(node));
    }
    m_byNick.clear();
}

void NickListModel::Clear()
{
    if (m_count == 0 && m_byNick.empty())
        return;
    beginResetModel();
    m_blocks.clear();
    recycleAll();
    m_count = 0;
    endResetModel();
}

void NickListModel::Rebuild(std::vector<RowData> rows, bool sorted)
{
    beginResetModel();
    m_blocks.clear();
    recycleAll();
    m_count = 0;
    m_sorted = sorted;
    std::vector<Entry *> order;
    order.reserve(rows.size());
    m_byNick.reserve(rows.size());
    for (RowData &r : rows) {
        auto e = makeEntry(std::move(r));
        // A member has at most one row.
        if (m_byNick.count(e->key)) {
            m_spareEntries.push_back(std::move(e));
            continue;
        }
        order.push_back(e.get());
        keep(std::move(e));
    }
    if (m_sorted)
        std::sort(order.begin(), order.end(), [this](const Entry *a, const Entry *b) { return before(a, b); });
    for (size_t i = 0; i < order.size(); i += MaxBlock / 2)
        m_blocks.emplace_back(order.begin() + qsizetype(i), order.begin() + qsizetype(std::min(order.size(), i + MaxBlock / 2)));
    m_count = int(order.size());
    endResetModel();
}

void NickListModel::AddRow(RowData row)
{
    RemoveNick(row.nick);
    auto owned = makeEntry(std::move(row));
    Entry *e = owned.get();
    const Place place = lowerBound(e);
    const int at = rowOf(place);
    beginInsertRows(QModelIndex(), at, at);
    const QString key = e->key;
    m_byNick.emplace(key, std::move(owned));
    insertAt(place, e);
    endInsertRows();
}

bool NickListModel::RemoveNick(const QString &nick)
{
    const auto it = m_byNick.find(fold(nick));
    if (it == m_byNick.end())
        return false;
    const Place place = lowerBound(it->second.get());
    const bool found = place.block < m_blocks.size() && place.offset < m_blocks[place.block].size() &&
                       m_blocks[place.block][place.offset] == it->second.get();
    if (!found) {
        m_byNick.erase(it);
        return false;
    }
    const int at = rowOf(place);
    beginRemoveRows(QModelIndex(), at, at);
    eraseAt(place);
    m_byNick.erase(it);
    endRemoveRows();
    return true;
}

int NickListModel::RowOf(const QString &nick) const
{
    const auto it = m_byNick.find(fold(nick));
    if (it == m_byNick.end())
        return -1;
    const Place place = lowerBound(it->second.get());
    if (place.block >= m_blocks.size() || place.offset >= m_blocks[place.block].size() ||
        m_blocks[place.block][place.offset] != it->second.get())
        return -1;
    return rowOf(place);
}

bool NickListModel::HasRow(const QString &nick) const { return m_byNick.count(fold(nick)) > 0; }

QString NickListModel::Text(int row) const
{
    const Entry *e = entryAt(row);
    return e ? e->d.text : QString();
}
QString NickListModel::Host(int row) const
{
    const Entry *e = entryAt(row);
    return e ? e->d.host : QString();
}
int NickListModel::ColorSlot(int row) const
{
    const Entry *e = entryAt(row);
    return e ? e->d.colorSlot : 0;
}
bool NickListModel::Bold(int row) const
{
    const Entry *e = entryAt(row);
    return e && e->d.bold;
}

bool NickListModel::Away(int row) const
{
    const Entry *e = entryAt(row);
    return e && e->d.away;
}

int NickListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }
int NickListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant NickListModel::data(const QModelIndex &index, int role) const
{
    const Entry *e = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!e)
        return QVariant();
    const RowData &d = e->d;
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == NicknameColumn ? d.text : d.host;
    case Qt::ForegroundRole: {
        if (d.away)
            return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        const auto &colorSlots = program().ColorSlots;
        const int palette =
            d.colorSlot >= 0 && d.colorSlot < int(colorSlots.size()) ? int(colorSlots[size_t(d.colorSlot)]) : 1;
        return PaletteQColor(palette);
    }
    case Qt::FontRole:
        if (d.bold) {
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
