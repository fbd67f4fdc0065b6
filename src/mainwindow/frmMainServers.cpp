// The favourite server list and its buttons, and the nick list's actions.
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTreeView>
#include <QTreeWidget>

#include "connection/stores/ServerListFile.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/ListHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/TextHelpers.h"
#include "handlers/HandlerSupport.h"
#include "handlers/clsServerHandler.h"
#include "mainwindow/NickCommands.h"
#include "mainwindow/ServerEditorRequest.h"
#include "mainwindow/frmMain.h"
#include "servers/ServersFile.h"
#include "servers/colServerSetting.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"
#include "windows/gnTab.h"

namespace {

const QString frmMainServersModule = QStringLiteral("frmMain");
// These roles sit on column 0 of each row: the key of the connection started from the row (0 for
// none), the icon number, and the key of another connection to the same server. The icon number is
// kept as data because a QIcon cannot be turned back into the number that RowIcon compares.
constexpr int TagRole = Qt::UserRole;
constexpr int IconRole = Qt::UserRole + 1;
constexpr int OtherConnectionRole = Qt::UserRole + 2;

// Turns a connection state into an icon number: 0 gives 1, 3 gives 3, and what lies between (1 and
// 2, still connecting) gives 2.
int iconOfState(int connectedState)
{
    return connectedState == 0 ? 1 : connectedState == 3 ? 3 : 2;
}

// Small icons 1 (no connection), 2 (connecting), 3 (registered).
QIcon rowIcon(int icon)
{
    // Icons are drawn on first use and kept for the rest of the run. Slot 0 stays empty so that
    // the icon number can be the index; the first entry of the colour array below is there for the
    // same reason.
    static QIcon icons[4];
    // The array has no slots outside 0 to 3, so the range is tested before indexing; other numbers
    // give an empty icon.
    if (icon < 1 || icon > 3)
        return {};
    if (icons[icon].isNull()) {
        QPixmap pm(12, 12);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colours[] = {Qt::transparent, QColor(150, 150, 150), QColor(230, 180, 0), QColor(0, 170, 0)};
        p.setBrush(colours[icon]);
        p.setPen(Qt::black);
        p.drawEllipse(1, 1, 10, 10);
        icons[icon] = QIcon(pm);
    }
    return icons[icon];
}

} // namespace

// Looks up a connection by key and gives null for "none", so callers can pass a row's tag of 0
// straight in. The range is tested before the cast because narrowing could turn a large key into a
// valid one: 65537 as qint16 is 1.
clsServer *frmMain::connectionOf(int key) const
{
    const auto connections = program().Connections;
    return connections && key > 0 && key <= 32767 ? connections->Server(qint16(key)) : nullptr;
}

// ---- Rows ----------------------------------------------------------------------

void frmMain::FillServerRows()
{
    // Rebuilds the list from the favourites. Tags, icons and the selection are lost, so whoever
    // needs a row selected afterwards must select it again.
    if (!program().FavoriteServers || m_shuttingDown)
        return;
    m_servers->clear();
    const auto fav = program().FavoriteServers;
    const int count = ReadServerCount();
    for (int i = 0; i < count; ++i) {
        // Stops at the first missing entry instead of skipping it. That keeps row n matched to
        // favourite n - 1, which the other methods rely on when they turn a row into an entry.
        const auto entry = fav->Item(qint16(i));
        if (!entry)
            break;
        auto *item = new QTreeWidgetItem(m_servers);
        item->setText(0, entry->Nick_Name());
        item->setText(1, entry->Server_Name());
        item->setText(2, QString::number(entry->ServerPort()));
        // New rows start with no connection and icon 1. OtherConnectionRole is left unset, which
        // RowOtherConnection reads as 0.
        item->setData(0, TagRole, 0);
        item->setData(0, IconRole, 1);
        item->setIcon(0, rowIcon(1));
    }
    // Each column as wide as its widest text: a five-digit port is not cut.
    for (int column = 0; column < m_servers->columnCount(); ++column)
        m_servers->resizeColumnToContents(column);
    // Leaves no row selected or current, so SelectedRow returns 0 until the user or SelectRow
    // picks one.
    m_servers->clearSelection();
    m_servers->setCurrentItem(nullptr);
}

int frmMain::RowCount() const
{
    return m_servers->topLevelItemCount();
}

// Rows are counted from 1 throughout the class, and 0 means no selection: the first item has index
// 0 and is returned as 1.
int frmMain::SelectedRow() const
{
    const auto selected = m_servers->selectedItems();
    return selected.isEmpty() ? 0 : m_servers->indexOfTopLevelItem(selected.first()) + 1;
}

void frmMain::SelectRow(int row)
{
    // Row 0 becomes index -1, for which topLevelItem returns null, so a row out of range is
    // ignored. The row getters and setters below lean on the same behaviour.
    if (QTreeWidgetItem *item = m_servers->topLevelItem(row - 1)) {
        m_servers->setCurrentItem(item);
        item->setSelected(true);
    }
}

// A missing row gives 0, which differs from icon 1 (no connection). Code that tests for "not 1"
// therefore must know that the row exists.
int frmMain::RowIcon(int row) const
{
    const QTreeWidgetItem *item = m_servers->topLevelItem(row - 1);
    return item ? item->data(0, IconRole).toInt() : 0;
}

void frmMain::SetRowIcon(int row, int icon)
{
    if (QTreeWidgetItem *item = m_servers->topLevelItem(row - 1)) {
        // The number and the picture are set together. Setting only the picture would leave
        // RowIcon, and with it the connect and disconnect decisions, on the old state.
        item->setData(0, IconRole, icon);
        item->setIcon(0, rowIcon(icon));
    }
}

int frmMain::RowTag(int row) const
{
    const QTreeWidgetItem *item = m_servers->topLevelItem(row - 1);
    return item ? item->data(0, TagRole).toInt() : 0;
}

void frmMain::SetRowTag(int row, int key)
{
    if (QTreeWidgetItem *item = m_servers->topLevelItem(row - 1))
        item->setData(0, TagRole, key);
}

void frmMain::ghostServerRow(int row, bool on)
{
    QTreeWidgetItem *item = m_servers->topLevelItem(row - 1);
    if (!item)
        return;
    // Two thirds of the way from the text's colour to the list's background:
    // a style's disabled text can be as dark as the normal one.
    const QColor text = m_servers->palette().color(QPalette::Text);
    const QColor base = m_servers->palette().color(QPalette::Base);
    // Each channel is (text + 2 * base) / 3. Black text on a white background gives (0 + 2 * 255)
    // / 3 = 170, a light grey; on a dark theme the same sum gives a dark shade.
    const QBrush dim(QColor((text.red() + 2 * base.red()) / 3, (text.green() + 2 * base.green()) / 3,
                            (text.blue() + 2 * base.blue()) / 3));
    // An empty brush removes the row's own colour, so the text follows the palette again.
    for (int column = 0; column < m_servers->columnCount(); ++column)
        item->setForeground(column, on ? dim : QBrush());
}

// Moves the drop highlight to another row. The marked row is remembered in m_dropRow so that only
// the old and the new row are repainted; row 0 takes the mark away, as it matches no item.
void frmMain::markDropRow(int row)
{
    // The same row can be reported many times during a drag; nothing is repainted then.
    if (row == m_dropRow)
        return;
    const auto paint = [this](int r, const QBrush &brush) {
        if (QTreeWidgetItem *item = m_servers->topLevelItem(r - 1))
            for (int column = 0; column < m_servers->columnCount(); ++column)
                item->setBackground(column, brush);
    };
    paint(m_dropRow, QBrush());
    m_dropRow = row;
    QColor mark = m_servers->palette().color(QPalette::Highlight);
    // An alpha of 90 out of 255 lets about two thirds of the background through, which keeps the
    // row's text readable under the mark.
    mark.setAlpha(90);
    paint(m_dropRow, mark);
}

void frmMain::ClearTagOf(int connectionKey)
{
    // Removes a connection's key from the rows that hold it, either as their own or as another
    // connection. The key must be a real one: 0 would match the rows without another connection
    // and set their icons back to 1. For the row's own connection only the tag is cleared here,
    // not the icon.
    for (int row = 1; row <= RowCount(); ++row) {
        if (RowTag(row) == connectionKey)
            SetRowTag(row, 0);
        // The connection goes: a row that showed it shows none.
        if (RowOtherConnection(row) == connectionKey) {
            m_servers->topLevelItem(row - 1)->setData(0, OtherConnectionRole, 0);
            SetRowIcon(row, 1);
        }
    }
}

int frmMain::RowOtherConnection(int row) const
{
    const QTreeWidgetItem *item = m_servers->topLevelItem(row - 1);
    return item ? item->data(0, OtherConnectionRole).toInt() : 0;
}

// Lets rows show connections that were not started from the list, by giving them that connection's
// key and state icon. The result steers the row's later actions: ConnectSelectedServer refuses a
// second connection and DisconnectSelectedServer acts on the one shown.
void frmMain::ShowOtherConnections()
{
    const auto connections = program().Connections;
    const auto favorites = program().FavoriteServers;
    if (!connections || !favorites || m_shuttingDown)
        return;
    for (int row = 1; row <= RowCount(); ++row) {
        QTreeWidgetItem *item = m_servers->topLevelItem(row - 1);
        // The row's own connection, while it is on, keeps the row.
        if (clsServer *own = connectionOf(RowTag(row)); own && own->ListIndex() == row && own->ConnectedState() != 0)
            continue;
        const auto entry = favorites->Item(qint16(row - 1));
        clsServer *shown = nullptr;
        // The filter admits only connections whose ListIndex is not that of a favourite, so a
        // connection belonging to a different row for the same server is not shown here as well.
        if (entry)
            shown = connections->OpenTo(entry->Server_Name(), entry->ServerPort(),
                                        [](const clsServer &s) { return !IsFavoriteListIndex(s.ListIndex()); });
        // The former key tells whether the icon came from another connection. Only then is it set
        // back to 1; otherwise the icon belongs to the row's own connection and must not be
        // touched.
        const int before = item->data(0, OtherConnectionRole).toInt();
        if (shown) {
            // Done on each call even if the key is unchanged, because the connection's state, and
            // so the icon, may have moved on.
            item->setData(0, OtherConnectionRole, int(shown->CollectionKey()));
            SetRowIcon(row, iconOfState(shown->ConnectedState()));
        } else if (before != 0) {
            item->setData(0, OtherConnectionRole, 0);
            SetRowIcon(row, 1);
        }
    }
}

QString frmMain::RowTip(int row) const
{
    // Unlike the getters above, this checks the range itself, since a missing row would still
    // yield the fixed parts " on " and ":". A row with port 6667 reads as nickname, " on ", server
    // name, ":6667".
    if (row < 1 || row > RowCount())
        return {};
    return LVGetItemText(m_servers, row - 1, 0) + QStringLiteral(" on ") + LVGetItemText(m_servers, row - 1, 1) +
           QLatin1Char(':') + LVGetItemText(m_servers, row - 1, 2);
}

QString frmMain::RowText(int row) const
{
    const QTreeWidgetItem *item = row > 0 ? m_servers->topLevelItem(row - 1) : nullptr;
    return item ? item->text(0) : QString();
}

void frmMain::SetRowText(int row, const QString &text)
{
    if (QTreeWidgetItem *item = row > 0 ? m_servers->topLevelItem(row - 1) : nullptr)
        item->setText(0, text);
}

// ---- Connecting ------------------------------------------------------------------

void frmMain::ConnectServer(int index)
{
    // Brings the console forward before connecting, unless it is already the active window.
    if (m_console && program().ActiveWindow != m_console)
        m_console->ShowAndFocus();
    // Both variables live outside the try block so that the handlers can log them: a failure while
    // adding a new connection is recorded as "ConnectServer:False:7".
    bool reuse = true;
    int step = 2;
    try {
        ::DrawBar();
        step = 3;
        // The argument counts from 0, unlike the rows. With 3 rows, 0 to 2 are accepted and 3 is
        // refused because 3 + 1 > 3.
        if (index + 1 > RowCount() || index < 0)
            return;
        const int row = index + 1;
        const auto connections = program().Connections;
        if (!connections)
            return;
        // A tag whose connection still exists means that connection, with its key and console tab,
        // is used again. With no tag or a stale one, a new connection is made under the next free
        // key.
        int key = RowTag(row);
        step = 4;
        if (key == 0 || !connections->ItemExists(qint16(key)))
            reuse = false;
        step = 5;
        if (!reuse)
            key = connections->NextFreeKey();
        step = 6;
        const auto entry = program().FavoriteServers->Item(qint16(index));
        // Caught at the end of this method and logged with step 6; nothing has been changed on the
        // row by then.
        if (!entry)
            throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
        QString host = entry->Server_Name();
        QString port = QString::number(entry->ServerPort());
        // A name no group of the full server list has is a host ("localhost",
        // a name of the local network).
        if (const QList<NetworkServer> servers = NetworkGroupOf(host); !servers.isEmpty()) {
            // The favourite's row number is its section in the servers file, where LastGoodServer
            // holds a position in the group counted from 1. A missing value reads as 0.
            const QString section = QString::number(row);
            bool ok = false;
            const int n = ReadINI(program().ServersIniPath, section, QStringLiteral("LastGoodServer"),
                                  QStringLiteral("0"))
                              .trimmed()
                              .toInt(&ok);
            // Text that is not a number, or a negative number, ends the attempt with a logged
            // error. Without this test a negative value would be used as an index below.
            if (!ok || n < 0)
                throw RuntimeError(13, QStringLiteral("Type mismatch"));
            int pick = n;
            // 0 and positions past the end of the group fall back to the first server, and that
            // choice is written back. With 5 servers a stored 7 becomes 1, while a stored 3 is
            // kept and takes servers[2].
            if (n == 0 || n > servers.size()) {
                WriteINI(program().ServersIniPath, section, QStringLiteral("LastGoodServer"), QStringLiteral("1"));
                pick = 1;
            }
            host = servers[pick - 1].address;
            port = servers[pick - 1].portText();
        }
        // A "+port" row of the full server list speaks TLS.
        const bool rowTls = port.trimmed().startsWith(u'+');
        bool portOk = false;
        const int portNumber = port.trimmed().toInt(&portOk);
        if (!portOk)
            throw RuntimeError(13, QStringLiteral("Type mismatch"));
        step = 7;
        clsServer *server = nullptr;
        if (!reuse) {
            // The key is taken here, after the entry, host and port have been checked, so a bad
            // favourite does not leave an empty connection behind.
            const auto controller = connections->Add(qint16(key));
            server = controller->Server();
            if (auto *handler = dynamic_cast<clsServerHandler *>(controller.get()))
                handler->AddServerDetails(host, portNumber, entry->Nick_Name(), entry->Ident_Name(), entry->Full_Name(),
                                          entry->AltNick_Name(), entry->AwayNick_Name(), entry->Quit_Message(),
                                          entry->Server_Password());
            else {
                // The setting numbers as used here: 0 host, 4 port, 5 ident, 8 full name, 9
                // nickname, 10 alternative nickname, 11 away nickname, 16 quit message, 20
                // password. Other methods read 0, 9 and 16 back by number.
                server->setServerSetting(0, host);
                server->setServerSetting(4, QString::number(portNumber));
                server->setServerSetting(5, entry->Ident_Name());
                server->setServerSetting(8, entry->Full_Name());
                server->setServerSetting(9, entry->Nick_Name());
                server->setServerSetting(10, entry->AltNick_Name());
                server->setServerSetting(11, entry->AwayNick_Name());
                server->setServerSetting(16, entry->Quit_Message());
                server->setServerSetting(17, QString());
                server->setServerSetting(20, entry->Server_Password());
            }
            step = 8;
            // Only a new connection is added to the console; a reused one is found through TabOf
            // further down.
            if (m_console)
                m_console->AddServer(host, key);
        } else {
            step = 9;
            server = connections->Server(qint16(key));
            // A reused connection gets its settings again because the favourite may have been
            // edited, or another server of the group picked, since the last attempt.
            server->setServerSetting(0, host);
            server->setServerSetting(4, QString::number(portNumber));
            server->setServerSetting(5, entry->Ident_Name());
            server->setServerSetting(10, entry->AltNick_Name());
            server->setServerSetting(8, entry->Full_Name());
            server->setServerSetting(11, entry->AwayNick_Name());
            server->setServerSetting(9, entry->Nick_Name());
            server->setServerSetting(16, entry->Quit_Message());
            server->setServerSetting(20, entry->Server_Password());
        }
        step = 10;
        // The row carries the key and the connecting icon before the connection is started, so
        // code that looks the row up by key during the start finds it.
        SetRowTag(row, key);
        SetRowIcon(row, 2);
        step = 11;
        if (m_console) {
            const int tab = m_console->TabOf(key);
            // The host may differ from the one used last time, so the tab's caption is brought
            // into line with it. A result of 0 or less means there is no tab to rename.
            if (tab > 0)
                m_console->Tabs()->ChangeCaption(tab, host);
            m_console->RefreshToolTips();
        }
        step = 12;
        // Ties the connection to its row: disconnecting and nickname changes search by ListIndex.
        // This and the flags after it have to be in place before SetConnectedState(true) starts
        // the connection.
        server->setListIndex(qint16(row));
        // Disconnecting sets this flag, so a reused connection would otherwise keep it.
        server->setStopReconnect(false);
        // Either the favourite's own setting or a plus sign on the chosen port is enough to turn
        // TLS on.
        server->setSSLConnection(entry->UseSSL() || rowTls);
        server->setBNCConnection(entry->UseBNC());
        server->setProxyConnection(entry->UseProxy());
        step = 13;
        server->SetConnectedState(true);
        FocusInput(QStringLiteral("Connect Server frmMain"), false);
    } catch (const RuntimeError &e) {
        // Errors end here in the log and do not reach the caller. A RuntimeError brings its own
        // number; other exceptions are logged with number 0.
        LogError(frmMainServersModule,
                 QStringLiteral("ConnectServer:%1:%2").arg(reuse ? QStringLiteral("True") : QStringLiteral("False")).arg(step),
                 e.number(), e.text());
    } catch (const std::exception &e) {
        LogError(frmMainServersModule,
                 QStringLiteral("ConnectServer:%1:%2").arg(reuse ? QStringLiteral("True") : QStringLiteral("False")).arg(step),
                 0, QString::fromUtf8(e.what()));
    }
}

void frmMain::ConnectSelectedServer()
{
    Guarded(frmMainServersModule, QStringLiteral("Connect"), [&] {
        const int row = SelectedRow();
        // Only a registered row is refused. A row that is still connecting (icon 2) goes on, and
        // ConnectServer then reuses its connection if it still exists.
        if (row == 0 || RowIcon(row) == 3)
            return;
        // Its server is connected (or connecting) already, by a link or
        // /server: no second connection.
        if (clsServer *other = connectionOf(RowOtherConnection(row)); other && other->ConnectedState() != 0)
            return;
        ConnectServer(row - 1);
    });
}

void frmMain::ServersDoubleClicked()
{
    const int row = SelectedRow();
    if (row == 0)
        return;
    // Works as a switch on the icon: 1 connects, while 2 and 3 disconnect, so a double click on a
    // row that is still connecting breaks the attempt off.
    if (RowIcon(row) == 1)
        ConnectSelectedServer();
    else
        DisconnectSelectedServer();
}

// ---- Disconnect, nickname, add, edit -------------------------------------------------

void frmMain::DisconnectSelectedServer()
{
    // Picks the connection in a fixed order: the current one if it is not from the list, then
    // another connection shown on the selected row, then the row's own. Nothing happens without a
    // current connection, even if a row is selected.
    Guarded(frmMainServersModule, QStringLiteral("Disconnect:0"), [&] {
        const auto connections = program().Connections;
        const int currentKey = program().CurrentServerKey;
        clsServer *current = connectionOf(currentKey);
        if (!connections || !current)
            return;
        const auto quit = [](clsServer *s) {
            QString q = s->ServerSetting(16);
            // Set before QUIT is sent, so the mark is already there when the server closes the
            // link.
            s->setStopReconnect(true);
            s->SendRaw(QStringLiteral("QUIT :") + ParseIdentifiers(q, s->CollectionKey(), QString()));
        };
        const auto ask = [](clsServer *s) {
            return prompter().MessageBox(QStringLiteral("Are you sure you want to disconnect from ") +
                                             s->ServerSetting(0) + QLatin1Char('?'),
                                         int(Prompter::YesNo) + int(Prompter::Critical), s->ServerSetting(0)) == Prompter::Yes;
        };
        // A connection made by /server or a link: disconnected as it stands.
        const auto disconnectOther = [&](clsServer *s) {
            // States 1 and 2 are dropped at once, without a question and without QUIT, as there is
            // no registered session yet. State 3 asks first, and state 0 needs nothing.
            const int state = s->ConnectedState();
            if (state == 1 || state == 2) {
                s->setStopReconnect(true);
                s->SetConnectedState(false);
            } else if (state == 3) {
                // The message box lets events run, and the connection can be deleted while it is
                // open. The QPointer turns null in that case, so the connection is not used after
                // the answer.
                QPointer<clsServer> guard(s);
                if (ask(s) && guard)
                    quit(s);
            }
        };
        // An index above 1000 belongs to no row of the list. Such a current connection is the one
        // meant, whatever row is selected.
        if (current->ListIndex() > 1000) {
            disconnectOther(current);
            return;
        }
        const int row = SelectedRow();
        if (row == 0 || RowIcon(row) == 1)
            return;
        // The row shows another connection to its server: that one is meant.
        if (clsServer *other = connectionOf(RowOtherConnection(row)); other && other->ConnectedState() != 0) {
            clsServer *own = connectionOf(RowTag(row));
            // The other connection is taken only if the row has no active one of its own. If its
            // own is on, the loop below deals with that one.
            if (!own || own->ListIndex() != row || own->ConnectedState() == 0) {
                disconnectOther(other);
                return;
            }
        }
        if (m_console)
            m_console->ShowAndFocus();
        // Searches by ListIndex and not by the row's tag, and handles only the first match.
        for (const auto &controller : connections->NewEnum()) {
            clsServer *s = controller ? controller->Server() : nullptr;
            if (!s || s->ListIndex() != row)
                continue;
            const int state = s->ConnectedState();
            if (state == 3) {
                QPointer<clsServer> guard(s);
                // Answering No leaves the loop with the icon unchanged; the focus still goes to
                // the input afterwards.
                if (!ask(s) || !guard)
                    break;
                quit(s);
            } else {
                // Also set in state 0, where there is no link to close but a further attempt may
                // still be due.
                s->setStopReconnect(true);
                if (state == 1 || state == 2)
                    s->SetConnectedState(false);
            }
            SetRowIcon(row, 1);
            break;
        }
        FocusInput(QStringLiteral("cmdDisconnect"), false);
    });
}

void frmMain::ChangeSelectedNickname()
{
    // The lambda advances this counter as it goes, and the same variable is handed to StepGuarded.
    int step = 1;
    StepGuarded(frmMainServersModule, QStringLiteral("NickName"), step, [&] {
        const int row = SelectedRow();
        if (row == 0)
            return;
        const int key = program().CurrentServerKey;
        step = 2;
        if (key > 0) {
            clsServer *current = connectionOf(key);
            if (!current)
                return;
            // If the current connection belongs to the selected row, the change concerns only the
            // session: NICK is sent and the stored favourite keeps its nickname. Otherwise the
            // favourite itself is changed below.
            if (current->ListIndex() == row) {
                QPointer<clsServer> guard(current);
                const auto answer = prompter().InputBox(QStringLiteral("Enter your new nickname"),
                                                        QStringLiteral("Change Nickname"), current->ServerSetting(9));
                // Cancelled, left empty, or the connection went away while the input box was open.
                if (!answer || answer->isEmpty() || !guard)
                    return;
                current->setTriedAltNick(false);
                current->SendRaw(QStringLiteral("NICK ") + *answer);
                return;
            }
        }
        step = 3;
        const auto entry = program().FavoriteServers->Item(qint16(row - 1));
        if (!entry)
            return;
        const auto answer = prompter().InputBox(QStringLiteral("Enter your new nickname"),
                                                QStringLiteral("Change Nickname"), entry->Nick_Name());
        step = 4;
        // Unlike the branch above, an unchanged nickname stops here, so the file is not written
        // for nothing.
        if (!answer || answer->isEmpty() || *answer == entry->Nick_Name())
            return;
        step = 5;
        // Changes the entry in memory and the stored one together; otherwise the two would
        // disagree until the favourites are next loaded.
        entry->setNick_Name(*answer);
        WriteEntryNickname(row, *answer);
        step = 6;
        // On a registered row the nickname is sent to each connection with this ListIndex, and the
        // row's text is left alone, since the server may still refuse the name. On other rows the
        // text changes at once.
        if (RowIcon(row) == 3) {
            if (const auto connections = program().Connections)
                for (const auto &controller : connections->NewEnum()) {
                    clsServer *s = controller ? controller->Server() : nullptr;
                    if (s && s->ListIndex() == row) {
                        s->setTriedAltNick(false);
                        s->SendRaw(QStringLiteral("NICK ") + *answer);
                    }
                }
        } else if (QTreeWidgetItem *item = m_servers->topLevelItem(row - 1)) {
            item->setText(0, *answer);
        }
    });
}

void frmMain::AddServerEntry()
{
    // The flag is how EditSelectedServer learns that it should add: it copies the flag at its
    // start, so it must be raised before the call and lowered after it.
    m_editorOpen = true;
    Guarded(frmMainServersModule, QStringLiteral("cmdAdd_Click"), [&] { EditSelectedServer(); });
    m_editorOpen = false;
}

void frmMain::OpenServerEditor(const ServerEditorRequest &request)
{
    if (m_hooks.ShowServerEditor)
        m_hooks.ShowServerEditor(request);
    else
        NotAvailable(QStringLiteral("The server editor"));
}

void frmMain::EditSelectedServer()
{
    // Copied once at the start, so a later change of the member does not alter what this call
    // does.
    const bool adding = m_editorOpen;
    int step = 1;
    StepGuarded(frmMainServersModule, QStringLiteral("Edit"), step, [&] {
        const int row = SelectedRow();
        // Adding needs no selection; editing does.
        if (row == 0 && !adding)
            return;
        ServerEditorRequest request;
        if (adding) {
            step = 3;
            // Both requests use positions counted from 0. With 5 rows a new entry is asked for
            // with 5, the position after the last, while editing row 5 passes 4.
            request = NewServerRequest(RowCount());
        } else {
            step = 4;
            const auto entry = program().FavoriteServers->Item(qint16(row - 1));
            if (!entry)
                return;
            request = EditServerRequest(row - 1, entry);
        }
        step = 5;
        OpenServerEditor(request);
    });
}

// ---- Reordering and deleting -------------------------------------------------------

bool frmMain::connectionTest(const QString &title1, const QString &text1, const QString &title2, const QString &text2)
{
    // Gate for moving and deleting. Both renumber the favourites and rebuild the rows, after which
    // a live connection's ListIndex could point to the wrong row. The rows come first, with their
    // own message; an icon of 2 blocks as well as 3.
    for (int row = 1; row <= RowCount(); ++row)
        if (RowIcon(row) != 1) {
            prompter().MessageBox(text1, int(Prompter::OkOnly) + int(Prompter::Exclamation), title1);
            return false;
        }
    // Second pass for connections that no row shows, such as those made with /server. It has a
    // separate message because the list itself gives the user no hint of them.
    if (const auto connections = program().Connections)
        for (const auto &controller : connections->NewEnum()) {
            clsServer *s = controller ? controller->Server() : nullptr;
            if (s && s->ConnectedState() != 0) {
                prompter().MessageBox(text2, int(Prompter::OkOnly) + int(Prompter::Exclamation), title2);
                return false;
            }
        }
    return true;
}

void frmMain::afterRenumber(bool ok, int selectRow, const QString &caller)
{
    // The rows are rebuilt even if the change failed, so the list shows what is stored. Selecting
    // has to come last, because the rebuild clears the selection; selectRow 0 leaves nothing
    // selected.
    FillServerRows();
    FocusInput(caller, false);
    if (ok && selectRow > 0)
        SelectRow(selectRow);
}

namespace {
const QString MoveTitle = QStringLiteral("Cannot Move Servers");
const QString MoveText = QStringLiteral("Disconnect from all servers before moving anything in the list");
const QString MoveText2 = QStringLiteral(
    "Disconnect from all servers before moving anything in the list, including ones connect with the /server command");
const QString DeleteTitle = QStringLiteral("Cannot Delete Servers");
const QString RemoveText = QStringLiteral("Disconnect from all servers before removing anything from the list");
const QString RemoveText2 = QStringLiteral("Disconnect from all servers before removing anything from the list, "
                                           "including ones connect with the /server command");
} // namespace

void frmMain::MoveSelectedUp()
{
    Guarded(frmMainServersModule, QStringLiteral("cmdMoveUp"), [&] {
        const int p = SelectedRow();
        // The first row cannot go higher, and p = 0 means no selection; both end before any
        // message is shown.
        if (RowCount() < 2 || p <= 1)
            return;
        if (!connectionTest(MoveTitle, MoveText, MoveTitle, MoveText2))
            return;
        const RenumberResult r = MoveServerUp(p);
        // The selection follows the moved entry: row 3 moved up is selected again as row 2.
        afterRenumber(r.Ok, p - 1, QStringLiteral("cmdMoveUp"));
    });
}

void frmMain::MoveSelectedDown()
{
    Guarded(frmMainServersModule, QStringLiteral("cmdMoveDown"), [&] {
        const int p = SelectedRow();
        // No selection, or the last row, which cannot go lower.
        if (RowCount() < 2 || p == 0 || p >= RowCount())
            return;
        if (!connectionTest(QStringLiteral("Cannot remove item"), RemoveText, DeleteTitle, RemoveText2))
            return;
        const RenumberResult r = MoveServerDown(p);
        // The entry now stands one row further down, so row 2 is selected again as row 3.
        afterRenumber(r.Ok, p + 1, QStringLiteral("cmdMoveDown"));
    });
}

void frmMain::MoveRowBefore(int source, int target)
{
    Guarded(frmMainServersModule, QStringLiteral("cmdDragAround"), [&] {
        // Both rows count from 1. Dropping a row on itself ends here, before the connection test,
        // so it does not bring up a message.
        if (source < 1 || source > RowCount() || target < 1 || target > RowCount() || source == target)
            return;
        if (!connectionTest(MoveTitle, MoveText, MoveTitle, MoveText2))
            return;
        const RenumberResult r = MoveServerBefore(source, target);
        // With 0 no row is selected after a drag.
        afterRenumber(r.Ok, 0, QStringLiteral("cmdDragAround"));
    });
}

void frmMain::DeleteSelectedServer()
{
    Guarded(frmMainServersModule, QStringLiteral("Delete:0"), [&] {
        const int p = SelectedRow();
        if (RowCount() == 0 || p == 0)
            return;
        // Column 1 is the server name; the question names the server and not the nickname shown in
        // column 0.
        const QString name = m_servers->topLevelItem(p - 1)->text(1);
        if (prompter().MessageBox(QStringLiteral("Are you sure you wish to remove ") + name + QStringLiteral(" ?"),
                                  Prompter::YesNo, QStringLiteral("Remove Server")) != Prompter::Yes)
            return;
        // After the answer: a connection that came up meanwhile stops it too.
        if (!connectionTest(DeleteTitle, RemoveText, DeleteTitle, RemoveText2))
            return;
        const RenumberResult r = DeleteServer(p);
        afterRenumber(r.Ok, 0, QStringLiteral("cmdDelete"));
    });
}

// ---- Nick list ---------------------------------------------------------------------------

QStringList frmMain::selectedNickRows(QList<NickRow> *rows) const
{
    // Returns the selected nicks and, if asked, fills rows with the same nicks and their hosts.
    // Everything is copied out of the shared model, so later changes to the nick list do not
    // affect the result.
    QStringList nicks;
    const NickListModel &model = sharedNickList().Model();
    QList<int> selected;
    for (const QModelIndex &i : m_nickView->List()->selectionModel()->selectedRows())
        selected.append(i.row());
    // The selection model does not promise list order. Sorting makes the result run from top to
    // bottom, which decides which nick counts as first and which ones a limit cuts off.
    std::sort(selected.begin(), selected.end());
    for (int r : selected) {
        const NickRow row{NickOfRowText(model.Text(r)), model.Host(r)};
        nicks.append(row.nick);
        if (rows)
            rows->append(row);
    }
    return nicks;
}

void frmMain::NickListDoubleClicked()
{
    Guarded(frmMainServersModule, QStringLiteral("lvNickList_dblClick:1"), [&] {
        QList<NickRow> rows;
        selectedNickRows(&rows);
        if (rows.isEmpty())
            return;
        // With several nicks selected, only the topmost one gets a query window.
        const NickRow row = rows.first();
        const int key = program().CurrentServerKey;
        clsServer *server = connectionOf(key);
        if (!server)
            return;
        // One query window per connection and nick: if it is open already, it is brought to the
        // front and no second one is made.
        if (ChildWindow *w = program().OpenWindows ? program().OpenWindows->Find(WindowKey::Query(key, row.nick))
                                                   : nullptr) {
            BringToFront(w);
            return;
        }
        auto *query = new frmQuery;
        query->setServer(server);
        query->setUser_Name(row.nick);
        // Registered under the same key that Find uses above, which is how the next double click
        // on this nick finds the window.
        query->Register(WindowKey::Query(key, row.nick));
        // The host is taken from the nick list if it is known there. If not, the server is asked
        // for it with USERHOST.
        if (!row.host.isEmpty())
            query->sethost_name(row.host);
        else
            server->SendRaw(QStringLiteral("USERHOST ") + row.nick);
        ShowChild(query, false);
    });
}

void frmMain::NickButtonClicked(int index)
{
    Guarded(frmMainServersModule, QStringLiteral("NickCommand:1"), [&] {
        QList<NickRow> rows;
        selectedNickRows(&rows);
        const int key = program().CurrentServerKey;
        clsServer *server = connectionOf(key);
        if (rows.isEmpty() || !server)
            return;
        // The server's MaxModes decides how many nicks one click may handle. With a limit of 4 and
        // 6 nicks selected, the top 4 are handled and the other 2 are left out.
        const int limit = NickRowLimit(server->MaxModes());
        const bool limited = rows.size() > limit;
        if (limited)
            rows = rows.mid(0, limit);
        // The lines are built from the copied rows and run in order, each on the connection that
        // was current when the button was clicked.
        for (const QString &line : ButtonCommandLines(index, rows, key, program().MainIniPath))
            RunNickCommand(line, key);
        // The limit ends the handling at once: the focus stays where it is.
        if (!limited)
            FocusInput(QStringLiteral("NickCommand"), false);
    });
}
