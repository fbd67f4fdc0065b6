#pragma once
// The buddy list: for every connection whose server entry has its buddy list
// on, the enabled buddies under "Online" or "Offline". Each node keeps its own
// nick and connection key, so a button acts on the buddy the user picked even
// after a rebuild.

#include <QWidget>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class frmBuddyList : public QWidget {
    Q_OBJECT
public:
    explicit frmBuddyList(QWidget *owner = nullptr);

    void RefreshBuddyList();

    // The buddies shown in a group ("Online" or "Offline"): node texts in order.
    QStringList GroupTexts(const QString &group) const;
    // Makes the node with this text the current one (tests, keyboard users).
    bool SelectNode(const QString &text);

    void QueryClicked();
    void InfoClicked();
    void RemoveClicked();
    void AddClicked();

private:
    struct Pick {
        QString nick;
        int key = 0;
    };
    Pick picked() const;
    QTreeWidget *m_tree;
    QTreeWidgetItem *m_online = nullptr;
    QTreeWidgetItem *m_offline = nullptr;
};
