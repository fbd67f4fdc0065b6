// The buddy list followed with MONITOR: against InspIRCd with m_monitor (a
// second user comes and goes, the server's limit leaves the rest to ISON)
// and against a scripted hostile server (replies for nicks never asked, a
// full list, floods). The client is the real handler the connection
// registry makes, with the entry's buddy list and a recording console.
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "CapClient.h"
#include "mainwindow/BuddyPoll.h"
#include "support/InspircdFixture.h"
#include "support/RawIrcClient.h"

namespace {

// The real handler with a buddy list of these nicks, all enabled.
class BuddyClient : public CapClient {
public:
    explicit BuddyClient(const QStringList &buddies)
    {
        entry->setEnableBuddyList(true);
        for (int i = 0; i < buddies.size(); ++i) {
            entry->setBuddyListNick(i, buddies[i]);
            entry->setBuddyListEnabled(i, true);
        }
    }
    QStringList events(const QString &part) const { return scripts->events.filter(part); }
};

// A hostile server of the test's own: whatever the test sends, and every
// line the client wrote.
class HostileServer {
public:
    HostileServer()
    {
        listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            socket = listener.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this] { received += socket->readAll(); });
        });
    }
    quint16 port() const { return listener.serverPort(); }
    void send(const QByteArray &lines) { socket->write(lines); }
    bool waitLine(const QByteArray &line, int ms = 8000)
    {
        return waitFor([&] { return received.contains(line + "\r\n"); }, ms);
    }
    QList<QByteArray> lines(const QByteArray &start) const
    {
        QList<QByteArray> out;
        for (const QByteArray &l : received.split('\n'))
            if (l.startsWith(start))
                out << l.trimmed();
        return out;
    }
    QTcpServer listener;
    QTcpSocket *socket = nullptr;
    QByteArray received;
};

} // namespace

TEST(MonitorBuddiesHostile, OnlyTheAskedNicksMoveTheBuddyList)
{
    HostileServer srv;
    BuddyClient c({"alice", "bob", "carol", "dave"});
    c.connect(QStringLiteral("127.0.0.1"), srv.port(), QStringLiteral("velbud"));
    ASSERT_TRUE(waitFor([&] { return srv.received.contains("USER "); }, 8000));

    // A reply before anything was asked moves nothing and is shown as it
    // was before MONITOR existed.
    srv.send(":srv 001 velbud :hi\r\n:srv 730 velbud :alice!a@h\r\n");
    ASSERT_TRUE(waitFor([&] { return !c.said(QStringLiteral("730")).isEmpty(); }, 8000)) << c.dump().toStdString();
    EXPECT_TRUE(c.events(QStringLiteral("BUDDYLIST")).isEmpty());

    srv.send(":srv 005 velbud MONITOR=2 :are supported\r\n:srv 376 velbud :End of MOTD\r\n");
    ASSERT_TRUE(srv.waitLine("MONITOR + alice,bob")) << srv.received.constData();
    ASSERT_TRUE(c.registered());
    EXPECT_EQ(srv.lines("MONITOR").size(), 1);
    // The rest stays on the poll.
    EXPECT_EQ(BuddyPollLines(*c.server, *c.entry), QStringList{"ISON carol dave"});

    // Online at once; a nick never asked for goes nowhere.
    srv.send(":srv 730 velbud :Alice!a@h,mallory!m@h\r\n");
    ASSERT_TRUE(waitFor([&] { return !c.said(QStringLiteral("* Buddy now Online - Alice")).isEmpty(); }, 8000));
    EXPECT_EQ(c.events(QStringLiteral("BUDDYLIST")), QStringList{"BUDDYLIST(alice|ONLINE|1)"});
    EXPECT_TRUE(c.entry->BuddyListIsOnline(0));

    // The ISON reply speaks only for the polled buddies: alice stays online.
    srv.send(":srv 303 velbud :carol\r\n");
    ASSERT_TRUE(waitFor([&] { return c.entry->BuddyListIsOnline(2); }, 8000));
    EXPECT_TRUE(c.entry->BuddyListIsOnline(0));
    EXPECT_TRUE(c.said(QStringLiteral("Offline")).isEmpty()) << c.dump().toStdString();

    // Floods of replies for nicks never asked for: no event, the list
    // stays as asked. A PING behind them shows they were all read.
    QByteArray flood;
    for (int i = 0; i < 2000; ++i)
        flood += ":srv " + QByteArray(i % 2 ? "730" : "731") + " velbud :x" + QByteArray::number(i) + "!u@h\r\n";
    QByteArray wide = ":srv 730 velbud :";
    for (int i = 0; i < 700; ++i)
        wide += "y" + QByteArray::number(i) + ",";
    flood += wide + "\r\n:srv 734 velbud 2 zed,zod :Monitor list is full.\r\nPING :afterflood\r\n";
    const QStringList before = c.scripts->events;
    srv.send(flood);
    ASSERT_TRUE(srv.waitLine("PONG :afterflood", 20000));
    EXPECT_EQ(c.scripts->events, before);
    EXPECT_EQ(c.server->Monitor().Count(), 2);

    srv.send(":srv 731 velbud :alice\r\n");
    ASSERT_TRUE(waitFor([&] { return !c.said(QStringLiteral("* Buddy went Offline - alice")).isEmpty(); }, 8000));
    EXPECT_FALSE(c.entry->BuddyListIsOnline(0));
    EXPECT_EQ(c.events(QStringLiteral("OFFLINE")), QStringList{"BUDDYLIST(alice|OFFLINE|1)"});

    // The list is full after all: bob goes back to the poll, and no other
    // buddy is offered while the list stays as it is.
    srv.send(":srv 734 velbud 2 bob :Monitor list is full.\r\n");
    ASSERT_TRUE(waitFor([&] { return !c.server->Monitor().IsMonitored(u"bob", CaseMapping::Rfc1459); }, 8000));
    EXPECT_EQ(BuddyPollLines(*c.server, *c.entry), QStringList{"ISON bob carol dave"});
    EXPECT_EQ(BuddyPollLines(*c.server, *c.entry), QStringList{"ISON bob carol dave"});

    // A buddy switched off while connected leaves the server's list; the
    // room it makes is offered to the buddies on the poll.
    c.entry->setBuddyListEnabled(0, false);
    EXPECT_EQ(BuddyPollLines(*c.server, *c.entry), QStringList{"ISON dave"});
    ASSERT_TRUE(srv.waitLine("MONITOR + bob,carol")) << srv.received.constData();
    EXPECT_EQ(srv.lines("MONITOR"), (QList<QByteArray>{"MONITOR + alice,bob", "MONITOR - alice",
                                                        "MONITOR + bob,carol"}));
}

TEST(MonitorBuddiesInspircd, BuddiesComeAndGoWithoutAPoll)
{
    InspircdFixture ircd;
    ircd.addConfig(QStringLiteral("<module name=\"monitor\">\n<monitor maxentries=\"3\">"));
    ASSERT_TRUE(ircd.start());

    BuddyClient c({"budone", "budtwo", "budthree", "budfour", "budfive"});
    c.connect(ircd.host(), ircd.port(), QStringLiteral("velbud"));
    ASSERT_TRUE(c.registered()) << c.dump().toStdString();
    ASSERT_TRUE(waitFor([&] { return c.server->Monitor().Count() == 3; }, 8000));
    EXPECT_EQ(c.server->Monitor().Limit(), 3);
    // The server answers the MONITOR line with every buddy offline: nothing
    // was announced online, so nothing is announced.
    spinEventLoop(200);
    EXPECT_TRUE(c.events(QStringLiteral("BUDDYLIST")).isEmpty()) << c.dump().toStdString();
    EXPECT_EQ(BuddyPollLines(*c.server, *c.entry), QStringList{"ISON budfour budfive"});

    // No poll runs in this test: the server tells.
    {
        RawIrcClient two;
        ASSERT_TRUE(two.registers(ircd.host(), ircd.port(), "BudTwo"));
        ASSERT_TRUE(waitFor([&] { return !c.said(QStringLiteral("* Buddy now Online - BudTwo")).isEmpty(); }, 8000))
            << c.dump().toStdString();
        EXPECT_TRUE(c.entry->BuddyListIsOnline(1));
        EXPECT_EQ(c.events(QStringLiteral("BUDDYLIST")), QStringList{"BUDDYLIST(budtwo|ONLINE|1)"});
        two.send("QUIT :bye");
        ASSERT_TRUE(waitFor([&] { return !c.said(QStringLiteral("* Buddy went Offline - budtwo")).isEmpty(); }, 8000))
            << c.dump().toStdString();
    }
    EXPECT_FALSE(c.entry->BuddyListIsOnline(1));

    // A buddy past the limit is still found by the poll.
    RawIrcClient five;
    ASSERT_TRUE(five.registers(ircd.host(), ircd.port(), "budfive"));
    PollBuddyLists();
    ASSERT_TRUE(waitFor([&] { return !c.said(QStringLiteral("* Buddy now Online - budfive")).isEmpty(); }, 8000))
        << c.dump().toStdString();

    // Removing a watched buddy makes room for one the poll had.
    c.entry->setBuddyListEnabled(0, false);
    PollBuddyLists();
    ASSERT_TRUE(waitFor([&] { return c.server->Monitor().IsMonitored(u"budfour", CaseMapping::Rfc1459); }, 8000));
    EXPECT_FALSE(c.server->Monitor().IsMonitored(u"budone", CaseMapping::Rfc1459));
    EXPECT_EQ(BuddyPollLines(*c.server, *c.entry), QStringList{"ISON budfive"});
}
