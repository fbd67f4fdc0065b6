#pragma once
// The main window's one nick list, shared by all channel windows: its rows
// (NickListModel) and its header caption. Only the active channel window
// writes rows; other windows empty it and write their own header.
//
// NickListView shows it; the main window docks that view.

#include <QObject>
#include <QString>
#include <QWidget>

class NickListModel;
class QLabel;
class QTreeView;

class NickListPanel : public QObject {
    Q_OBJECT
public:
    explicit NickListPanel(QObject *parent = nullptr);
    ~NickListPanel() override;

    NickListModel &Model() const { return *m_model; }

    // The header caption as the windows write it: an "&" shows only when
    // doubled ("#a&&b:12" shows #a&b:12).
    QString Caption() const { return m_caption; }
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
};

// The shared nick list of the program (made on first use).
NickListPanel &sharedNickList();

// The header and the list, as the main window docks them.
class NickListView : public QWidget {
    Q_OBJECT
public:
    explicit NickListView(NickListPanel &panel, QWidget *parent = nullptr);
    QTreeView *List() const { return m_list; }
    QLabel *Header() const { return m_header; }

private:
    QLabel *m_header;
    QTreeView *m_list;
};
