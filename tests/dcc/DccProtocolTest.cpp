// The DCC chat wire forms: the offer lines and the address they carry, the
// line stream (split, merged, partial and blank lines; action forms), the
// checks on a received offer, and the choice of an offer's port.
#include <QHostAddress>
#include <QSet>
#include <gtest/gtest.h>

#include "core/IniHelpers.h"
#include "core/Program.h"
#include "dcc/DccPorts.h"
#include "dcc/DccProtocol.h"
#include "handlers/DccOfferRules.h"
#include "servers/clsServerSetting.h"
#include "support/TempProgramFolder.h"

namespace {
const QChar kCtcp(1);
}

TEST(DccProtocol, ChatOfferLinesCarryTheAddressAsANumber)
{
    EXPECT_EQ(DccChatOfferLines(QStringLiteral("bob"), QStringLiteral("10.0.0.1"), 2000),
              (QStringList{QStringLiteral("NOTICE bob :DCC CHAT (10.0.0.1)"),
                           QStringLiteral("PRIVMSG bob :") + kCtcp + QStringLiteral("DCC CHAT chat 167772161 2000") + kCtcp}));
    // Above 128.0.0.0 the number stays unsigned; a host name becomes all ones.
    EXPECT_EQ(DccChatOfferLines(QStringLiteral("bob"), QStringLiteral("192.168.1.2"), 1030).value(1),
              QStringLiteral("PRIVMSG bob :") + kCtcp + QStringLiteral("DCC CHAT chat 3232235778 1030") + kCtcp);
    const QStringList named = DccChatOfferLines(QStringLiteral("bob"), QStringLiteral("Unknown"), 1030);
    EXPECT_EQ(named.value(0), QStringLiteral("NOTICE bob :DCC CHAT (Unknown)"));
    EXPECT_TRUE(named.value(1).contains(QStringLiteral(" 4294967295 1030"))) << named.value(1).toStdString();
}

TEST(DccProtocol, OfferAddressFollowsTheRouterSettings)
{
    TempProgramFolder folder;
    program().MainIniPath = folder.file(QStringLiteral("velmora.ini"));
    const QString ini = program().MainIniPath;
    // Without a connection the address comes from the interfaces.
    const QString local = DccOfferAddress(nullptr);
    EXPECT_FALSE(QHostAddress(local).isLoopback()) << local.toStdString();
    const struct {
        const char *useRouter;
        const char *routerIp;
        bool router;
    } cases[] = {
        {"1", "203.0.113.7", true},
        {"01", "203.0.113.7", true}, // the test is numeric
        {"1", "", false},            // nothing set: the local address
        {"0", "203.0.113.7", false},
        {"yes", "203.0.113.7", false},
        {"1", "router.example", true}, // carried as written
    };
    for (const auto &c : cases) {
        WriteINI(ini, QStringLiteral("DCC Options"), QStringLiteral("DCCUseRouter"), QString::fromLatin1(c.useRouter));
        WriteINI(ini, QStringLiteral("DCC Options"), QStringLiteral("DCCRouterIP"), QString::fromLatin1(c.routerIp));
        EXPECT_EQ(DccOfferAddress(nullptr), c.router ? QString::fromLatin1(c.routerIp) : local)
            << c.useRouter << " " << c.routerIp;
    }
}

TEST(DccProtocol, LinesWaitForTheirLineFeed)
{
    DccLineBuffer b;
    EXPECT_EQ(b.Feed("hel"), QStringList());
    EXPECT_EQ(b.Feed("lo\n"), QStringList{QStringLiteral("hello")});
    EXPECT_EQ(b.Feed("hello\r\nworld\n"), (QStringList{QStringLiteral("hello"), QStringLiteral("world")}));
    // Blank pieces are skipped; a partial line of blanks waits like any other.
    EXPECT_EQ(b.Feed("   \n\n\r\nx\n   "), QStringList{QStringLiteral("x")});
    EXPECT_EQ(b.Pending(), 3);
    EXPECT_EQ(b.Feed("y\n"), QStringList{QStringLiteral("   y")});
    // A CR split from its LF is still dropped; UTF-8 split inside a character
    // decodes whole; a line that is no UTF-8 is read as Windows-1252.
    EXPECT_EQ(b.Feed("caf\xC3"), QStringList());
    EXPECT_EQ(b.Feed("\xA9\r"), QStringList());
    EXPECT_EQ(b.Feed("\n"), QStringList{QStringLiteral("caf\u00E9")});
    EXPECT_EQ(b.Feed("caf\xE9\n"), QStringList{QStringLiteral("caf\u00E9")});
    // Colour codes stay in the text.
    EXPECT_EQ(b.Feed("\x03" "04red\x03 x\n"), QStringList{QStringLiteral("\x03" "04red\x03 x")});
    // A line over 64 KiB keeps its first 64 KiB; the rest up to its LF is
    // dropped, whether the LF came with it or much later, and counted once.
    const QByteArray longLine(70000, 'a');
    const QStringList pieces = b.Feed(longLine);
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(pieces[0].size(), 65536);
    EXPECT_EQ(b.TakeCut(), 1);
    EXPECT_EQ(b.Feed(QByteArray(200000, 'b')), QStringList());
    EXPECT_EQ(b.Pending(), 0) << "the dropped rest is not held";
    EXPECT_EQ(b.Feed("bbb\nnext\n"), QStringList{QStringLiteral("next")});
    EXPECT_EQ(b.TakeCut(), 0);
    DccLineBuffer whole;
    EXPECT_EQ(whole.Feed(longLine + "\nafter\n"), (QStringList{pieces[0], QStringLiteral("after")}));
    EXPECT_EQ(whole.TakeCut(), 1);
    // The cut never ends inside a UTF-8 character.
    DccLineBuffer wide;
    const QStringList cut = wide.Feed(QByteArray(65535, 'c') + "\xC3\xA9\xC3\xA9\n");
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut[0], QString(65535, QLatin1Char('c')));
    // What never got its LF is a line when the peer closes.
    b.Feed("tail");
    EXPECT_EQ(b.Flush(), QStringList{QStringLiteral("tail")});
    EXPECT_EQ(b.Flush(), QStringList());
}

TEST(DccProtocol, ActionForms)
{
    const struct {
        QString line;
        bool action;
        QString text;
    } cases[] = {
        {kCtcp + QStringLiteral("ACTION waves") + kCtcp, true, QStringLiteral(" waves")},
        {kCtcp + QStringLiteral("ACTION waves"), true, QStringLiteral(" waves")}, // closing ^A left out
        {kCtcp + QStringLiteral("ACTION"), true, QString()},                      // an empty action
        {kCtcp + QStringLiteral("ACTION") + kCtcp, true, QString()},
        {QStringLiteral("CTCP_MESSAGE ") + kCtcp + QStringLiteral("ACTION waves") + kCtcp, true, QStringLiteral(" waves")},
        {QStringLiteral("CTCP_MESSAGE hello"), false, QStringLiteral("CTCP_MESSAGE hello")},
        {kCtcp + QStringLiteral("action waves") + kCtcp, false, kCtcp + QStringLiteral("action waves") + kCtcp}, // case counts
        {QStringLiteral("ACTION waves"), false, QStringLiteral("ACTION waves")},
        {QStringLiteral("  spaced  "), false, QStringLiteral("  spaced  ")},
    };
    for (const auto &c : cases) {
        const DccChatLine l = ParseDccChatLine(c.line);
        EXPECT_EQ(l.action, c.action) << c.line.toStdString();
        EXPECT_EQ(l.text, c.text) << c.line.toStdString();
    }
}

TEST(DccProtocol, TypedLinesGetColourCodesAndOneLineFeed)
{
    EXPECT_EQ(EncodeDccChatLine(QString()), QByteArray());
    EXPECT_EQ(EncodeDccChatLine(QStringLiteral("\\%C04red\\%C done")), QByteArray("\x03" "04red\x03 done\n"));
    EXPECT_EQ(EncodeDccChatLine(QStringLiteral("caf\u00E9")), QByteArray("caf\xC3\xA9\n"));
    EXPECT_EQ(EncodeDccChatLine(QStringLiteral("two\nlines")), QByteArray("twolines\n"));
}

TEST(DccOfferRules, OfferedAddressNumbers)
{
    const struct {
        const char *text;
        std::optional<quint32> number;
    } cases[] = {
        {"2130706433", 0x7F000001u},
        {"3232235778", 0xC0A80102u},
        {"-1062731518", 0xC0A80102u}, // the signed reading of the same bits
        {"4294967295", 0xFFFFFFFFu},
        {"0", 0u},
        {"4294967296", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"::1", std::nullopt},
        {"fe80::1", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"12ab", std::nullopt},
        {"", std::nullopt},
        {"+5", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DccOfferNumber(QString::fromLatin1(c.text)), c.number) << c.text;
}

TEST(DccOfferRules, OnlyPublicTargetsAreTakenWithoutAsking)
{
    const struct {
        const char *address;
        qint32 port;
        bool allowed;
    } cases[] = {
        {"203.0.113.9", 5000, true},     {"8.8.4.4", 1024, true},        {"100.63.255.255", 5000, true},
        {"100.128.0.1", 5000, true},     {"172.15.0.1", 5000, true},     {"172.32.0.1", 5000, true},
        {"127.0.0.1", 5000, false},      {"127.8.9.1", 5000, false},     {"0.0.0.0", 5000, false},
        {"0.1.2.3", 5000, false},        {"224.0.0.1", 5000, false},     {"239.1.1.1", 5000, false},
        {"255.255.255.255", 5000, false}, {"10.0.0.1", 5000, false},     {"192.168.1.10", 5000, false},
        {"172.16.0.5", 5000, false},     {"172.31.255.255", 5000, false}, {"169.254.169.254", 5000, false},
        {"100.64.0.1", 5000, false},     {"100.127.255.255", 5000, false}, {"240.0.0.1", 5000, false},
        {"192.0.0.8", 5000, false},      {"198.18.0.1", 5000, false},    {"203.0.113.9", 1023, false},
        {"203.0.113.9", 22, false},      {"203.0.113.9", 0, false},      {"203.0.113.9", 65536, false},
    };
    for (const auto &c : cases) {
        const QHostAddress a(QString::fromLatin1(c.address));
        EXPECT_EQ(DccAutoTargetAllowed(a.toIPv4Address(), c.port), c.allowed) << c.address << ":" << c.port;
        // The same address written as IPv4-mapped IPv6 is judged alike.
        EXPECT_EQ(DccAutoAddressAllowed(IpAddress::Parse(QStringLiteral("::ffff:") + QString::fromLatin1(c.address)), c.port),
                  c.allowed)
            << "::ffff:" << c.address;
    }
    const struct {
        const char *address;
        bool allowed;
    } six[] = {
        {"2001:4860:4860::8888", true}, {"::1", false},      {"::", false},         {"fe80::1", false},
        {"fc00::1", false},             {"fd12:3456::1", false}, {"fec0::1", false}, {"ff02::1", false},
        {"64:ff9b::1", false},
    };
    for (const auto &c : six)
        EXPECT_EQ(DccAutoAddressAllowed(IpAddress::Parse(QString::fromLatin1(c.address)), 5000), c.allowed) << c.address;
}

TEST(DccOfferRules, VisibleNamesShowControlsAndStayShort)
{
    EXPECT_EQ(VisibleName(QStringLiteral("plain.txt")), QStringLiteral("plain.txt"));
    EXPECT_EQ(VisibleName(QStringLiteral("a\x1b[2Jb\x07")), QString::fromUtf8("a\u241b[2Jb\u2407"));
    EXPECT_EQ(VisibleName(QString::fromUtf8("evil\u202Etxt.exe")), QStringLiteral("evil<U+202E>txt.exe"));
    EXPECT_EQ(VisibleName(QStringLiteral("x\x7f")), QString::fromUtf8("x\u2421"));
    EXPECT_EQ(VisibleName(QString(300, QLatin1Char('n'))), QString(100, QLatin1Char('n')) + QStringLiteral("..."));
    // A character outside the BMP is one character, not two marks.
    EXPECT_EQ(VisibleName(QString::fromUtf8("\U0001F600")), QString::fromUtf8("\U0001F600"));
}

TEST(DccOfferRules, AutoAcceptItemsMatchNicksOrWholeMasks)
{
    const QString full = QStringLiteral("Ann!ann@host.example.net");
    const struct {
        const char *item;
        bool enabled;
        bool matches;
    } cases[] = {
        {"ann", true, true},                 // a nick, any case
        {"ann", false, false},               // disabled
        {"annie", true, false},
        {"*.example.net", true, true},       // a real wildcard over the whole mask
        {"*!*@host.example.net", true, true},
        {"ann!*@*", true, true},
        {"*!*@evil.example.org", true, false},
        {"ann*", true, true},
        {"host*", true, false},              // a host prefix no longer trusts any nick
        {"a?n!*", true, true},
        {"an*x", true, false},
        {"*", true, true},
    };
    for (const auto &c : cases) {
        clsServerSetting entry;
        entry.setAutoDCCListItem(0, QString::fromLatin1(c.item));
        entry.setAutoDCCListEnabled(0, c.enabled);
        EXPECT_EQ(DccAutoListAccepts(entry, QStringLiteral("Ann"), full), c.matches) << c.item;
    }
    clsServerSetting two;
    two.setAutoDCCListItem(0, QStringLiteral("ann"));
    two.setAutoDCCListEnabled(0, true);
    two.setAutoDCCListItem(1, QStringLiteral("*.net"));
    two.setAutoDCCListEnabled(1, true);
    int count = 0;
    bool byNick = true;
    EXPECT_TRUE(DccAutoListAccepts(two, QStringLiteral("Ann"), full, &count, &byNick));
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(byNick) << "the last match, a mask, decides";
    // The other way round the nick item matches last; a match by a mask
    // alone is no nick match.
    two.setAutoDCCListItem(0, QStringLiteral("*.net"));
    two.setAutoDCCListItem(1, QStringLiteral("ann"));
    EXPECT_TRUE(DccAutoListAccepts(two, QStringLiteral("Ann"), full, &count, &byNick));
    EXPECT_TRUE(byNick);
    EXPECT_TRUE(DccAutoListAccepts(two, QStringLiteral("Bob"), QStringLiteral("Bob!b@bob.example.net"), &count, &byNick));
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(byNick);
}

TEST(DccPorts, ThePortComesFromTheRangeAndSkipsPortsInUse)
{
    const auto none = [](qint32) { return false; };
    EXPECT_EQ(ChooseDccPort(1024, 5000, 0.0, none), 1024);
    EXPECT_EQ(ChooseDccPort(1024, 5000, 0.9999999, none), 4999);
    EXPECT_EQ(ChooseDccPort(2000, 2000, 0.5, none), 2000);
    // The drawn port is taken: the first free one of the range instead.
    EXPECT_EQ(ChooseDccPort(1024, 1030, 0.0, [](qint32 p) { return p <= 1026; }), 1027);
    EXPECT_EQ(ChooseDccPort(1024, 1026, 0.0, [](qint32) { return true; }), std::nullopt);
    EXPECT_EQ(ChooseDccPort(2000, 2000, 0.5, [](qint32) { return true; }), std::nullopt);
    EXPECT_EQ(ChooseDccPort(0, 0, 0.5, none), std::nullopt);
    EXPECT_EQ(ChooseDccPort(70000, 70000, 0.5, none), std::nullopt);
}

// After the system refused the chosen port: the rest of the range from its
// low end, without the chosen port, the ports of this program's listeners
// and ports that do not exist.
TEST(DccPorts, ThePortsAfterARefusedOneGoUpFromTheLowEnd)
{
    const auto all = [](std::function<std::optional<qint32>()> next) {
        QList<qint32> out;
        for (std::optional<qint32> p = next(); p; p = next())
            out << *p;
        // Once empty it stays so.
        EXPECT_EQ(next(), std::nullopt);
        return out;
    };
    const auto none = [](qint32) { return false; };
    const struct {
        qint32 chosen, lo, hi;
        std::function<bool(qint32)> inUse;
        QList<qint32> ports;
    } cases[] = {
        {1026, 1024, 1028, none, {1024, 1025, 1027, 1028}},
        {1024, 1024, 1026, [](qint32 p) { return p == 1025; }, {1026}},
        {2000, 2000, 2000, none, {}},
        {5, 5, 1, none, {}},
        {65534, 65533, 70000, none, {65533, 65535}},
        {1, -3, 2, none, {2}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(all(DccPortsAfter(c.chosen, c.lo, c.hi, c.inUse)), c.ports) << c.chosen << " in " << c.lo << ".." << c.hi;

    // A port is judged as it is reached: one an offer took meanwhile is
    // passed over.
    QSet<qint32> taken;
    auto next = DccPortsAfter(10, 10, 13, [&](qint32 p) { return taken.contains(p); });
    EXPECT_EQ(next(), 11);
    taken.insert(12);
    EXPECT_EQ(next(), 13);
}

TEST(DccProtocol, ChatTextKeepsFormattingCodesAndShowsOtherControls)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"plain", "plain"},
        {"\x02" "bold\x02 \x03" "04,01col\x03 \x0F\x16\x1D\x1F\x1E\x11", "\x02" "bold\x02 \x03" "04,01col\x03 \x0F\x16\x1D\x1F\x1E\x11"},
        {"esc\x1b[2J", "esc\u241b[2J"},
        {"tab\there\x7f", "tab\u2409here\u2421"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CleanDccChatText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    const QString nul = QString::fromUtf8("a\0b", 3);
    EXPECT_EQ(CleanDccChatText(nul), QString::fromUtf8("a\u2400b"));
}
