// The queue of own lines waiting for their echo, keyed so that a change of
// the server's case mapping (a late 005) neither loses a waiting line nor
// lets one target have two queues (and twice the bound).
#include <gtest/gtest.h>

#include "ServerObjectSupport.h"
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/OwnEchoes.h"
#include "core/SlicedWork.h"
#include "support/FakeServerStream.h"

namespace {

struct EchoQueue : ::testing::Test {
    ServerTestFolder folder;
    clsServer server;
    ServerRecorder rec{server};
    FakeServerStream *stream = nullptr;

    void SetUp() override
    {
        FakeServerStream::nextRoad = {};
        FakeServerStream::Install();
        fillServer(server, QStringLiteral("irc.example"), 6667, QStringLiteral("me"));
        server.SetConnectedState(true);
        stream = FakeServerStream::last;
        ASSERT_TRUE(stream && stream->events());
        stream->connected();
        server.Caps().NoteRequest(u"echo-message");
        deliver(":srv CAP me ACK :echo-message\r\n:srv 001 me :hi\r\n:srv 376 me :end\r\n");
        ASSERT_TRUE(server.Caps().IsEnabled(u"echo-message"));
    }
    void TearDown() override
    {
        server.SetConnectedState(false);
        FakeServerStream::Uninstall();
    }
    void deliver(const QByteArray &bytes)
    {
        stream->receive(bytes);
        server.ReceiveWork().RunAll();
    }
    void mapping(const char *name) { deliver(":srv 005 me CASEMAPPING=" + QByteArray(name) + " :are supported\r\n"); }
};

} // namespace

TEST_F(EchoQueue, AnEchoAfterACaseMappingChangeFindsItsLine)
{
    mapping("rfc1459");
    server.SendRaw(QStringLiteral("PRIVMSG [a] :hello"));
    ASSERT_EQ(server.Echoes().Waiting(), 1);
    mapping("ascii");
    // Taken as the echo of the waiting line (one nobody waits for leaves it
    // waiting, to be given up on later).
    deliver(":me!u@h PRIVMSG [A] :hello\r\n");
    EXPECT_EQ(server.Echoes().Waiting(), 0);
    server.SetConnectedState(false);
    EXPECT_TRUE(rec.console.filter(QStringLiteral("Not confirmed")).isEmpty()) << rec.console.join(u'\n').toStdString();
}

TEST_F(EchoQueue, TargetsThatBecomeOneShareOneQueueAndItsBound)
{
    mapping("ascii");
    for (int i = 0; i < OwnEchoes::MaxPerTarget; ++i) {
        server.SendRaw(QStringLiteral("PRIVMSG {a} :curly %1").arg(i));
        server.SendRaw(QStringLiteral("PRIVMSG [a] :square %1").arg(i));
    }
    ASSERT_EQ(server.Echoes().Waiting(), 2 * OwnEchoes::MaxPerTarget);
    // Under rfc1459 "{a}" and "[a]" are one target: its newest lines wait,
    // and each line given up on is said once.
    mapping("rfc1459");
    server.SendRaw(QStringLiteral("PRIVMSG x :nudge"));
    EXPECT_EQ(server.Echoes().Waiting(), OwnEchoes::MaxPerTarget + 1);
    const QStringList given = rec.console.filter(QStringLiteral("(the server sent no echo)"));
    EXPECT_EQ(given.size(), OwnEchoes::MaxPerTarget);
    EXPECT_TRUE(given.first().contains(QStringLiteral("curly 0"))) << given.first().toStdString();
    // The oldest of the newest: the two targets' lines were sent in turns.
    deliver(":me!u@h PRIVMSG {A} :curly 32\r\n");
    EXPECT_EQ(server.Echoes().Waiting(), OwnEchoes::MaxPerTarget);
}

TEST_F(EchoQueue, PastTheTotalBoundTheOldestOfAllGoes)
{
    for (int i = 0; i < OwnEchoes::MaxTotal; ++i)
        server.SendRaw(QStringLiteral("PRIVMSG t%1 :line %1").arg(i));
    ASSERT_EQ(server.Echoes().Waiting(), OwnEchoes::MaxTotal);
    server.SendRaw(QStringLiteral("PRIVMSG t0 :one more"));
    server.SendRaw(QStringLiteral("PRIVMSG new :and another"));
    EXPECT_EQ(server.Echoes().Waiting(), OwnEchoes::MaxTotal);
    EXPECT_EQ(rec.console.filter(QStringLiteral("(the server sent no echo)")),
              (QStringList{"* Not confirmed as delivered to t0: line 0 (the server sent no echo)",
                           "* Not confirmed as delivered to t1: line 1 (the server sent no echo)"}));
}
