#pragma once
// The rules the DCC offer handlers apply to a received offer before anything
// connects: the address the offer names, whether it may be connected to
// without asking, and the server entry's auto-accept list.

#include <QHostAddress>
#include <QString>
#include <optional>

class clsServerSetting;

// The offered address: the decimal address number of an offer, unsigned
// (0..4294967295) or the signed reading of the same 32 bits
// (-2147483648..-1). nullopt for anything else (no number, out of range,
// an IPv6 text).
std::optional<quint32> DccOfferNumber(const QString &strIP);

// True when an offer may be connected to without the user's yes: a routable
// unicast IPv4 address (not loopback, unspecified, multicast or broadcast)
// and a port from 1024 to 65535.
bool DccAutoTargetAllowed(quint32 address, qint32 port);

// True when an enabled item of the entry's auto-accept list accepts the
// sender: an item without wildcards and without "!" or "@" is a nick and
// matches that nick; any other item is a wildcard mask ("*" any run, "?" one
// character) that must match the whole nick!user@host. Letter case is
// ignored. count receives the number of matching items.
bool DccAutoListAccepts(const clsServerSetting &entry, const QString &nick, const QString &fullAddress,
                        int *count = nullptr);
