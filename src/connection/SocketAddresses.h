/*
 * Converts a Qt address by its protocol: IPv6 keeps its scope id, which link-local addresses need,
 * and other protocols give a default-constructed IpAddress.
 */
#pragma once
// A socket's address in the program's own form.

#include <QHostAddress>

#include "platform/IpAddress.h"

inline IpAddress ToIpAddress(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return IpAddress::FromV4(address.toIPv4Address());
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        return IpAddress::FromV6(bytes.c, address.scopeId());
    }
    return IpAddress();
}
