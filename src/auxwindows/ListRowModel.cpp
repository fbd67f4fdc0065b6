/*
 * Serves rows to a Qt table view while taking them in batches. Append puts a row in m_pending, and
 * Flush moves the waiting rows to m_rows, the part the view sees, either at the end or merged by
 * text when the own ordering is on. The flush timer calls Flush when control returns to the event
 * loop, and a large backlog calls it at once. The sorting methods flush first, so that waiting
 * rows take part.
 */
#include "auxwindows/ListRowModel.h"

#include <algorithm>

namespace {
// Enough rows to be worth a model change even in the middle of one long read.
constexpr size_t FlushAt = 5000;
} // namespace

ListRowModel::ListRowModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    connect(&m_flushTimer, &QTimer::timeout, this, &ListRowModel::Flush);
}

int ListRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ListRowModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant ListRowModel::data(const QModelIndex &index, int role) const
{
    // Columns past the third have no text in a ListRow, so they show empty even if more titles are
    // set.
    if (!index.isValid() || size_t(index.row()) >= m_rows.size() || index.column() > 2)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_rows[size_t(index.row())].column(index.column());
    return QVariant();
}

QVariant ListRowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_titles.size())
        return m_titles[section];
    return QVariant();
}

void ListRowModel::setColumns(const QStringList &titles)
{
    beginResetModel();
    m_titles = titles;
    endResetModel();
}

// Flush runs while the old setting still holds. With the new one set first, it would merge into
// rows that are not sorted yet, which std::inplace_merge does not allow. Switching off leaves the
// rows where they are.
void ListRowModel::setOwnOrdering(bool on)
{
    Flush();
    m_ownOrdering = on;
    if (!on || m_rows.size() < 2)
        return;
    beginResetModel();
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [this](const ListRow &a, const ListRow &b) { return lessThan(a, b); });
    endResetModel();
}

// Stores the key without moving a row. With the own ordering on, the rows must be sorted again, by
// setOwnOrdering(true), before the next batch is merged by the new key.
void ListRowModel::setSortKey(int column, Qt::SortOrder order)
{
    m_sortColumn = std::clamp(column, 0, 2);
    m_sortOrder = order;
}

// Equal texts give false in both directions, as the standard sorts demand; the stable sorts then
// keep such rows in their order of arrival.
bool ListRowModel::lessThan(const ListRow &a, const ListRow &b) const
{
    const int c = a.column(m_sortColumn).compare(b.column(m_sortColumn), Qt::CaseInsensitive);
    return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

void ListRowModel::Append(ListRow row)
{
    m_pending.push_back(std::move(row));
    // A running timer is not started again, so one timeout serves all rows added in the meantime.
    if (m_pending.size() >= FlushAt)
        Flush();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void ListRowModel::Flush()
{
    m_flushTimer.stop();
    if (m_pending.empty())
        return;
    if (!m_ownOrdering) {
        // The last row number is inclusive: 3 waiting rows after 10 shown ones are announced as 10
        // to 12.
        const int first = int(m_rows.size());
        beginInsertRows(QModelIndex(), first, first + int(m_pending.size()) - 1);
        std::move(m_pending.begin(), m_pending.end(), std::back_inserter(m_rows));
        // Emptied before endInsertRows tells the views, so that a slot calling Count() does not
        // count the batch twice.
        m_pending.clear();
        endInsertRows();
        return;
    }
    const auto less = [this](const ListRow &a, const ListRow &b) { return lessThan(a, b); };
    std::stable_sort(m_pending.begin(), m_pending.end(), less);
    beginResetModel();
    // Kept as an index, because appending can reallocate m_rows and invalidate iterators. The
    // merge needs both halves sorted by the same key, and puts older rows before equal new ones.
    const auto middle = m_rows.size();
    std::move(m_pending.begin(), m_pending.end(), std::back_inserter(m_rows));
    m_pending.clear();
    std::inplace_merge(m_rows.begin(), m_rows.begin() + std::ptrdiff_t(middle), m_rows.end(), less);
    endResetModel();
}

void ListRowModel::Clear()
{
    m_flushTimer.stop();
    m_pending.clear();
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// Counts shown rows; rows still waiting are not reached, and a number out of range is ignored.
void ListRowModel::RemoveAt(int row)
{
    if (row < 0 || size_t(row) >= m_rows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

// " -12abc" gives -12, and "abc" gives 0.
qint64 ListRowModel::WholeNumber(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        // From 2^53 on, further digits are skipped, which keeps the value well inside qint64. Very
        // long numbers can therefore compare as equal or out of order.
        if (value < (qint64(1) << 53))
            value = value * 10 + (text[i].unicode() - '0');
    }
    return negative ? -value : value;
}

void ListRowModel::SortNumeric(int column, Qt::SortOrder order)
{
    Flush();
    // Later batches now go to the end, since merging by text needs rows in text order.
    m_ownOrdering = false;
    setSortKey(column, order);
    // Parses each text once instead of at every comparison; the index leads back to the row, which
    // is then moved once.
    std::vector<std::pair<qint64, size_t>> keys;
    keys.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i)
        keys.emplace_back(WholeNumber(m_rows[i].column(m_sortColumn)), i);
    std::stable_sort(keys.begin(), keys.end(), [order](const auto &a, const auto &b) {
        return order == Qt::AscendingOrder ? a.first < b.first : a.first > b.first;
    });
    std::vector<ListRow> sorted;
    sorted.reserve(m_rows.size());
    for (const auto &k : keys)
        sorted.push_back(std::move(m_rows[k.second]));
    beginResetModel();
    m_rows = std::move(sorted);
    endResetModel();
}
