#pragma once
// The rows of the shared nick list: one row per member of the active
// channel, "Nickname" and "Host" columns, a colour slot and bold per row.
//
// Rows are kept in order as they are added: in rank order when rank sorting
// is on (by the first character of the row text, then the text in the
// locale's order ignoring case, the locale as it was when the list was
// made), else in the order of adding. A row's place is found by binary
// search, and rows are held in blocks of a few hundred, so adding,
// replacing or removing one row never sorts, scans or moves the whole list.
//
// A large channel holds tens of thousands of members, so a row is the
// channel's record itself, held: what places it (its rank character, its
// rank, its turn) is kept in the record, and the list keeps no index of its
// own (so one list shows a member at a time). The text, host, colour, bold
// and away state are read from the record when shown; whoever changes what
// a row's place depends on (the nick included) takes the row out first and
// adds it again.

#include <QAbstractTableModel>
#include <QCollator>
#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

#include "windows/colUserList.h"

class NickListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NicknameColumn = 0, HostColumn = 1 };

    explicit NickListModel(QObject *parent = nullptr);
    ~NickListModel() override;

    bool Sorted() const { return m_sorted; }

    // Empties the list and lets go of its members.
    void Clear();
    // A row's text: "prefix nick" or the bare nick.
    using RowText = std::function<QString(const clsUser &)>;
    // Replaces every row at once by the members (one sort, one reset).
    void Rebuild(const colUserList &members, bool sorted, const RowText &rowText);
    // Adds the member's row in its place with its text, replacing its row.
    void AddRow(colUserList::Record member, QString text);
    // Removes the member's row; false when it has none.
    bool RemoveMember(const clsUser &member);
    // The row position of the nick (letter case ignored), -1 when it has
    // none. Walks the rows: for reading a row, not for a burst's paths.
    int RowOf(const QString &nick) const;
    bool HasRow(const QString &nick) const { return RowOf(nick) >= 0; }

    QString Text(int row) const;
    QString Host(int row) const;
    // The member's services account, "" when none is known.
    QString Account(int row) const;
    int ColorSlot(int row) const;
    bool Bold(int row) const;
    bool Away(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    using Row = colUserList::Record;
    // A row's place: its block and its offset in that block.
    struct Place {
        size_t block = 0;
        size_t offset = 0;
    };
    // "prefix nick" or the bare nick.
    static QString textOf(const clsUser &u);
    bool before(const clsUser *a, const clsUser *b) const;
    Place lowerBound(const clsUser *u) const;
    // Where the member's row is, or false when it has none here.
    bool placeOf(const clsUser &member, Place &place) const;
    int rowOf(const Place &place) const;
    const clsUser *rowAt(int row) const;
    void insertAt(const Place &place, Row row);
    void eraseAt(const Place &place);
    void place(clsUser &u, const QString &text);
    void releaseAll();
    void renumber();
    static QString hostOf(const clsUser &u);
    int colorSlotOf(const clsUser &u) const;

    std::vector<std::vector<Row>> m_blocks;
    int m_count = 0;
    bool m_sorted = true;
    quint32 m_seq = 0;
    // One for the list's life: making one costs far more than a comparison.
    QCollator m_collator;
};
