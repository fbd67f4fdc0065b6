/*
 * Serves the nick list to a table view, with the channel's own records as rows, held in order in
 * blocks. Each record carries its sort key (rank, prefix, turn): place() writes it, before()
 * compares by it and lowerBound() searches by it, so the key must stay as it is while the row is
 * held. A single change takes the old row out, writes the key, finds the place and inserts, inside
 * the begin and end calls Qt needs; Rebuild sorts once and cuts new blocks. The reading methods
 * turn a row number into a record through rowAt.
 */
#include "windows/NickListModel.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "core/Palette.h"
#include "core/Program.h"
#include "windows/NickIndex.h"
#include "windows/NickRank.h"

namespace {
// Rows per block: a block splits in two above it.
constexpr size_t MaxBlock = 512;
} // namespace

NickListModel::NickListModel(QObject *parent) : QAbstractTableModel(parent)
{
    // Nicks that differ only in letter case compare equal, and before() then lets the turn decide.
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

// Records can outlive the list in their channel, so their turns are set back to 0 here too.
NickListModel::~NickListModel() { releaseAll(); }

QString NickListModel::textOf(const clsUser &u)
{
    // A prefix of 0 means that the row text was the bare nick.
    if (!u.m_rowPrefix)
        return u.Nick_Name;
    QString t;
    t.reserve(u.Nick_Name.size() + 2);
    t += QChar(u.m_rowPrefix);
    t += QLatin1Char(' ');
    t += u.Nick_Name;
    return t;
}

bool NickListModel::before(const clsUser *a, const clsUser *b) const
{
    // Nicks without a prefix and rows whose prefix is not in the rank order share the last rank,
    // so one rank can hold different prefixes.
    if (m_sorted) {
        if (a->m_rowRank != b->m_rowRank)
            return a->m_rowRank < b->m_rowRank;
        // The locale's order, letter case aside. Rows of one rank mostly
        // have one prefix, which compares equal: the nicks alone decide.
        const int c = a->m_rowPrefix == b->m_rowPrefix ? m_collator.compare(a->Nick_Name, b->Nick_Name)
                                                       : m_collator.compare(textOf(*a), textOf(*b));
        if (c != 0)
            return c < 0;
    }
    // Turns count up as rows are placed, so two rows of the list do not tie. That gives each row
    // one exact place for the binary search, and with sorting off it is the whole order.
    return a->m_rowTurn < b->m_rowTurn;
}

// Searches the blocks by their last rows, then inside one block. With blocks ending in c, m and t,
// a search for n passes the first two and looks in the third. This reads back() of a block, so no
// block may be left empty.
NickListModel::Place NickListModel::lowerBound(const clsUser *u) const
{
    if (m_blocks.empty())
        return {};
    // The first block whose last row does not come before u.
    const auto block = std::partition_point(m_blocks.begin(), m_blocks.end(),
                                            [&](const std::vector<Row> &b) { return before(b.back().get(), u); });
    // u comes after every row: its place is the end of the last block, not the start of a further
    // one, because insertAt indexes a block that exists.
    if (block == m_blocks.end())
        return {m_blocks.size() - 1, m_blocks.back().size()};
    const auto at = std::lower_bound(block->begin(), block->end(), u,
                                     [this](const Row &x, const clsUser *y) { return before(x.get(), y); });
    return {size_t(block - m_blocks.begin()), size_t(at - block->begin())};
}

bool NickListModel::placeOf(const clsUser &member, Place &place) const
{
    // The turn may be another list's (a record shown by two lists): the row
    // must be the member's own.
    if (!member.m_rowTurn || m_blocks.empty())
        return false;
    place = lowerBound(&member);
    // The search may answer one past a block's last row, so the bounds are checked before the row
    // is read.
    return place.block < m_blocks.size() && place.offset < m_blocks[place.block].size() &&
           m_blocks[place.block][place.offset].get() == &member;
}

// Adds up the blocks before the place: with blocks of 256 and 300 rows, block 2 and offset 10 give
// row 566. It also works for a place past the last row, where a new row will go.
int NickListModel::rowOf(const Place &place) const
{
    size_t row = place.offset;
    for (size_t b = 0; b < place.block; ++b)
        row += m_blocks[b].size();
    return int(row);
}

// The reverse of rowOf: with blocks of 256 and 300 rows, row 260 leaves 4, the fifth row of the
// second block. The pointer is only borrowed from the list.
const clsUser *NickListModel::rowAt(int row) const
{
    if (row < 0 || row >= m_count)
        return nullptr;
    size_t left = size_t(row);
    for (const auto &b : m_blocks) {
        if (left < b.size())
            return b[left].get();
        left -= b.size();
    }
    return nullptr;
}

void NickListModel::insertAt(const Place &place, Row row)
{
    // In an empty list lowerBound answers block 0, offset 0, which needs a block to point into.
    if (m_blocks.empty())
        m_blocks.emplace_back();
    auto &block = m_blocks[place.block];
    block.insert(block.begin() + qsizetype(place.offset), std::move(row));
    // At 513 rows the first 256 stay and 257 go to a new block.
    if (block.size() > MaxBlock) {
        const auto half = block.begin() + qsizetype(block.size() / 2);
        std::vector<Row> upper(std::make_move_iterator(half), std::make_move_iterator(block.end()));
        // The moved rows left behind hold nothing now and must go before a search compares them.
        block.erase(half, block.end());
        // Right behind its lower half, which keeps the row order. The insertion may move the
        // blocks in memory, so the reference held in block is not used after it.
        m_blocks.insert(m_blocks.begin() + qsizetype(place.block) + 1, std::move(upper));
    }
    ++m_count;
}

void NickListModel::eraseAt(const Place &place)
{
    auto &block = m_blocks[place.block];
    // The row no longer places its member (which may go with the row).
    block[place.offset]->m_rowTurn = 0;
    block.erase(block.begin() + qsizetype(place.offset));
    // An empty block would break lowerBound, which reads the last row of a block.
    if (block.empty())
        m_blocks.erase(m_blocks.begin() + qsizetype(place.block));
    --m_count;
}

// Writes the sort key, so the record must not be in the blocks at this moment. For the nick Ann,
// "@ Ann" gives the prefix "@" and rank 5, while "Ann" gives prefix 0 and rank 9.
void NickListModel::place(clsUser &u, const QString &text)
{
    // The text is "prefix nick" or the bare nick: only the prefix is kept.
    u.m_rowPrefix = text.size() > u.Nick_Name.size() ? text.front().unicode() : 0;
    u.m_rowRank = quint8(NickRank::RankOfText(text));
    // The counter must not wrap: turn 0 means that a record has no row.
    if (m_seq == std::numeric_limits<quint32>::max())
        renumber();
    u.m_rowTurn = ++m_seq;
}

// Numbers the rows anew in their order, which keeps every comparison as it
// was; only needed once the numbers run out.
void NickListModel::renumber()
{
    m_seq = 0;
    for (const auto &b : m_blocks)
        for (const Row &r : b)
            r->m_rowTurn = ++m_seq;
}

void NickListModel::releaseAll()
{
    for (const auto &b : m_blocks)
        for (const Row &r : b)
            r->m_rowTurn = 0;
    // A closed channel's records go now, and a large list's blocks are not
    // kept for the next, smaller one.
    std::vector<std::vector<Row>>().swap(m_blocks);
    m_count = 0;
    m_seq = 0;
}

void NickListModel::Clear()
{
    // Nothing to let go of, so the views are spared a reset.
    if (m_count == 0)
        return;
    beginResetModel();
    releaseAll();
    endResetModel();
}

void NickListModel::Rebuild(const colUserList &members, bool sorted, const RowText &rowText)
{
    beginResetModel();
    // Comes before the new keys are written: the same records may be in the old rows, and
    // releasing those sets their turns to 0.
    releaseAll();
    m_sorted = sorted;
    std::vector<Row> order;
    order.reserve(size_t(members.Count()));
    for (colUserList::Record u : members) {
        // The list holds each member under its own nick once; one held
        // under none has no row (the list cannot find it either).
        if (u->CollectionKey().isEmpty())
            continue;
        place(*u, rowText(*u));
        order.push_back(std::move(u));
    }
    // With sorting off the order is right already, as place() gave out rising turns in the
    // members' order.
    if (m_sorted)
        std::sort(order.begin(), order.end(), [this](const Row &a, const Row &b) { return before(a.get(), b.get()); });
    // Blocks start half full, so later additions have room before a split: 600 members make blocks
    // of 256, 256 and 88.
    for (size_t i = 0; i < order.size(); i += MaxBlock / 2) {
        const auto from = order.begin() + qsizetype(i);
        const auto to = order.begin() + qsizetype(std::min(order.size(), i + MaxBlock / 2));
        m_blocks.emplace_back(std::make_move_iterator(from), std::make_move_iterator(to));
    }
    m_count = int(order.size());
    endResetModel();
}

void NickListModel::AddRow(colUserList::Record member, QString text)
{
    if (!member || member->Nick_Name.isEmpty())
        return;
    // Must come before place(), which overwrites the key by which the old row is found.
    RemoveMember(*member);
    place(*member, text);
    const Place at = lowerBound(member.get());
    // Qt wants the row number before the row goes in, so the place is found first and used after.
    const int row = rowOf(at);
    beginInsertRows(QModelIndex(), row, row);
    insertAt(at, std::move(member));
    endInsertRows();
}

bool NickListModel::RemoveMember(const clsUser &member)
{
    Place at;
    if (!placeOf(member, at))
        return false;
    const int row = rowOf(at);
    beginRemoveRows(QModelIndex(), row, row);
    eraseAt(at);
    endRemoveRows();
    return true;
}

int NickListModel::RowOf(const QString &nick) const
{
    int row = 0;
    for (const auto &b : m_blocks)
        for (const Row &r : b) {
            if (NickKey::Same(r->Nick_Name, nick))
                return row;
            ++row;
        }
    return -1;
}

QString NickListModel::hostOf(const clsUser &u) { return NickRank::HostText(u, program().Settings.NoUserHost); }

// With sorting off the row text is the bare nick and says nothing about rank, so the flags are
// read instead.
int NickListModel::colorSlotOf(const clsUser &u) const
{
    return m_sorted ? NickRank::ColorSlotOfText(textOf(u)) : NickRank::ColorSlotOfFlags(u);
}

QString NickListModel::Text(int row) const
{
    const clsUser *u = rowAt(row);
    return u ? textOf(*u) : QString();
}

QString NickListModel::Host(int row) const
{
    const clsUser *u = rowAt(row);
    return u ? hostOf(*u) : QString();
}

QString NickListModel::Account(int row) const
{
    const clsUser *u = rowAt(row);
    return u ? u->Account() : QString();
}

int NickListModel::ColorSlot(int row) const
{
    const clsUser *u = rowAt(row);
    return u ? colorSlotOf(*u) : 0;
}

bool NickListModel::Bold(int row) const
{
    const clsUser *u = rowAt(row);
    return u && u->ISIRCOP;
}

bool NickListModel::Away(int row) const
{
    const clsUser *u = rowAt(row);
    return u && u->Away;
}

// The table is flat: asked for the children of a cell, both counts are 0.
int NickListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }
int NickListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant NickListModel::data(const QModelIndex &index, int role) const
{
    const clsUser *row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return QVariant();
    const clsUser &u = *row;
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == NicknameColumn ? textOf(u) : hostOf(u);
    case Qt::ForegroundRole: {
        // Away goes before rank: such a member has the disabled text colour whatever its slot.
        if (u.Away)
            return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        const auto &colorSlots = program().ColorSlots;
        const int slot = colorSlotOf(u);
        // A slot outside the table falls back to palette number 1.
        const int palette = slot >= 0 && slot < int(colorSlots.size()) ? int(colorSlots[size_t(slot)]) : 1;
        return PaletteQColor(palette);
    }
    case Qt::FontRole:
        if (u.ISIRCOP) {
            QFont f;
            // Only bold is set on this font; Qt's styled delegate fills in the rest from the
            // view's font.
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
