// The stored strict transport security policies: what an "sts" value says,
// and how a policy is kept, found, run out and taken back.
#include <gtest/gtest.h>
#include <limits>

#include "connection/stores/StsPolicies.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "support/TempProgramFolder.h"

namespace {

TEST(StsPolicies, ValuesAndTheirFaults)
{
    struct Case {
        const char *value;
        bool usable;
        int port;          // 0: none
        qint64 duration;   // -1: none
    };
    const Case cases[] = {
        {"port=6697", true, 6697, -1},
        {"duration=300", true, 0, 300},
        {"duration=0", true, 0, 0},
        {"port=6697,duration=300,preload", true, 6697, 300},
        {"preload,duration=86400", true, 0, 86400},
        {"", true, 0, -1},
        {"unknown=x,port=1", true, 1, -1},
        {"port=0", false, 0, -1},
        {"port=65536", false, 0, -1},
        {"port=abc", false, 0, -1},
        {"port=", false, 0, -1},
        {"duration=-5", false, 0, -1},
        {"duration=1.5", false, 0, -1},
        // Longer than anything kept: cut, so no expiry overflows.
        {"duration=9223372036854775807", true, 0, StsPolicies::MaxDuration},
        {"duration=99999999999999999999999999", true, 0, StsPolicies::MaxDuration},
        {"duration=+5", false, 0, -1},
    };
    for (const Case &c : cases) {
        const auto v = StsPolicies::Parse(QString::fromLatin1(c.value));
        ASSERT_EQ(v.has_value(), c.usable) << c.value;
        if (!v)
            continue;
        EXPECT_EQ(v->port.value_or(0), c.port) << c.value;
        EXPECT_EQ(v->duration.value_or(-1), c.duration) << c.value;
    }
}

TEST(StsPolicies, KeptPerHostUntilTheyRunOutOrAreTakenBack)
{
    TempProgramFolder folder;
    program().MainIniPath = folder.file(QStringLiteral("velmora.ini"));
    const qint64 now = 1700000000;
    StsPolicies::Store(QStringLiteral("IRC.Example.NET"), 6697, 300, now);
    // Host names compare without letter case.
    auto p = StsPolicies::Find(QStringLiteral("irc.example.net"), now + 299);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->port, 6697);
    EXPECT_EQ(p->expiresAt, now + 300);
    EXPECT_FALSE(StsPolicies::Find(QStringLiteral("other.example.net"), now));
    // Run out: gone from the file as well.
    EXPECT_FALSE(StsPolicies::Find(QStringLiteral("irc.example.net"), now + 300));
    EXPECT_TRUE(ReadINI(program().MainIniPath, QStringLiteral("STS Policies"), QStringLiteral("irc.example.net"))
                    .isEmpty());
    // A duration of 0 takes a policy back.
    StsPolicies::Store(QStringLiteral("irc.example.net"), 6697, 300, now);
    StsPolicies::Store(QStringLiteral("irc.example.net"), 6697, 0, now);
    EXPECT_FALSE(StsPolicies::Find(QStringLiteral("irc.example.net"), now));
    // Text that no host looks like never becomes a key or a section.
    for (const char *host : {"[x]", "a=b", "a;b", "a b", "", "\xc3\xa9.example"}) {
        StsPolicies::Store(QString::fromUtf8(host), 6697, 300, now);
        EXPECT_FALSE(StsPolicies::Find(QString::fromUtf8(host), now)) << host;
    }
    // A value that is no policy counts as none and goes.
    WriteINI(program().MainIniPath, QStringLiteral("STS Policies"), QStringLiteral("bad.example"),
             QStringLiteral("x,y"));
    EXPECT_FALSE(StsPolicies::Find(QStringLiteral("bad.example"), now));
    EXPECT_TRUE(ReadINI(program().MainIniPath, QStringLiteral("STS Policies"), QStringLiteral("bad.example")).isEmpty());
}

// What a hostile server's offers cost on disk: the file is written only when
// the policy changes, the count of policies is bounded (the one that runs out
// first goes), and a huge duration stores a sane expiry.
TEST(StsPolicies, StoreIsBoundedAndWritesOnlyChanges)
{
    TempProgramFolder folder;
    program().MainIniPath = folder.file(QStringLiteral("velmora.ini"));
    const qint64 now = 1700000000;
    int writes = 0;
    for (int i = 0; i < 20000; ++i)
        writes += StsPolicies::Store(QStringLiteral("irc.example.net"), 6697, 300, now + i) ? 1 : 0;
    EXPECT_EQ(writes, 1);
    // A changed duration or port is a change; the close's reschedule moves the expiry.
    EXPECT_TRUE(StsPolicies::Store(QStringLiteral("irc.example.net"), 6697, 301, now));
    EXPECT_TRUE(StsPolicies::Store(QStringLiteral("irc.example.net"), 6698, 301, now));
    EXPECT_TRUE(StsPolicies::Store(QStringLiteral("irc.example.net"), 6698, 301, now + 50, true));
    EXPECT_EQ(StsPolicies::Find(QStringLiteral("irc.example.net"), now)->expiresAt, now + 50 + 301);
    EXPECT_FALSE(StsPolicies::Store(QStringLiteral("never.example"), 6697, 0, now));

    StsPolicies::Store(QStringLiteral("far.example"), 6697, std::numeric_limits<qint64>::max(), now);
    const auto far = StsPolicies::Find(QStringLiteral("far.example"), now);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->expiresAt, now + StsPolicies::MaxDuration);

    // Past the bound, each new host pushes out the policy that runs out first.
    for (int i = 0; i < StsPolicies::MaxPolicies + 40; ++i)
        StsPolicies::Store(QStringLiteral("h%1.example").arg(i), 6697, 1000 + i, now);
    EXPECT_EQ(StsPolicies::Count(), StsPolicies::MaxPolicies);
    EXPECT_TRUE(StsPolicies::Find(QStringLiteral("far.example"), now));
    EXPECT_FALSE(StsPolicies::Find(QStringLiteral("h0.example"), now));
    EXPECT_TRUE(StsPolicies::Find(QStringLiteral("h%1.example").arg(StsPolicies::MaxPolicies + 39), now));
}

} // namespace
