#pragma once
// The servers file (servers.ini): [ServerList] List = N, then one section per
// favourite named by its 1-based position. This file holds its reader
// (ReadServerINI, into FavoriteServers), the entry writer of the server editor
// (SaveServer and the list savers), the single-key writers other code uses,
// and the renumbering of sections when favourites are moved or deleted.
//
// The file holds passwords: every write goes through a temporary file and a
// rename, and leaves the file readable by its owner only.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

#include "servers/clsServerSetting.h"

// Server host of a section without ServerName, and the full name of a section
// without FullName; the editor puts the same full name into an empty field.
QString DefaultServerHost();
// The default server's port: it is reached over TLS.
QString DefaultServerTlsPort();
QString DefaultFullName();

// What the reader gives a section without the key, for the keys a connection
// is filled from (ServerName, Port, NickName, AltNickName, AwayNick, Ident,
// FullName, QuitMessage, ServerPassword; any letter case); "" for any other
// key. NickName falls back to the program's default nick, AltNickName to it
// with "_". A reconnect that reads the entry again falls back to the same
// values, so it registers as the first connect did.
QString ServerEntryDefault(const QString &key);
// A Port text as the reader takes it: 1 to 65535, else nothing (the reader
// then uses the default port).
std::optional<qint32> ServerEntryPort(const QString &text);

// ServersIniPath, or the program folder's servers.ini while that is unset.
QString ServersFilePath();

// ---- Values of the file ----------------------------------------------------

// A value as it must be stored so that the reader gives it back unchanged:
// the reader trims blanks and strips one pair of quotes, so such values, and
// "True"/"False" (which the generic key writer would store as "1"/"0"), are
// wrapped in one pair of double quotes, which Windows-style readers strip the
// same way. NUL, CR and LF, which a line cannot hold, become blanks.
QString ServersFileValue(const QString &value);

// Lists are written as in the original format with the comma-list escaping of
// core/IniHelpers.h; a disabled entry is prefixed with ';'.
QString EncodeSettingList(const QList<SettingListEntry> &entries);
QList<SettingListEntry> DecodeSettingList(const QString &value);
QString EncodeBuddyList(const QList<BuddyEntry> &entries);
QList<BuddyEntry> DecodeBuddyList(const QString &value);
// Auto-perform: the same escaping, but ';' carries no meaning in the file.
QString EncodeCommandList(const QStringList &commands);
QStringList DecodeCommandList(const QString &value);

// "host:port" keys (BNCServer, ProxyServer): split at the first ':'; a value
// without ':' gives an empty host and port.
std::pair<QString, QString> SplitHostPort(const QString &value);

// True for a TCP port text: decimal digits only, 1 to 65535.
bool IsValidPortText(const QString &text);

// ---- Reader ----------------------------------------------------------------

// [ServerList] List: the number of favourites (0 when missing or not a
// number from 0 to 32767).
qint16 ReadServerCount();

// Adds sections [1]..[count] to FavoriteServers under keys 0..count-1. A value
// that does not convert (a flag, Port, ProxyType), or a port outside 1..65535,
// is logged and takes its default, and reading goes on, so one bad entry never
// hides the entries after it. A key already in the collection is logged and
// its section skipped. Does nothing when FavoriteServers does not exist.
// Returns the number of entries added.
int ReadServerINI(qint16 count);

// Replaces FavoriteServers by a new collection filled with ReadServerINI(count)
// (after the file was renumbered; /server entries are dropped).
int ReloadFavoriteServers(qint16 count);

// ---- Entry writer (the server editor's save) --------------------------------

// One row of the editor's ignore, buddy and auto-accept list views.
struct ServerListRow {
    QString Text;
    bool Checked = true;
};

// One row of the auto-join list view: channel and optional key.
struct AutoJoinRow {
    QString Channel;
    QString Password;
    bool Checked = true;
};

// The server editor's fields, filled by the editor; SaveServer puts the
// defaults and trimming it applies back into them for the editor to show.
struct ServerEditorFields {
    QString txtServerName, txtPort, txtPassword;
    QString txtNickname, txtAltNick, txtAwayNick, txtNickServPass;
    QString txtNickServMask; // empty: the network's services host
    QString txtFullName, txtIdentUser, txtQuitMessage;
    QString txtBNCServer, txtBNCPort, txtBNCUser, txtBNCPassword;
    QString txtProxyServer, txtProxyPort, txtProxyUserName, txtProxyServerPassword;
    QString txtAutoPerform; // one command per line
    bool chkShowMOTD = false, chkModeI = false, chkRejoin = false, chkServerLag = false;
    bool chkPopupChannel = false, chkAutoConnect = false;
    // TLS, and the client certificate's PEM file ("" none).
    bool chkSSL = false;
    QString txtClientCert;
    bool chkIgnore = false, chkAutojoin = false, chkAutoPerform = false, chkBuddyList = false;
    bool chkAutoAccept = false, chkConnBNC = false, chkProxy = false;
    // The selected proxy option: 1 HTTP, 2 SOCKS 5, 3 SOCKS 4, 0 none.
    qint16 proxyOption = 0;
    QList<ServerListRow> lvIgnore, lvBuddyList, lvAutoAccept;
    QList<AutoJoinRow> lvAutoJoin;
    // The Login page: SASL account, password, mechanism and options.
    QString txtSaslAccount, txtSaslPassword;
    QString saslMechanism = clsServerSetting::SaslPlain();
    bool chkSaslRequired = false, chkSaslPlainText = false;
};

// What the editor saves: a new favourite, or the existing favourite under
// EntryKey (0-based). The entry is named by key, never by whatever row the
// server list shows selected at save time. When Record is given, the save is
// refused unless FavoriteServers still holds that very record under the key
// (the list was renumbered while the editor was open).
struct SaveServerTarget {
    bool NewServer = false;
    int EntryKey = -1;
    std::shared_ptr<clsServerSetting> Record;
    // For the error log only: the ListIndex the new entry was started from
    // (0 for none) and the key of the entry's open connection (0 for none).
    int AddServer = 0;
    int ConnectionKey = 0;
};

enum class SaveServerStatus {
    Saved,
    MissingRequired, // empty nickname or server name: nothing saved, no message
    InvalidField,    // a port that is not a number from 1 to 65535
    Refused,         // no such entry, or no room for another favourite
    WriteFailed,     // the servers file could not be written
};

struct SaveServerResult {
    SaveServerStatus Status = SaveServerStatus::Refused;
    int Position = 0;  // the entry's section number (its row, 1-based) once saved
    QString Error;     // a message for the user; never holds a secret
};

// Saves the editor's fields into the entry's record and its section, and for
// a new entry adds the record and raises [ServerList] List. The caller (the
// editor) asks about auto-join channels first, and afterwards updates the
// server list row, the entry's live connection and the buddy window.
SaveServerResult SaveServer(ServerEditorFields &fields, const SaveServerTarget &target);
// The defaults and trimming SaveServer applies first (the editor shows them
// before it asks about auto-join channels).
void ApplyServerEditorDefaults(ServerEditorFields &fields);

// Each refills one list of the record with key position - 1 from the rows and
// writes (or, for no rows, removes) its key in section [position].
bool SaveIgnore(int position, const QList<ServerListRow> &rows);
bool SaveBuddy(int position, const QList<ServerListRow> &rows);
bool SaveAutoJoin(int position, const QList<AutoJoinRow> &rows);
bool SaveAutoAccept(int position, const QList<ServerListRow> &rows);

// ---- Single keys written by other code ----------------------------------------
// Each takes a connection's ListIndex and writes nothing (returns false) unless
// it marks a favourite (1 to 999), so /server entries never leave stray
// sections in the file.

bool WriteEntryNickname(int listIndex, const QString &nick);
// AutoJoinList and AutoJoinListEnable from the record.
bool WriteEntryAutoJoin(int listIndex, const clsServerSetting &entry);
bool WriteEntryBuddyList(int listIndex, const clsServerSetting &entry);
// LastGoodServer: the 1-based row of the network's server used last (0 unset).
qint32 ReadLastGoodServer(int listIndex);
bool WriteLastGoodServer(int listIndex, qint32 row);
bool ClearLastGoodServer(int listIndex);
// SSLFingerprint: the certificate fingerprint the user chose to trust.
bool WriteTrustedFingerprint(int listIndex, const QString &fingerprint);

// ---- Renumbering --------------------------------------------------------------
// The caller refuses these while any connection is open. Each builds the new
// file in memory from one look at the servers file and replaces the file in
// one atomic write (a temporary file of a unique name beside it, renamed over
// it), so a failure at any point leaves the servers file as it was and no copy
// behind. Whole sections move, so no key of an entry's old neighbour sticks to
// it. On success FavoriteServers is reloaded. Positions are 1-based; the count
// is the stored [ServerList] List, not the rows shown: an entry the list could
// not show (its section missing) keeps its place in the count.

struct RenumberResult {
    bool Ok = false;
    bool Changed = false; // false when the operation had nothing to do
    qint16 Count = 0;     // favourites after the operation
    QString Error;
};

RenumberResult MoveServerUp(int position);
RenumberResult MoveServerDown(int position);
// Drag and drop: the entry at `source` ends directly before the entry that was
// at `target`; the entries between shift by one.
RenumberResult MoveServerBefore(int source, int target);
RenumberResult DeleteServer(int position);
