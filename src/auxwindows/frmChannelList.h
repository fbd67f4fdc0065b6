#pragma once
// The favourite channels window: the user's list of channels ("#chan" or
// "#chan:key") kept in [Channels] of the main settings file, joined on the
// current connection or added to its server entry's auto-join list.
//
// The list is read once when the window opens, not on every activation:
// reading it again would throw away the rows added, edited or deleted since
// (after the help balloon, or a visit to another window). Close writes it;
// channels that /addfave appended to the file meanwhile are kept. Closing by
// the frame writes nothing. Keys are shown masked in the list.

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

class frmChannelList : public QWidget {
    Q_OBJECT
public:
    explicit frmChannelList(QWidget *owner = nullptr);

    // The favourites as stored (keys in clear), in list order.
    QStringList Rows() const;
    // The rows as the list shows them.
    QStringList ShownRows() const;
    void setEntryText(const QString &text);
    void selectRow(int row);

    void AddClicked();
    void EditClicked();
    void DeleteClicked();
    void JoinClicked();
    void AutoJoinClicked();
    void RowDoubleClicked();
    // Writes the list (merged with what /addfave wrote meanwhile).
    void Save();

    // "#chan:key" shown as "#chan:****".
    static QString Masked(const QString &favourite);
    // The [Channels] c-keys of a settings file, c1 up to the first missing.
    static QStringList ReadFavorites(const QString &iniPath);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void addRow(const QString &text);
    QString rowText(QTreeWidgetItem *item) const;
    QLineEdit *m_txtChannel;
    QTreeWidget *m_lvChannel;
    // The file's rows when the window read them.
    QStringList m_loaded;
    bool m_saveOnClose = false;
};
