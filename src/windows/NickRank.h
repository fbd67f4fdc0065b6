#pragma once
// How a channel member is shown in the nick list: the row text with its rank
// prefix, the colour slot chosen by rank and the rank order of rows.

#include <QString>

struct clsUser;
class clsServer;

namespace NickRank {

// The nick prefixes of the two ranks whose character depends on the server:
// owner (mode q) and super-operator (mode a when the server shows it as "!").
// Looked up by mode letter in the connection's prefix table, so the order in
// which the server announced its prefixes does not matter; "~" and "!" when
// the server has no such mode.
struct ServerPrefixes {
    QString owner = QStringLiteral("~");
    QString superOp = QStringLiteral("!");
};
ServerPrefixes PrefixesOf(const clsServer *server);

// The rank prefix of the highest flag set, or "" when none is.
QString PrefixOf(const clsUser &user, const ServerPrefixes &prefixes);
// The row text: "prefix nick", or the bare nick without rank (or with rank
// sorting off).
QString RowText(const clsUser &user, const ServerPrefixes &prefixes, bool sorted);
// The "Host" column: "ident@host", empty when the ident is empty or host
// display is off.
QString HostText(const clsUser &user, bool noUserHost);
// The ranks' characters in rank order ("@+" for an operator with voice).
QString ModeText(const clsUser &user, const ServerPrefixes &prefixes);

// The colour slot of a row by the first character of its text (sorting on).
int ColorSlotOfText(const QString &rowText);
// The colour slot of a member by its flags (sorting off).
int ColorSlotOfFlags(const clsUser &user);

// Position of a row in rank order by the first character of its text:
// "*", "!", "~", ".", "&", "@", "%", "+", "-", then every other character.
int RankOfText(const QString &rowText);

} // namespace NickRank
