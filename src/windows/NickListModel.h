#pragma once
// The rows of the shared nick list: one row per member of the active
// channel, "Nickname" and "Host" columns, a colour slot and bold per row.
//
// Rows are kept in order as they are added: in rank order when rank sorting
// is on (by the first character of the row text, then the text ignoring
// case), else in the order of adding. A hash from the case-folded nick to its
// row record finds a member's row by binary search, and rows are held in
// blocks of a few hundred, so adding, replacing or removing one row never
// sorts, scans or moves the whole list.

#include <QAbstractTableModel>
#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

class NickListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NicknameColumn = 0, HostColumn = 1 };
    struct RowData {
        QString nick; // the member's key; rows of one nick replace each other
        QString text; // "prefix nick" or the bare nick
        QString host;
        int colorSlot = 24;
        bool bold = false;
        // Drawn in the desktop's disabled text colour (no setting holds an
        // away colour).
        bool away = false;
    };

    explicit NickListModel(QObject *parent = nullptr);
    ~NickListModel() override;

    bool Sorted() const { return m_sorted; }

    // Empties the list.
    void Clear();
    // Replaces every row at once (one sort, one reset).
    void Rebuild(std::vector<RowData> rows, bool sorted);
    // Adds the row of a nick in its place, replacing that nick's row.
    void AddRow(RowData row);
    // Removes the nick's row; false when it has none.
    bool RemoveNick(const QString &nick);
    // The nick's row position, -1 when it has none.
    int RowOf(const QString &nick) const;
    bool HasRow(const QString &nick) const;

    QString Text(int row) const;
    QString Host(int row) const;
    int ColorSlot(int row) const;
    bool Bold(int row) const;
    bool Away(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Entry {
        RowData d;
        QString key; // folded nick
        int rank = 0;
        quint64 seq = 0;
    };
    // A row's place: its block and its offset in that block.
    struct Place {
        size_t block = 0;
        size_t offset = 0;
    };
    static QString fold(const QString &nick);
    bool before(const Entry *a, const Entry *b) const;
    Place lowerBound(const Entry *e) const;
    int rowOf(const Place &place) const;
    const Entry *entryAt(int row) const;
    void insertAt(const Place &place, Entry *e);
    void eraseAt(const Place &place);
    std::unique_ptr<Entry> makeEntry(RowData row);
    void keep(std::unique_ptr<Entry> e);
    void recycleAll();

    using NickMap = std::unordered_map<QString, std::unique_ptr<Entry>>;
    std::vector<std::vector<Entry *>> m_blocks;
    int m_count = 0;
    NickMap m_byNick;
    // Entries and map nodes of the last list, filled again by the next
    // rebuild instead of being freed and allocated anew (a join burst
    // rebuilds the list once per channel).
    std::vector<std::unique_ptr<Entry>> m_spareEntries;
    std::vector<NickMap::node_type> m_spareNodes;
    bool m_sorted = true;
    quint64 m_seq = 0;
};
