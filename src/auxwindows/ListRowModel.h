#pragma once
// The rows of a list window: up to three text columns per row. Rows added
// while a listing streams in are held back and inserted in one batch per
// event-loop turn (or when many are waiting), so a listing of 100,000
// channels costs one model change per batch, not per row. With its own
// ordering on, a batch is sorted and merged into the sorted rows; a header
// click sorts once by number and switches the own ordering off.

#include <QAbstractTableModel>
#include <QStringList>
#include <QTimer>
#include <vector>

struct ListRow {
    QString text;
    QString sub1;
    QString sub2;

    const QString &column(int c) const { return c == 0 ? text : c == 1 ? sub1 : sub2; }
};

class ListRowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListRowModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setColumns(const QStringList &titles);
    QStringList Columns() const { return m_titles; }

    // The list keeps its rows in the order of the sort column's text (letter
    // case ignored) in the sort order.
    void setOwnOrdering(bool on);
    bool OwnOrdering() const { return m_ownOrdering; }
    void setSortKey(int column, Qt::SortOrder order);
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

    // Rows held back and shown, together.
    qint32 Count() const { return qint32(m_rows.size() + m_pending.size()); }
    void Append(ListRow row);
    // Inserts the rows held back now.
    void Flush();
    void Clear();
    void RemoveAt(int row);
    // A shown row (call Flush first to include held-back rows).
    const ListRow &Row(int row) const { return m_rows[size_t(row)]; }
    const std::vector<ListRow> &Rows() const { return m_rows; }

    // Sorts once by the whole-number value of the column (stable), and
    // switches the own ordering off.
    void SortNumeric(int column, Qt::SortOrder order);

    // Whole-number value of a text the way a list sorts numbers: leading
    // blanks skipped, optional sign, digits up to the first other character;
    // 0 for none.
    static qint64 WholeNumber(const QString &text);

private:
    bool lessThan(const ListRow &a, const ListRow &b) const;

    QStringList m_titles;
    std::vector<ListRow> m_rows;
    std::vector<ListRow> m_pending;
    bool m_ownOrdering = false;
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QTimer m_flushTimer;
};
