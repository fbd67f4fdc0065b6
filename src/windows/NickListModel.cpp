#include "windows/NickListModel.h"

#include <QFont>
#include <algorithm>

#include "core/Palette.h"
#include "core/Program.h"
#include "windows/NickRank.h"
#include "windows/colUserList.h"

NickListModel::NickListModel(QObject *parent) : QAbstractTableModel(parent) {}
NickListModel::~NickListModel() = default;

QString NickListModel::fold(const QString &nick) { return colUserList::Fold(nick); }

bool NickListModel::before(const Entry *a, const Entry *b) const
{
    if (m_sorted) {
        if (a->rank != b->rank)
            return a->rank < b->rank;
        if (const int c = a->sortText.compare(b->sortText); c != 0)
            return c < 0;
    }
    return a->seq < b->seq;
}

qsizetype NickListModel::insertPosition(const Entry *e) const
{
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), e,
                                     [this](const std::unique_ptr<Entry> &x, const Entry *y) { return before(x.get(), y); });
    return it - m_rows.begin();
}

qsizetype NickListModel::positionOf(const Entry *e) const
{
    const qsizetype i = insertPosition(e);
    return (i < qsizetype(m_rows.size()) && m_rows[size_t(i)].get() == e) ? i : -1;
}

std::unique_ptr<NickListModel::Entry> NickListModel::makeEntry(RowData row)
{
    auto e = std::make_unique<Entry>();
    e->key = fold(row.nick);
    e->sortText = row.text.toCaseFolded();
    e->rank = NickRank::RankOfText(row.text);
    e->seq = ++m_seq;
    e->d = std::move(row);
    return e;
}

void NickListModel::Clear()
{
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    m_byNick.clear();
    endResetModel();
}

void NickListModel::Rebuild(std::vector<RowData> rows, bool sorted)
{
    beginResetModel();
    m_rows.clear();
    m_byNick.clear();
    m_sorted = sorted;
    m_rows.reserve(rows.size());
    m_byNick.reserve(qsizetype(rows.size()));
    for (RowData &r : rows) {
        auto e = makeEntry(std::move(r));
        // A member has at most one row.
        if (m_byNick.contains(e->key))
            continue;
        m_byNick.insert(e->key, e.get());
        m_rows.push_back(std::move(e));
    }
    if (m_sorted)
        std::sort(m_rows.begin(), m_rows.end(),
                  [this](const std::unique_ptr<Entry> &a, const std::unique_ptr<Entry> &b) { return before(a.get(), b.get()); });
    endResetModel();
}

void NickListModel::AddRow(RowData row)
{
    RemoveNick(row.nick);
    auto e = makeEntry(std::move(row));
    const qsizetype at = insertPosition(e.get());
    beginInsertRows(QModelIndex(), int(at), int(at));
    m_byNick.insert(e->key, e.get());
    m_rows.insert(m_rows.begin() + at, std::move(e));
    endInsertRows();
}

bool NickListModel::RemoveNick(const QString &nick)
{
    const auto it = m_byNick.constFind(fold(nick));
    if (it == m_byNick.constEnd())
        return false;
    const qsizetype at = positionOf(*it);
    m_byNick.erase(it);
    if (at < 0)
        return false;
    beginRemoveRows(QModelIndex(), int(at), int(at));
    m_rows.erase(m_rows.begin() + at);
    endRemoveRows();
    return true;
}

int NickListModel::RowOf(const QString &nick) const
{
    const Entry *e = m_byNick.value(fold(nick));
    return e ? int(positionOf(e)) : -1;
}

QString NickListModel::Text(int row) const { return row >= 0 && row < rowCount() ? m_rows[size_t(row)]->d.text : QString(); }
QString NickListModel::Host(int row) const { return row >= 0 && row < rowCount() ? m_rows[size_t(row)]->d.host : QString(); }
int NickListModel::ColorSlot(int row) const { return row >= 0 && row < rowCount() ? m_rows[size_t(row)]->d.colorSlot : 0; }
bool NickListModel::Bold(int row) const { return row >= 0 && row < rowCount() && m_rows[size_t(row)]->d.bold; }

int NickListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int NickListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant NickListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const RowData &d = m_rows[size_t(index.row())]->d;
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == NicknameColumn ? d.text : d.host;
    case Qt::ForegroundRole: {
        const auto &colorSlots = program().ColorSlots;
        const int palette = d.colorSlot >= 0 && d.colorSlot < int(colorSlots.size()) ? int(colorSlots[size_t(d.colorSlot)]) : 1;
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
