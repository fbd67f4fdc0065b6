#pragma once
// The full server list window: the networks of ServerList.ini on the right,
// the servers of the chosen network on the left. Servers are added to the
// file at once; edits and removals change the list until Save, which rewrites
// the chosen network's lines and keeps every other line of the file. A
// double-click connects to the server (/server, or /server -c with
// "Connect in Current Server Tab"), or in pick mode hands its address and
// port to the server editor.

#include <QDialog>
#include <QList>
#include <functional>

#include "connection/stores/ServerListFile.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

class frmServerList : public QDialog {
    Q_OBJECT
public:
    using PickFunction = std::function<void(const QString &address, const QString &port)>;
    // Shows the window modally (one at a time). With pick, it is in pick mode
    // for the server editor and its "current tab" box is hidden.
    static frmServerList *ShowList(QWidget *owner, PickFunction pick = {});
    static frmServerList *Instance();

    explicit frmServerList(QWidget *parent = nullptr);

    bool bAddServer() const { return bool(m_pick); }
    // Fills the lists from the file: an empty text lists every network (and
    // every server); any other text lists the servers of that network.
    void setLookNetwork(const QString &text);
    // The network the server list shows and Save rewrites.
    QString CurrentNetwork() const { return m_current; }
    bool UnsavedChanges() const { return m_unsaved; }
    bool EditMode() const { return m_editMode; }

    QTreeWidget *lvServers() const { return m_servers; }
    QListWidget *lstNetworks() const { return m_networks; }

    // Chooses the network at the row of lstNetworks, asking first when the
    // shown list holds unsaved changes.
    void ChooseNetwork(int row);
    void Edit();
    void Add();
    void Remove();
    bool Save();
    // A double-click on a row (0-based).
    void ServerChosen(int row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void listServers(const QString &network);
    void listNetworks();
    void selectNetworkRow(int row);

    PickFunction m_pick;
    QString m_lookText;
    bool m_looked = false;
    QString m_current;
    bool m_editMode = false;
    bool m_unsaved = false;
    bool m_activated = false;

    QTreeWidget *m_servers = nullptr;
    QListWidget *m_networks = nullptr;
    QCheckBox *m_chkCurrent = nullptr;
    QLineEdit *m_txtServerName = nullptr;
    QLineEdit *m_txtServerAddress = nullptr;
    QLineEdit *m_txtNetwork = nullptr;
    QLineEdit *m_txtPort = nullptr;
};
