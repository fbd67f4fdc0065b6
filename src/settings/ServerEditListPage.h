#pragma once
// One row list page of the server editor's Extra tab (ignore, auto-join,
// buddy, DCC auto-accept): an entry box, a list with a tick on each row,
// Add, Delete and Edit (and Up and Down on two of them) and the page's
// enable box. The auto-join page keeps the channel key in a second column.
//
// Edit works in place: the row's text goes into the entry box and the next
// Add replaces that row where it stands, so a save never drops a row the user
// did not delete.

#include <QList>
#include <QString>
#include <QWidget>

#include "servers/ServersFile.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class ServerEditListPage : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Ignore, AutoJoin, Buddy, AutoAccept };
    ServerEditListPage(Kind kind, QWidget *parent = nullptr);

    Kind PageKind() const { return m_kind; }
    QLineEdit *EntryBox() const { return m_entry; }
    QTreeWidget *List() const { return m_list; }
    QCheckBox *EnableBox() const { return m_enable; }
    QPushButton *AddButton() const { return m_add; }
    QPushButton *DeleteButton() const { return m_del; }
    QPushButton *EditButton() const { return m_edit; }
    QPushButton *UpButton() const { return m_up; }
    QPushButton *DownButton() const { return m_down; }

    // Rows of the ignore, buddy and auto-accept pages (the key column of the
    // auto-join page is dropped), and of the auto-join page.
    QList<ServerListRow> Rows() const;
    QList<AutoJoinRow> AutoJoinRows() const;
    // Replaces every row and empties the entry box.
    void SetRows(const QList<ServerListRow> &rows);
    void SetAutoJoinRows(const QList<AutoJoinRow> &rows);

    void Add();
    void Edit();
    void Delete();
    // Up (true) or Down: the selected row's contents trade places with the
    // neighbour's, wrapping from the first to the last row and back.
    void Move(bool up);
    // The row Edit is working on (0-based), or -1.
    int EditingRow() const;

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTreeWidgetItem *newRow(const QString &text, const QString &key, bool checked);
    void moveRow(bool up);
    void stopEditing();

    Kind m_kind;
    QLineEdit *m_entry = nullptr;
    QTreeWidget *m_list = nullptr;
    QCheckBox *m_enable = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_del = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QTreeWidgetItem *m_editing = nullptr;
};

// The header bar of a group: bold text centred on the highlight colour.
QLabel *ServerEditHeader(const QString &text, QWidget *parent);
