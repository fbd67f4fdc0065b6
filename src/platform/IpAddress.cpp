/*
 * Turns address text into sixteen stored bytes with a family and a zone, and back again. Parse
 * takes text with a colon as IPv6 and other text as IPv4, and builds the result through FromV6 or
 * FromV4 once the C library has accepted it. toIPv4 folds the mapped form and "::" into one IPv4
 * value; sameHost and isLoopback rest on it, while operator== compares family, bytes and zone
 * exactly as stored.
 */
#include "platform/IpAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

IpAddress IpAddress::FromV4(quint32 value)
{
    IpAddress a;
    a.m_family = Family::V4;
    // The other twelve bytes stay zero, which operator== relies on because it compares the whole
    // array.
    a.m_bytes[0] = quint8(value >> 24);
    a.m_bytes[1] = quint8(value >> 16);
    a.m_bytes[2] = quint8(value >> 8);
    a.m_bytes[3] = quint8(value);
    return a;
}

IpAddress IpAddress::FromV6(const quint8 *bytes, const QString &zone)
{
    IpAddress a;
    a.m_family = Family::V6;
    // The caller must supply sixteen readable bytes; no length is passed to check against.
    std::memcpy(a.m_bytes.data(), bytes, 16);
    a.m_zone = zone;
    return a;
}

bool IpAddress::sameHost(const IpAddress &other) const
{
    quint32 mine = 0;
    quint32 theirs = 0;
    const bool v4 = toIPv4(&mine);
    if (v4 != other.toIPv4(&theirs))
        return false;
    // The zone is the same interface for both ends of one connection.
    return v4 ? mine == theirs : m_family == other.m_family && m_bytes == other.m_bytes;
}

IpAddress IpAddress::Parse(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    // The limit covers the zone as well as the digits.
    if (trimmed.isEmpty() || trimmed.size() > 100)
        return {};
    for (QChar c : trimmed) {
        // inet_aton stops at a blank and takes what came before; an address
        // is the whole text or nothing.
        if (c.unicode() <= u' ' || c.unicode() > 0x7e)
            return {};
    }
    QByteArray latin = trimmed.toLatin1();
    if (latin.contains(':')) {
        QString zone;
        if (const qsizetype percent = latin.indexOf('%'); percent >= 0) {
            zone = QString::fromLatin1(latin.mid(percent + 1));
            // inet_pton knows no zones, so "fe80::1%eth0" is split into "fe80::1" and "eth0"
            // first.
            latin.truncate(percent);
        }
        in6_addr v6{};
        if (::inet_pton(AF_INET6, latin.constData(), &v6) != 1)
            return {};
        return FromV6(v6.s6_addr, zone);
    }
    in_addr v4{};
    if (::inet_aton(latin.constData(), &v4) == 0)
        return {};
    // inet_aton fills in network order and FromV4 wants host order: "127.1" arrives there as
    // 0x7f000001.
    return FromV4(ntohl(v4.s_addr));
}

bool IpAddress::toIPv4(quint32 *value) const
{
    const quint8 *b = m_bytes.data();
    if (m_family == Family::V4) {
        *value = quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
        return true;
    }
    if (m_family != Family::V6)
        return false;
    static constexpr quint8 any[16] = {};
    static constexpr quint8 mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // Tested before the mapped prefix, which "::" lacks: its bytes 10 and 11 are zero, not 0xff.
    if (std::memcmp(b, any, 16) == 0) {
        *value = 0;
        return true;
    }
    if (std::memcmp(b, mapped, 12) != 0)
        return false;
    *value = quint32(b[12]) << 24 | quint32(b[13]) << 16 | quint32(b[14]) << 8 | b[15];
    return true;
}

bool IpAddress::isLoopback() const
{
    quint32 v4 = 0;
    if (toIPv4(&v4))
        return (v4 >> 24) == 127;
    if (m_family != Family::V6)
        return false;
    static constexpr quint8 one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(m_bytes.data(), one, 16) == 0;
}

QString IpAddress::toString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (m_family == Family::V4) {
        if (!::inet_ntop(AF_INET, m_bytes.data(), text, sizeof text))
            return QString();
        return QString::fromLatin1(text);
    }
    // A null address prints as an empty string.
    if (m_family != Family::V6 || !::inet_ntop(AF_INET6, m_bytes.data(), text, sizeof text))
        return QString();
    QString out = QString::fromLatin1(text);
    if (!m_zone.isEmpty())
        out += QLatin1Char('%') + m_zone;
    return out;
}
