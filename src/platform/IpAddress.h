#pragma once
// Numeric IPv4 and IPv6 addresses, read and written with the C library, for
// the code that only parses, compares or prints an address (and so needs no
// socket library loaded).

#include <QString>
#include <QStringView>
#include <array>

class IpAddress {
public:
    enum class Family : quint8 { None, V4, V6 };

    IpAddress() = default;
    // Host order, a.b.c.d with a the most significant byte.
    static IpAddress FromV4(quint32 value);
    // Sixteen bytes in network order, and the zone of a link-local one.
    static IpAddress FromV6(const quint8 *bytes, const QString &zone = QString());

    // Reads an address. IPv4 in the forms inet_aton takes ("1.2.3.4",
    // "127.1", "0x7f.0.0.1"), IPv6 as inet_pton takes it with an optional
    // "%zone"; blanks around it are ignored. A null address when the text is
    // neither (host names included).
    static IpAddress Parse(QStringView text);

    Family family() const { return m_family; }
    bool isNull() const { return m_family == Family::None; }
    // The IPv4 value of an IPv4 address, of an IPv4-mapped IPv6 one
    // (::ffff:a.b.c.d) and of "::", as sockets report them.
    bool toIPv4(quint32 *value) const;
    // 127.0.0.0/8, ::1 and their mapped forms.
    bool isLoopback() const;
    const std::array<quint8, 16> &v6Bytes() const { return m_bytes; }
    QString zone() const { return m_zone; }

    // Dotted IPv4, or the shortest IPv6 form in lower case (with "%zone").
    QString toString() const;

    bool operator==(const IpAddress &other) const = default;
    // The same host: an IPv4 address and its IPv4-mapped form are one.
    bool sameHost(const IpAddress &other) const;

private:
    Family m_family = Family::None;
    // IPv4 in the first four bytes.
    std::array<quint8, 16> m_bytes{};
    QString m_zone;
};
