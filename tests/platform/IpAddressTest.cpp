// Addresses read and printed without Qt Network must read as QHostAddress
// read them where the program used it: the same texts are addresses, with
// the same family, value, loopback and printed form.
#include <QHostAddress>
#include <gtest/gtest.h>

#include "platform/IpAddress.h"

namespace {

TEST(IpAddress, ReadsAndPrintsAsQHostAddressDoes)
{
    const char *const texts[] = {
        // IPv4 in every form inet_aton takes, and texts that are not one.
        "1.2.3.4", "127.0.0.1", "127.1", "1.2.3", "0x7f.0.0.1", "010.0.0.1", "1.2.3.04", "0", "4294967295",
        "255.255.255.255", " 10.0.0.1 ", "256.1.1.1", "1.2.3.4.5", "1.2.3.4%x", "1.2.3.", ".1.2.3", "1..2",
        "4294967296", "1.2.3.4 5", "1,2,3,4",
        // IPv6, mapped and with a zone.
        "::1", "::", "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1", "::FFFF:7f00:1", "::ffff:1.2.3.4", "::1.2.3.4",
        "::ffff:0:1.2.3.4", "fe80::1%eth0", "2001:DB8::A", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:9", ":::1", "::g",
        "[::1]", "fe80::1%",
        // Names and empty text.
        "", "   ", "localhost", "irc.example.net", "x1.2.3.4"};
    for (const char *text : texts) {
        const QString input = QString::fromLatin1(text);
        QHostAddress qt;
        const bool qtOk = qt.setAddress(input);
        const IpAddress ours = IpAddress::Parse(input);
        SCOPED_TRACE(text);
        ASSERT_EQ(!ours.isNull(), qtOk);
        if (!qtOk)
            continue;
        EXPECT_EQ(ours.family() == IpAddress::Family::V4, qt.protocol() == QAbstractSocket::IPv4Protocol);
        EXPECT_EQ(ours.toString(), qt.toString());
        EXPECT_EQ(ours.isLoopback(), qt.isLoopback());
        bool qtV4 = false;
        const quint32 qtValue = qt.toIPv4Address(&qtV4);
        quint32 value = 0xdeadbeef;
        EXPECT_EQ(ours.toIPv4(&value), qtV4);
        if (qtV4) {
            EXPECT_EQ(value, qtValue);
        }
    }
}

TEST(IpAddress, MadeFromNumbersAndBytes)
{
    EXPECT_EQ(IpAddress::FromV4(0x7f000001u).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(IpAddress::FromV4(0xffffffffu), IpAddress::Parse(u"255.255.255.255"));
    const quint8 mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1};
    quint32 value = 0;
    ASSERT_TRUE(IpAddress::FromV6(mapped).toIPv4(&value));
    EXPECT_EQ(value, 0x0a000001u);
    EXPECT_NE(IpAddress::FromV6(mapped), IpAddress::FromV4(0x0a000001u));
    EXPECT_TRUE(IpAddress().isNull());
    EXPECT_EQ(IpAddress().toString(), QString());
}

} // namespace
