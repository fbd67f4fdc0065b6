#pragma once
// The server editor: one favourite server entry (or a new one) on four
// panels (Main, Extra with the five list pages, BNC, Proxy). Save hands the
// fields to SaveServer; Connect Now saves and then connects exactly the entry
// it saved; Clear removes the entry's LastGoodServer.
//
// The editor keeps the key and the record of the entry it edits, so Save and
// Clear act on that entry whatever row the main window selects meanwhile.
// Only one editor exists: opening it for the entry it already shows raises
// it; opening it for another entry asks first when it holds changes, and
// every fill replaces all fields and rows.

#include <QDialog>
#include <QPointer>
#include <memory>

#include "settings/ServerEditListPage.h"
#include "settings/ServerEditRequest.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class ServerEditHost;
class clsServerSetting;
class gnTab;

class frmServerEdit : public QDialog {
    Q_OBJECT
public:
    // Shows the editor for the request (modally when the request says so).
    // host receives the favourite list's updates and the connect; null
    // keeps the editor's own, which reports that the main window is missing.
    static frmServerEdit *Open(const ServerEditorRequest &request, std::shared_ptr<ServerEditHost> host = {},
                               QWidget *owner = nullptr);
    // The open editor, or null.
    static frmServerEdit *Instance();

    // Replaces every field, row and tab with the request's.
    void Fill(const ServerEditorRequest &request);
    ServerEditorFields Fields() const;
    bool NewServer() const { return m_newServer; }
    int AddServer() const { return m_addServer; }
    int EntryKey() const { return m_entryKey; }
    // Something was typed, ticked or changed in a list since the fill.
    bool HasChanges() const { return m_changed; }

    gnTab *ServerTab() const { return m_serverTab; }
    gnTab *OptionsTab() const { return m_optionsTab; }
    ServerEditListPage *Page(ServerEditListPage::Kind kind) const;
    // 1 Main, 2 Extra, 3 BNC, 4 Proxy; 1 Ignore, 2 AutoJoin, 3 AutoPerform,
    // 4 BuddyList, 5 AutoAccept. Other indexes do nothing.
    void ShowServerTabPanel(int index);
    void ShowOptionsTabPanel(int index);

    // The Save button: the saved entry's row (1-based), or 0 when nothing was
    // saved (a missing nickname or server, the auto-join question answered
    // Yes, or a refusal, which is shown). A completed save closes the editor.
    int SaveServer();
    // Saves, and only after a completed save connects the saved entry.
    void ConnectNow();
    void ClearLastGoodServer();
    void Help();
    // Picks a server from the full server list into the server and port.
    void ChooseFromFullList();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void splitServerBox();
    explicit frmServerEdit(QWidget *owner);
    QWidget *buildMain();
    QWidget *buildExtra();
    QWidget *buildBnc();
    QWidget *buildProxy();
    QLineEdit *line(const char *name);
    QWidget *password(QLineEdit *&box, const char *name);
    QCheckBox *check(const char *name, const QString &caption, const QString &tip);
    void watchChanges();
    void splitProxyHost();

    bool m_newServer = false;
    int m_addServer = 0;
    int m_entryKey = -1;
    std::shared_ptr<clsServerSetting> m_record;
    std::shared_ptr<ServerEditHost> m_host;
    bool m_changed = false;
    bool m_filling = false;

    gnTab *m_serverTab = nullptr;
    gnTab *m_optionsTab = nullptr;
    QStackedWidget *m_panels = nullptr;
    QStackedWidget *m_pages = nullptr;
    ServerEditListPage *m_listPages[4] = {};

    QLineEdit *txtServerName = nullptr, *txtPort = nullptr, *txtPassword = nullptr;
    QLineEdit *txtQuitMessage = nullptr, *txtIdentUser = nullptr, *txtFullName = nullptr;
    QLineEdit *txtNickname = nullptr, *txtAltNick = nullptr, *txtAwayNick = nullptr, *txtNickServPass = nullptr;
    QLineEdit *txtNickServMask = nullptr;
    QLineEdit *txtBNCServer = nullptr, *txtBNCPort = nullptr, *txtBNCPassword = nullptr, *txtBNCUser = nullptr;
    QLineEdit *txtProxyServer = nullptr, *txtProxyPort = nullptr, *txtProxyUserName = nullptr;
    QLineEdit *txtProxyServerPassword = nullptr;
    QLineEdit *txtClientCert = nullptr;
    QPlainTextEdit *txtAutoPerform = nullptr;
    QCheckBox *chkSSL = nullptr, *chkServerLag = nullptr, *chkPopupChannel = nullptr, *chkRejoin = nullptr;
    QCheckBox *chkShowMOTD = nullptr, *chkModeI = nullptr, *chkAutoConnect = nullptr;
    QCheckBox *chkConnBNC = nullptr, *chkProxy = nullptr, *chkAutoPerform = nullptr;
    QRadioButton *optProxy = nullptr, *optSocks5 = nullptr, *optSocks4 = nullptr;
};
