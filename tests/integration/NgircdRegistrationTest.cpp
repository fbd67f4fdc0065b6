// Brings up a real ngircd through the fixture and registers with a raw
// socket: the fixture's configuration must give a server that completes
// NICK/USER registration on loopback.
#include <QFile>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "support/IrcServerFixture.h"
#include "support/RawIrcClient.h"
#include "support/WaitFor.h"

// Registers with a real ngircd over raw loopback sockets and checks both the replies and the
// server's lifecycle. Tests that connect follow one path: configure the fixture, start it, open a
// socket, write the registration lines in one go, then wait for a numeric reply before looking at
// the collected lines. Settings are made before start(), and each test builds its own fixture, so
// no server is shared between them. The last two tests cover a start that must fail and a restart
// under a connected client.
TEST(NgircdRegistration, NickUserReachesWelcomeAndEndOfMotd)
{
    struct Case {
        const char *name;
        QString motd;
        const char *motdEnd; // 376 with a MOTD, 422 without
    };
    const Case cases[] = {
        {"no motd", QString(), "422"},
        {"with motd", QStringLiteral("Welcome to the test network\n"), "376"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so the second run's MOTD goes to a fresh server.
        IrcServerFixture server;
        server.setServerName(QStringLiteral("irc.reg.test"));
        server.setMotd(c.motd);
        ASSERT_TRUE(server.start());

        RawIrcClient s;
        s.socket().connectToHost(server.host(), server.port());
        // connectToHost() only begins connecting, so the state has to be waited for before the
        // registration is written.
        ASSERT_TRUE(waitFor([&] { return s.socket().state() == QAbstractSocket::ConnectedState; }, 5000));
        s.socket().write("NICK velmora\r\nUSER vm 0 * :Velmora Tester\r\n");

        // The end-of-MOTD numeric comes after the welcome, so once it is here the searches below
        // need no waits of their own.
        ASSERT_TRUE(s.waitForCommand({c.motdEnd}, 10000)) << s.dump().toStdString() << "\n" << server.log().toStdString();
        const int welcome = s.findCommand({"001"});
        ASSERT_GE(welcome, 0) << s.dump().toStdString();
        EXPECT_LT(welcome, s.findCommand({c.motdEnd}));
        // A welcome such as ":irc.reg.test 001 velmora :Welcome" splits into the prefix at 0, the
        // numeric at 1 and the nick at 2.
        const QList<QByteArray> w = s.lines()[welcome].split(' ');
        EXPECT_EQ(w[0], ":irc.reg.test");
        EXPECT_EQ(w[2], "velmora");
        if (!c.motd.isEmpty()) {
            ASSERT_GE(s.findCommand({"372"}), 0);
            EXPECT_TRUE(s.lines()[s.findCommand({"372"})].contains("Welcome to the test network"));
        }
        server.stop();
        EXPECT_FALSE(server.isRunning());
    }
}

TEST(NgircdRegistration, ServerPasswordIsEnforced)
{
    IrcServerFixture server;
    server.setPassword(QStringLiteral("s3cret"));
    ASSERT_TRUE(server.start());

    RawIrcClient wrong;
    wrong.socket().connectToHost(server.host(), server.port());
    ASSERT_TRUE(waitFor([&] { return wrong.socket().state() == QAbstractSocket::ConnectedState; }, 5000));
    wrong.socket().write("PASS nope\r\nNICK bad\r\nUSER b 0 * :b\r\n");
    ASSERT_TRUE(wrong.waitForCommand({"464", "ERROR"}, 10000)) << wrong.dump().toStdString();
    // A missing 001 proves something only after the wait above: before the server has answered, it
    // would be missing for a correct password too.
    EXPECT_LT(wrong.findCommand({"001"}), 0);

    RawIrcClient right;
    right.socket().connectToHost(server.host(), server.port());
    ASSERT_TRUE(waitFor([&] { return right.socket().state() == QAbstractSocket::ConnectedState; }, 5000));
    // PASS has to come before NICK and USER, because the server checks it when those two complete
    // the registration.
    right.socket().write("PASS s3cret\r\nNICK good\r\nUSER g 0 * :g\r\n");
    ASSERT_TRUE(right.waitForCommand({"001"}, 10000)) << right.dump().toStdString();
}

TEST(NgircdRegistration, ExtraConfigLinesReachTheServer)
{
    IrcServerFixture server;
    server.addConfigLines(QStringLiteral("Limits"), {QStringLiteral("MaxNickLength = 12")});
    ASSERT_TRUE(server.start());
    // The file shows that the fixture wrote the line; the 005 check further down shows that ngircd
    // acted on it.
    QFile conf(server.configFile());
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(conf.readAll().contains("MaxNickLength = 12"));

    RawIrcClient s;
    s.socket().connectToHost(server.host(), server.port());
    ASSERT_TRUE(waitFor([&] { return s.socket().state() == QAbstractSocket::ConnectedState; }, 5000));
    s.socket().write("NICK n\r\nUSER n 0 * :n\r\n");
    ASSERT_TRUE(s.waitForCommand({"005"}, 10000)) << s.dump().toStdString();
    bool found = false;
    // value(1) gives an empty array for a line with a single word, where an index would run out of
    // range. The spaces around the token keep NICKLEN=120 from matching.
    for (const QByteArray &l : s.lines())
        found = found || (l.split(' ').value(1) == "005" && l.contains(" NICKLEN=12 "));
    EXPECT_TRUE(found) << s.dump().toStdString();
}

TEST(NgircdRegistration, MissingBinaryFailsWithAClearMessage)
{
    qputenv("VELMORA_NGIRCD", "/nonexistent/ngircd");
    IrcServerFixture server;
    const ::testing::AssertionResult r = server.start();
    // The environment belongs to the whole process, so the variable goes before the checks and
    // later tests don't inherit the bad path.
    qunsetenv("VELMORA_NGIRCD");
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("ngircd not found"), std::string::npos) << r.message();
}

TEST(NgircdRegistration, RestartDropsClientsAndComesBackOnTheSamePort)
{
    IrcServerFixture server;
    ASSERT_TRUE(server.start());
    const quint16 port = server.port();
    RawIrcClient first;
    first.socket().connectToHost(server.host(), port);
    ASSERT_TRUE(waitFor([&] { return first.socket().state() == QAbstractSocket::ConnectedState; }, 5000));
    first.socket().write("NICK one\r\nUSER o 0 * :o\r\n");
    ASSERT_TRUE(first.waitForCommand({"001"}, 10000));

    ASSERT_TRUE(server.restart());
    EXPECT_EQ(server.port(), port);
    // The old client must see its connection drop, which shows that the server process really went
    // away.
    EXPECT_TRUE(waitFor([&] { return first.socket().state() == QAbstractSocket::UnconnectedState; }, 5000));

    RawIrcClient second;
    second.socket().connectToHost(server.host(), port);
    ASSERT_TRUE(waitFor([&] { return second.socket().state() == QAbstractSocket::ConnectedState; }, 5000));
    // The same nick is free again because the restarted server knows nothing of the first session.
    second.socket().write("NICK one\r\nUSER o 0 * :o\r\n");
    EXPECT_TRUE(second.waitForCommand({"001"}, 10000)) << second.dump().toStdString();
}
