// What one connect attempt puts on the wire and what it tells the user, in a
// network namespace of the test's own: there nothing else opens connections,
// so the kernel's TCP counters count this connection's SYNs exactly, and the
// namespace has the routes a refused, unreachable or silent address needs.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "connection/ServerObjectSupport.h"
#include "support/CaseAgain.h"
#include "support/RefusingPort.h"

namespace {

constexpr char InNamespace[] = "VELMORA_CONNECT_NAMESPACE";

// The namespace's TCP counters (/proc/net/snmp, "Tcp:" lines).
QHash<QByteArray, qint64> tcpCounters()
{
    QFile file(QStringLiteral("/proc/net/snmp"));
    QHash<QByteArray, qint64> counters;
    if (!file.open(QIODevice::ReadOnly))
        return counters;
    QList<QByteArray> names;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.startsWith("Tcp:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        for (qsizetype i = 0; i < fields.size() && i < names.size(); ++i)
            counters.insert(names[i], fields[i].toLongLong());
    }
    return counters;
}

struct AttemptCase {
    const char *name;
    QString host;
    bool tls = false;
    // The error line; empty where the attempt may end as a close instead.
    QString error;
    qint64 syns = 1;
};

void expectOneAttempt(const AttemptCase &c, quint16 port)
{
    SCOPED_TRACE(c.name);
    ServerTestFolder folder;
    clsServer server;
    ServerRecorder rec(server);
    fillServer(server, c.host, port);
    server.setSSLConnection(c.tls);
    const QHash<QByteArray, qint64> before = tcpCounters();
    ASSERT_TRUE(before.contains("ActiveOpens")) << "no TCP counters in /proc/net/snmp";
    server.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return rec.closed > 0 || !rec.errors.isEmpty(); }, 30000))
        << rec.allMessages().toStdString();
    // A second SYN of the same attempt came about 2 ms after the first.
    spinEventLoop(300);
    const QHash<QByteArray, qint64> after = tcpCounters();
    EXPECT_EQ(after.value("ActiveOpens") - before.value("ActiveOpens"), c.syns);
    if (!c.error.isEmpty()) {
        EXPECT_EQ(rec.errors, QStringList{c.error});
    } else {
        // Seen connected first, the reset is the peer's close.
        EXPECT_LE(rec.errors.size(), 1);
        if (!rec.errors.isEmpty()) {
            EXPECT_EQ(rec.errors.first(), QStringLiteral("10054 : Connection reset by peer"));
        }
    }
    EXPECT_EQ(rec.closed, 1);
    EXPECT_EQ(server.ConnectedState(), 0);
    EXPECT_TRUE(streamIdle(server));
}

} // namespace

// Outside the namespace this case starts the test program again inside one
// (unshare -rn: no privilege needed) and passes when that run passed.
TEST(ConnectAttempt, EachFailureIsOneAttemptWithOneSynAndItsErrorNumber)
{
    if (qEnvironmentVariableIsEmpty(InNamespace)) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(InNamespace), QStringLiteral("1"));
        // 192.0.2.0/24 has no route to it; 198.51.100.0/24 goes to the
        // loopback device, which drops what is not its own; a SYN is sent
        // again once, so a silent address times out within seconds.
        const QString setup = QStringLiteral("ip link set lo up && ip route add unreachable 192.0.2.0/24 && "
                                             "ip route add 198.51.100.0/24 dev lo && "
                                             "echo 1 > /proc/sys/net/ipv4/tcp_syn_retries && exec \"$0\" \"$@\"");
        EXPECT_TRUE(RunThisCaseAgain(env, {QStringLiteral("unshare"), QStringLiteral("-rn"), QStringLiteral("sh"),
                                           QStringLiteral("-c"), setup},
                                     240000));
        return;
    }

    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    for (const bool tls : {false, true})
        expectOneAttempt({tls ? "refused, TLS entry" : "refused", QStringLiteral("127.0.0.1"), tls,
                          QStringLiteral("10061 : Connection refused")},
                         refusing.port());
    expectOneAttempt({"host unreachable", QStringLiteral("192.0.2.1"), false, QStringLiteral("10065 : Host unreachable"), 0},
                     6667);
    expectOneAttempt(
        {"network unreachable", QStringLiteral("203.0.113.1"), false, QStringLiteral("10051 : Network unreachable"), 0},
        6667);
    expectOneAttempt({"timed out", QStringLiteral("198.51.100.2"), false, QStringLiteral("10060 : Connection timed out")},
                     6667);

    // A server that resets as soon as it accepted: the reset may come before
    // or after the connect is seen through; either way it ends the attempt.
    ScriptedPeer resetting;
    resetting.reset();
    ASSERT_TRUE(resetting.listen());
    expectOneAttempt({"reset", resetting.host(), false, QString()}, resetting.port());
    EXPECT_EQ(resetting.connectionCount(), 1);
}
