#pragma once
// The rules the DCC offer handlers apply to a received offer before anything
// connects: the address the offer names, whether it may be connected to
// without asking, and the server entry's auto-accept list.

#include <QString>
#include <optional>

#include "core/TextHelpers.h"
#include "platform/IpAddress.h"

class clsServerSetting;

// The offered address: the decimal address number of an offer, unsigned
// (0..4294967295) or the signed reading of the same 32 bits
// (-2147483648..-1). nullopt for anything else (no number, out of range,
// an IPv6 text).
std::optional<quint32> DccOfferNumber(const QString &strIP);
// The same for an offer the handler goes on with: a bad address raises
// error 13 and a port outside 1..65535 error 6, as the offer handlers report.
quint32 CheckedDccOfferNumber(const QString &strIP, qint32 port);

// True when an offer may be connected to without the user's yes: a public
// unicast address and a port from 1024 to 65535. Loopback, unspecified,
// multicast, broadcast, private (10/8, 172.16/12, 192.168/16), shared
// (100.64/10), link-local (169.254/16, fe80::/10), reserved (0/8, 240/4,
// the IETF and benchmark blocks), unique- or site-local IPv6 (fc00::/7,
// fec0::/10) and IPv6 outside 2000::/3 ask first; an IPv4-mapped IPv6
// address is judged as its IPv4 address.
bool DccAutoTargetAllowed(quint32 address, qint32 port);
bool DccAutoAddressAllowed(const IpAddress &address, qint32 port);

// VisibleName (the text of a peer's name for a console line) is in
// core/TextHelpers.h.

// True when an enabled item of the entry's auto-accept list accepts the
// sender: an item without wildcards and without "!" or "@" is a nick and
// matches that nick; any other item is a wildcard mask ("*" any run, "?" one
// character) that must match the whole nick!user@host. Letter case is
// ignored. count receives the number of matching items. Real masks, so an
// item can name the host a trusted nick must come from ("ann!*@her.host"):
// with a star allowed only at an end, the one way to trust a host trusted
// every nick on it, and a nick alone can be taken by anyone. Items with a
// star at one end match as before. lastIsNick receives whether the last
// matching item is a nick item (a received file then goes into the nick's
// folder when AutoDCCNickFolder asks for one; a mask item's never does).
bool DccAutoListAccepts(const clsServerSetting &entry, const QString &nick, const QString &fullAddress,
                        int *count = nullptr, bool *lastIsNick = nullptr);

// Whether the type rule refuses a file by its extension (the text after the
// last '.', the whole name without one): with mode "All" the list names the
// refused types, with any other mode the only types taken. List pieces are
// trimmed (untrimmed, the list "exe, com" never refused a .com) and compared
// without regard to case.
bool DccTypeRefused(const QString &extension, const QString &list, const QString &mode);

// What an automatic receive does with a target file that exists.
enum class DccExisting {
    Fresh,    // no file there (or an empty one): write it from the start
    Resume,   // continue the shorter local file
    NewName,  // write "name (1).ext" instead
    SameSize, // the local file already has the offered size: stop
    Ask,      // put it to the user
    Cancel,   // refuse the offer
};
// policy is [DCC Options] AutoAcceptFileExists: 1 resume, 2 ask, 3 cancel,
// anything else a new name (an existing file is never replaced silently).
// localLength is -1 when nothing exists at the path. A local file longer
// than the offer is never resumed.
DccExisting DccExistingRule(qint64 localLength, qint64 offered, int policy);

// The name a peer offered, made safe to create in the receive folder: its
// base name at '/' and '\', trimmed of blanks; a leading '.' or '-' becomes
// '_'. nullopt for a name that cannot be used: empty, "." or "..", holding
// control characters, a device name (CON, NUL, COM1 ...), or longer than
// 255 bytes.
std::optional<QString> SafeReceivedName(const QString &offered);

// The path of `name` (already safe) inside the folder, after the folder's
// links are resolved; empty when the folder does not exist or the result
// would leave it.
QString PathInsideFolder(const QString &folder, const QString &name);

// "name (1).ext", "name (2).ext" ... : the first of them that does not
// exist next to the path.
QString NextFreeName(const QString &path);

// Makes the folder (and its parents) with mode 0700 when it is missing.
bool MakeReceiveFolder(const QString &folder);
