#pragma once
// The rows of the shared nick list: one row per member of the active
// channel, "Nickname" and "Host" columns, a colour slot and bold per row.
//
// Rows are kept in order as they are added: in rank order when rank sorting
// is on (by the first character of the row text, then the text ignoring
// case), else in the order of adding. An open table from the nick (letter
// case ignored) to its row finds a member's row by binary search, and rows
// are held in blocks of a few hundred, so adding, replacing or removing one
// row never sorts, scans or moves the whole list.
//
// A large channel holds tens of thousands of members, so a row copies
// nothing of its member: it holds the channel's record and keeps only what
// places it (its rank character, its rank, its turn); it is filed under the
// record's nick. The text, host, colour, bold and away state are read from
// the record when shown; whoever changes what a row's place depends on (the
// nick included) takes the row out first and adds it again.

#include <QAbstractTableModel>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <vector>

#include "windows/NickIndex.h"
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
    // Adds the member's row in its place with its text, replacing a row of
    // that nick.
    void AddRow(colUserList::Record member, QString text);
    // Removes the nick's row; false when it has none.
    bool RemoveNick(const QString &nick);
    // The nick's row position, -1 when it has none.
    int RowOf(const QString &nick) const;
    bool HasRow(const QString &nick) const { return find(nick) != nullptr; }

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
    // 16 bytes: a large channel's rows are made in slabs of these.
    struct Entry {
        colUserList::Record member;
        quint32 seq = 0;
        // The rank character shown before the nick, 0 for none.
        char16_t prefix = 0;
        quint8 rank = 0;
        // The nick the row is filed under: its member's. Whoever renames a
        // member takes its row out first.
        QStringView nick() const { return member->Nick_Name; }
        // "prefix nick" or the bare nick.
        QString text() const;
    };
    // A row's place: its block and its offset in that block.
    struct Place {
        size_t block = 0;
        size_t offset = 0;
    };
    bool before(const Entry *a, const Entry *b) const;
    Place lowerBound(const Entry *e) const;
    int rowOf(const Place &place) const;
    const Entry *entryAt(int row) const;
    void insertAt(const Place &place, Entry *e);
    void eraseAt(const Place &place);
    Entry *makeEntry(colUserList::Record member, QString text);
    void recycle(Entry *e);
    void recycleAll();
    void addSlab();
    void renumber();
    static QString hostOf(const Entry &e);
    int colorSlotOf(const Entry &e) const;

    Entry *find(QStringView nick) const { return m_index.Find(nick); }
    struct EntryKey {
        QStringView operator()(const Entry *e) const { return e->nick(); }
    };

    std::vector<std::vector<Entry *>> m_blocks;
    int m_count = 0;
    NickIndex<Entry, EntryKey> m_index;
    // Every entry, in use or free. Entries of the last list are filled again
    // by the next rebuild instead of being freed and allocated anew (a join
    // burst rebuilds the list once per channel).
    std::vector<std::unique_ptr<Entry[]>> m_slabs;
    std::vector<Entry *> m_free;
    bool m_sorted = true;
    quint32 m_seq = 0;
};
