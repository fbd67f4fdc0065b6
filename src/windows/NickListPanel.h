#pragma once
// The main window's one nick list, shared by all channel windows: its rows
// (NickListModel) and its header caption. Only the active channel window
// writes rows; other windows empty it and write their own header.
//
// NickListView shows it; the main window docks that view.

#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>

#include <QTableView>

class NickListModel;
class QLabel;

class NickListPanel : public QObject {
    Q_OBJECT
public:
    explicit NickListPanel(QObject *parent = nullptr);
    ~NickListPanel() override;

    // The rows; a rebuild asked for with RebuildSoon is done first.
    NickListModel &Model() const
    {
        FlushRebuild();
        return *m_model;
    }

    // Asks for the rows to be rebuilt by the owner's rebuild at the next
    // turn of the event loop, or earlier when anyone reads or writes them
    // first. A burst of joins ends the member list of one channel after
    // another, each window taking the panel from the one before: only the
    // last rebuild is ever seen. A newer request replaces an older one; an
    // owner that is gone by then rebuilds nothing.
    void RebuildSoon(QObject *owner, std::function<void()> rebuild);
    // Does the rebuild asked for, if any, now.
    void FlushRebuild() const;
    // Forgets the rebuild asked for: the caller is about to rebuild the rows
    // of the window the panel now shows.
    void DropRebuild() { m_rebuild = nullptr; }

    // The header caption as the windows write it: an "&" shows only when
    // doubled ("#a&&b:12" shows #a&b:12).
    QString Caption() const
    {
        FlushRebuild();
        return m_caption;
    }
    void setCaption(const QString &caption);
    // The caption as shown.
    QString ShownCaption() const;

    // The window-update lock held while the list is rebuilt.
    bool UpdatesLocked() const { return m_locked; }
    void setUpdatesLocked(bool locked);

    // Asks the view to repaint the panel (header and list).
    void Repaint() { Q_EMIT repaintRequested(); }

Q_SIGNALS:
    void captionChanged(const QString &shown);
    void updatesLockChanged(bool locked);
    void repaintRequested();

private:
    NickListModel *m_model;
    QString m_caption;
    bool m_locked = false;
    mutable std::function<void()> m_rebuild; // checks that its owner is still there
    bool m_rebuildPosted = false;
};

// The shared nick list of the program (made on first use).
NickListPanel &sharedNickList();

// The list of nicks: a flat list of two columns that looks and acts as a
// tree view without branches (column header on top, whole rows selected,
// Home/End to the first/last row, type-ahead on the nicks), but keeps no
// item of its own per row: a large channel has tens of thousands.
class NickListTable : public QTableView {
    Q_OBJECT
public:
    explicit NickListTable(QWidget *parent = nullptr);
    QHeaderView *header() const { return horizontalHeader(); }
    void setHeaderHidden(bool hide);
    bool isHeaderHidden() const;
    void keyboardSearch(const QString &search) override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent *e) override;

private:
    void fitRowHeight();
};

// The header and the list, as the main window docks them.
class NickListView : public QWidget {
    Q_OBJECT
public:
    explicit NickListView(NickListPanel &panel, QWidget *parent = nullptr);
    NickListTable *List() const { return m_list; }
    QLabel *Header() const { return m_header; }

private:
    QLabel *m_header;
    NickListTable *m_list;
};
