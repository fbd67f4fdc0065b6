/*
 * Prepares the data the server editor opens with, and connects the editor back to the main window.
 * The four request builders start from freshEditor and then fill the fields from the program
 * settings, a stored entry, a live connection or a fill record. ShowServerEditorWindow passes the
 * request on together with a MainServerEditHost, through which the editor reports saves, asks for
 * a connection and shows help. The host holds the window weakly and falls back to the base class
 * once the window is gone.
 */
#include "mainwindow/ServerEditorRequest.h"

#include <QPointer>

#include "commands/CommandHost.h"
#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/Settings.h"
#include "mainwindow/frmMain.h"
#include "servers/clsServerSetting.h"
#include "settings/ServerEditHost.h"
#include "settings/frmServerEdit.h"

namespace {

// Assigning a new object also empties the lists, which EditServerRequest only ever appends to. The
// two boxes set here start checked in a new entry; for an existing one the stored values overwrite
// them.
void freshEditor(ServerEditorFields &f)
{
    f = ServerEditorFields();
    f.chkShowMOTD = true;
    f.chkModeI = true;
}

} // namespace

// The row count goes into AddServer, the field that the other two builders for new entries fill
// from a list index or a copy source.
ServerEditorRequest NewServerRequest(int rowCount)
{
    ServerEditorRequest r;
    r.NewServer = true;
    r.AddServer = rowCount;
    r.Caption = QStringLiteral("Server Editor - Add New Server");
    freshEditor(r.Fields);
    const GlobalSettings &s = program().Settings;
    r.Fields.txtNickname = DefaultNick();
    r.Fields.txtQuitMessage = s.DefaultQuitMessage;
    r.Fields.txtFullName = s.DefaultFullName;
    return r;
}

ServerEditorRequest EditServerRequest(int entryKey, const std::shared_ptr<clsServerSetting> &entry)
{
    ServerEditorRequest r;
    r.NewServer = false;
    r.EntryKey = entryKey;
    r.Record = entry;
    freshEditor(r.Fields);
    // Without an entry the request still carries its key, but has no caption and just the fresh
    // fields.
    if (!entry)
        return r;
    const clsServerSetting &e = *entry;
    ServerEditorFields &f = r.Fields;
    r.Caption = QStringLiteral("Server Editor - ") + e.Server_Name();
    f.txtNickname = e.Nick_Name();
    f.txtAltNick = e.AltNick_Name();
    f.txtAwayNick = e.AwayNick_Name();
    f.txtNickServPass = e.NickServ_Pass();
    f.txtNickServMask = e.NickServMask();
    f.txtFullName = e.Full_Name();
    f.txtIdentUser = e.Ident_Name();
    f.txtPort = QString::number(e.ServerPort());
    f.txtQuitMessage = e.Quit_Message();
    f.txtServerName = e.Server_Name();
    f.txtPassword = e.Server_Password();
    f.chkShowMOTD = e.ShowMOTD();
    f.chkModeI = e.SetModeI();
    f.chkRejoin = e.AutoRejoin();
    f.chkServerLag = e.ShowServerLag();
    f.chkPopupChannel = e.PopupChannels();
    f.chkAutoConnect = e.AutoStart();
    f.chkSSL = e.UseSSL();
    f.txtClientCert = e.SSLClientCert();
    f.chkIgnore = e.EnableIgnore();
    f.chkAutojoin = e.EnableAutoJoin();
    f.chkAutoPerform = e.EnableAutoPerform();
    f.chkBuddyList = e.EnableBuddyList();
    f.chkAutoAccept = e.EnableAutoDCC();
    f.txtBNCPassword = e.BNCPassword();
    f.txtBNCServer = e.BNCServer();
    f.txtBNCPort = e.BNCPort();
    f.txtBNCUser = e.BNCUser();
    f.chkConnBNC = e.UseBNC();
    f.chkProxy = e.UseProxy();
    f.txtProxyServer = e.ProxyServer();
    f.txtProxyPort = e.ProxyPort();
    f.txtProxyUserName = e.ProxyUserName();
    f.txtProxyServerPassword = e.ProxyPassword();
    // Types outside 1 to 3 select option 0, so a stray stored value can't pick an option that
    // doesn't exist.
    f.proxyOption = (e.ProxyType() >= 1 && e.ProxyType() <= 3) ? e.ProxyType() : 0;
    f.txtSaslAccount = e.SaslAccount();
    f.txtSaslPassword = e.SaslPassword();
    f.saslMechanism = e.SaslMechanism();
    f.chkSaslRequired = e.SaslRequired();
    f.chkSaslPlainText = e.SaslPlainText();
    // The list counts serve as the highest index in this and the following loops: a count of 2
    // reads items 0, 1 and 2, and a count of -1 reads none.
    for (int i = 0; i <= e.IgnoreListCount(); ++i) {
        const QString item = e.IgnoreListItem(i);
        // Timed entries come and go with their timer.
        if (clsServerSetting::IsTimedIgnore(item))
            continue;
        f.lvIgnore.append({item, e.IgnoreListEnabled(i)});
    }
    for (int i = 0; i <= e.AutoJoinListCount(); ++i) {
        const QString item = e.AutoJoinListItem(i);
        // Splits at the first colon, so a password may contain colons itself: "#qt:a:b" gives
        // channel "#qt" and password "a:b". Without a colon the whole item is the channel.
        const int colon = item.indexOf(QLatin1Char(':'));
        AutoJoinRow row;
        row.Channel = colon < 0 ? item : item.left(colon);
        row.Password = colon < 0 ? QString() : item.mid(colon + 1);
        row.Checked = e.AutoJoinListEnabled(i);
        f.lvAutoJoin.append(row);
    }
    // Each command is followed by a line break, the last one included, so the text of a non-empty
    // list ends with one.
    for (int i = 0; i <= e.AutoPerformListCount(); ++i)
        f.txtAutoPerform += e.AutoPerformListItem(i) + QStringLiteral("\r\n");
    for (int i = 0; i <= e.BuddyListCount(); ++i)
        f.lvBuddyList.append({e.BuddyListNick(i), e.BuddyListEnabled(i)});
    for (int i = 0; i <= e.AutoDCCListCount(); ++i)
        f.lvAutoAccept.append({e.AutoDCCListItem(i), e.AutoDCCListEnabled(i)});
    return r;
}

// Takes its values from the connection's settings by number: 0 supplies the server name and the
// caption, 4 the port and 9 the nickname. The quit message and full name stay as freshEditor left
// them, without the defaults that NewServerRequest fills in.
ServerEditorRequest NewServerFromConnection(const clsServer &server)
{
    ServerEditorRequest r;
    r.NewServer = true;
    r.AddServer = server.ListIndex();
    r.Modal = true;
    r.Caption = QStringLiteral("Server Editor - New Server (") + server.ServerSetting(0) + QLatin1Char(')');
    freshEditor(r.Fields);
    r.Fields.txtNickname = server.ServerSetting(9);
    r.Fields.txtServerName = server.ServerSetting(0);
    r.Fields.txtPort = server.ServerSetting(4);
    return r;
}

ServerEditorRequest NewServerFromFill(const NewServerFill &fill)
{
    ServerEditorRequest r;
    r.NewServer = true;
    r.AddServer = fill.copyFrom;
    r.Modal = true;
    r.Caption = fill.caption;
    freshEditor(r.Fields);
    r.Fields.txtNickname = fill.nickName;
    r.Fields.txtServerName = fill.serverName;
    // A missing port leaves the field empty rather than showing a number.
    r.Fields.txtPort = fill.port.value_or(QString());
    return r;
}

namespace {

// The main window's side of the editor: its favourite list, its connect and
// its help.
class MainServerEditHost : public ServerEditHost {
public:
    explicit MainServerEditHost(frmMain *w) : m_w(w) {}

    void FavoriteSaved(int position, bool added) override
    {
        Q_UNUSED(position)
        Q_UNUSED(added)
        if (!m_w)
            return ServerEditHost::FavoriteSaved(position, added);
        // The rows are built again from the entries; the connection marks
        // and the selection stay where they were.
        QList<QPair<int, int>> marks;
        // FillServerRows makes the rows anew, so each row's tag and icon are saved first. Rows
        // count from 1 and the list from 0, hence row - 1 below.
        for (int row = 1; row <= m_w->RowCount(); ++row)
            marks.append({m_w->RowTag(row), m_w->RowIcon(row)});
        const int selected = m_w->SelectedRow();
        m_w->FillServerRows();
        // Marks go back by position, and both bounds are needed: a row just added has no saved
        // mark, and a shorter list has no place for the last ones.
        for (int row = 1; row <= marks.size() && row <= m_w->RowCount(); ++row) {
            m_w->SetRowTag(row, marks[row - 1].first);
            m_w->SetRowIcon(row, marks[row - 1].second);
        }
        // The selection is restored last, once the rows exist again; zero or less means there was
        // none.
        if (selected > 0)
            m_w->SelectRow(selected);
    }
    void ConnectFavorite(int position) override
    {
        if (!m_w)
            return ServerEditHost::ConnectFavorite(position);
        // ConnectSelectedServer takes no position, so the row must be selected first. This also
        // moves the user's visible selection.
        m_w->SelectRow(position);
        m_w->ConnectSelectedServer();
    }
    void ShowHelp() override
    {
        // The help hook is optional; calling an empty std::function would throw.
        if (m_w && m_w->Hooks().ShowHelpTopic)
            m_w->Hooks().ShowHelpTopic(15, 1005, QStringLiteral("/pages/help5/serverlist.htm"));
        else
            ServerEditHost::ShowHelp();
    }

private:
    // Becomes null when the window is destroyed, which can happen while the editor still shares
    // this host.
    QPointer<frmMain> m_w;
};

} // namespace

void ShowServerEditorWindow(const ServerEditorRequest &request)
{
    Guarded(QStringLiteral("frmMain"), QStringLiteral("ShowServerEditor"), [&] {
        // The same pointer serves as the host's target and as the window handed to Open. If it is
        // null, the host's methods use their base versions.
        frmMain *w = frmMain::Instance();
        frmServerEdit::Open(request, std::make_shared<MainServerEditHost>(w), w);
    });
}
