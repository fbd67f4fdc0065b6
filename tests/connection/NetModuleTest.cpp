// The connection's stream comes from the network module, loaded at the first
// connect: a connection that never connected has none, and without the
// module a connect says why and stops, as often as it is tried, until the
// module is found again.
#include <gtest/gtest.h>

#include "connection/ServerObjectSupport.h"
#include "net/ServerStreamModule.h"
#include "support/RefusingPort.h"
#include "support/ScriptedPeer.h"

namespace {

// The usual places again, whatever the test did.
struct UsualModulePlaces {
    ~UsualModulePlaces() { SetNetModuleCandidates({}); }
};

TEST(NetModule, AConnectionThatNeverConnectedHasNoStreamAndAnswersEveryQuestion)
{
    ServerTestFolder folder;
    clsServer s;
    ServerRecorder rec(s);
    EXPECT_EQ(s.Stream(), nullptr);
    EXPECT_FALSE(s.SocketIsConnected());
    EXPECT_TRUE(s.SocketLocalAddress().isNull());
    EXPECT_EQ(s.serverLocalPort(), 0);
    EXPECT_EQ(s.serverPeerPort(), 0);
    EXPECT_FALSE(s.IsSecure());
    EXPECT_FALSE(s.HasClientCertificate());
    s.SendRaw(QStringLiteral("PING :nobody"));
    EXPECT_TRUE(s.CloseFinally(QStringLiteral("QUIT :bye"), 100));
    s.SetConnectedState(false);
    EXPECT_EQ(s.Stream(), nullptr);
    EXPECT_EQ(rec.closed, 0);
}

TEST(NetModule, WithoutTheModuleAConnectSaysWhyStopsAndALaterOneGoesThrough)
{
    ServerTestFolder folder;
    folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("1"));
    folder.write(QStringLiteral("lib/velmora5-net.so"), "not a library");
    UsualModulePlaces usual;
    struct Case {
        const char *name;
        QString place;
        QString reason;
    };
    const Case cases[] = {
        {"no module", folder.file(QStringLiteral("none/velmora5-net.so")), QStringLiteral("velmora5-net.so not found")},
        {"no library", folder.file(QStringLiteral("lib/velmora5-net.so")), folder.file(QStringLiteral("lib/velmora5-net.so"))},
    };
    clsServer s;
    ServerRecorder rec(s);
    RefusingPort never;
    ASSERT_NE(never.port(), 0);
    fillServer(s, QStringLiteral("127.0.0.1"), never.port());
    for (const Case &c : cases) {
        SetNetModuleCandidates({c.place});
        for (int attempt = 1; attempt <= 2; ++attempt) {
            rec.console.clear();
            s.SetConnectedState(true);
            EXPECT_EQ(s.ConnectedState(), 0) << c.name;
            EXPECT_EQ(s.Stream(), nullptr) << c.name;
            const QStringList said = rec.console.filter(QStringLiteral("* Connecting is not available: "));
            ASSERT_EQ(said.size(), 1) << c.name << ": " << rec.console.join(QStringLiteral(" | ")).toStdString();
            EXPECT_TRUE(said.first().contains(c.reason)) << said.first().toStdString();
        }
    }
    // Nothing to retry until the module is back: no reconnect was started.
    spinEventLoop(100);
    EXPECT_EQ(s.ReconnectCount(), 0);
    EXPECT_EQ(s.ConnectedState(), 0);

    SetNetModuleCandidates({});
    ScriptedPeer peer;
    ASSERT_TRUE(connectToPeer(s, peer));
    ASSERT_NE(s.Stream(), nullptr);
    EXPECT_TRUE(s.SocketIsConnected());
}

} // namespace
