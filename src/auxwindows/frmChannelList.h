#pragma once
// The favourite channels window: the user's list of channels ("#chan" or
// "#chan:key") kept in [Channels] of the main settings file, joined on the
// current connection or added to its server entry's auto-join list.
//
// The list is read once when the window opens and written whenever it
// closes, by its button or its frame; channels that /addfave appended to the
// file meanwhile are kept. Keys are shown masked in the list.

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QListWidgetItem;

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

private:
    void addRow(const QString &text);
    QString rowText(QListWidgetItem *item) const;
    QLineEdit *m_txtChannel;
    QListWidget *m_lvChannel;
    // The file's rows when the window read them.
    QStringList m_loaded;
    bool m_saved = false;
};
