// What real servers will not send, over a real socket: a registration whose
// bytes arrive cut at odd places with every kind of line end, odd 004 / 005
// forms, and 3 MB without a line end in the middle.
#include <gtest/gtest.h>

#include "connection/ParseTestSupport.h"
#include "connection/ServerObjectSupport.h"
#include "support/ScriptedPeer.h"

namespace {

// Runs a clsServer against a ScriptedPeer and checks the tables it filled from the 004 and 005
// lines and the events it reported. Each test queues the peer's whole script first, then listens,
// gives the server the peer's host and port, connects, and waits for state 3 before it checks
// anything. The recorders are attached before the connect, so they see the session from its first
// line. The last test connects the same server object twice, to show what it carries over.
QList<QByteArray> cutEvery(const QByteArray &bytes, int step)
{
    QList<QByteArray> out;
    // The step must be above zero or the loop never ends. mid() clips at the end, so 10 bytes cut
    // by 7 give pieces of 7 and 3.
    for (qsizetype i = 0; i < bytes.size(); i += step)
        out << bytes.mid(i, step);
    return out;
}

TEST(TablesScriptedPeer, RegistrationSurvivesOddCutsOddTablesAndAnEndlessLine)
{
    const QByteArray head = ":odd.test 001 velnick :Welcome\r"
                            "\n:odd.test 004 velnick odd.test v9 iw bkl\n"
                            ":odd.test 005 velnick MODES=7 CHANTYPES=#! CHANMODES=b,k,l,nt NETWORK=Odd\r"
                            ":odd.test 005 velnick SAFELIST PREFIX=~@+";
    // The leading CRLF ends the endless line, so the 042 after it must arrive whole.
    const QByteArray tail = "\r\n:odd.test 042 velnick :still talking\r\n"
                            ":odd.test 422 velnick :MOTD File is missing\n";
    ScriptedPeer peer;
    peer.waitForLine(QStringLiteral("USER .*"))
        .sendChunks(cutEvery(head, 7), 5)
        .send(QByteArray(3 * 1024 * 1024, 'z'))
        .sendChunks(cutEvery(tail, 5), 5);
    ASSERT_TRUE(peer.listen());

    ServerTestFolder folder;
    clsServer server;
    ParseRecorder rec(server);
    fillServer(server, peer.host(), peer.port());
    server.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return server.ConnectedState() == 3; }, 20000))
        << peer.failure().toStdString() << "\n"
        << rec.joined().toStdString();

    int dropped = 0;
    // One report for the whole 3 MB, not one for each read that brought a part of it.
    for (const QString &e : rec.events)
        dropped += e.contains(QLatin1String("was dropped"));
    EXPECT_EQ(dropped, 1) << rec.joined().toStdString();
    // The endless line swallowed the unfinished 005 before it, nothing after.
    EXPECT_TRUE(rec.events.contains(QStringLiteral("ServerMessage(odd.test|odd.test 042 velnick :still talking)")));
    EXPECT_EQ(rec.events.count(QStringLiteral("ServerConnected()")), 1);

    EXPECT_EQ(server.ServerSetting(1), QStringLiteral("odd.test"));
    EXPECT_EQ(server.ServerSetting(3), QStringLiteral("v9"));
    EXPECT_EQ(server.ServerSetting(2), QStringLiteral("Odd"));
    EXPECT_EQ(server.MaxModes(), 7);
    EXPECT_EQ(server.ChannelTypeIndex(1), QStringLiteral("!"));
    EXPECT_TRUE(server.IsValidChannel(QStringLiteral("!abc")));
    // Six-word 004: the forced prefix table, since the PREFIX= line was lost.
    EXPECT_EQ(server.UserModeCount(), 2);
    // This check decides: PREFIX=~@+ would also give three entries, but with ~ at index 0.
    EXPECT_EQ(server.UserModePref(0), QStringLiteral("@"));
    EXPECT_EQ(server.ServerModeCount(), 1);
    // In CHANMODES=b,k,l,nt the third group takes a parameter when set and the fourth never does.
    EXPECT_TRUE(server.ChannelModeParameter(server.ChannelModeIndexByChar(QStringLiteral("l"))));
    EXPECT_FALSE(server.ChannelModeParameter(server.ChannelModeIndexByChar(QStringLiteral("t"))));
}

TEST(TablesScriptedPeer, BarePrefixAsTheLastTokenOverTheSocket)
{
    ScriptedPeer peer;
    // The cuts fall inside the word PREFIX and between the CR and LF that end its line.
    peer.waitForLine(QStringLiteral("USER .*"))
        .sendChunks({":p.test 001 velnick :hi\r\n:p.test 005 velnick MODES=3 PREF", "IX=~@%+\r", "\n:p.test 376 velnick :End\r\n"},
                    20);
    ASSERT_TRUE(peer.listen());

    ServerTestFolder folder;
    clsServer server;
    fillServer(server, peer.host(), peer.port());
    server.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return server.ConnectedState() == 3; }, 10000)) << peer.failure().toStdString();
    EXPECT_EQ(server.MaxModes(), 3);
    QString table;
    // UserModeCount() is the highest index, not a size, hence the <=.
    for (int i = 0; i <= server.UserModeCount(); ++i)
        table += server.UserMode(i) + server.UserModePref(i);
    // The token gives only symbols, without the usual (qohv) part, so the letters must come from
    // the server object itself.
    EXPECT_EQ(table, QStringLiteral("q~o@h%v+"));
}

TEST(TablesScriptedPeer, UnfinishedLineOfAClosedConnectionIsNotPrependedToTheNext)
{
    ScriptedPeer peer;
    peer.waitForLine(QStringLiteral("USER .*"))
        .sendLine(":s.test 001 velnick :hi")
        .send(":s.test 042 velnick :stale, never ended")
        .close()
        .acceptNext()
        .waitForLine(QStringLiteral("USER .*"))
        .sendLine(":s.test 042 velnick :fresh")
        .sendLine(":s.test 422 velnick :MOTD File is missing");
    ASSERT_TRUE(peer.listen());

    ServerTestFolder folder;
    clsServer server;
    ServerRecorder closes(server);
    ParseRecorder rec(server);
    fillServer(server, peer.host(), peer.port());
    server.setStopReconnect(true);
    server.SetConnectedState(true);
    // The close must be seen before the second connect, or the state 3 wait could be about the
    // first connection.
    ASSERT_TRUE(waitFor([&] { return closes.closed > 0; }, 10000)) << peer.failure().toStdString();
    server.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return server.ConnectedState() == 3; }, 10000))
        << peer.failure().toStdString() << "\n"
        << rec.joined().toStdString();
    EXPECT_TRUE(rec.events.contains(QStringLiteral("ServerMessage(s.test|s.test 042 velnick :fresh)")))
        << rec.joined().toStdString();
    // Searches all events, since a kept remainder could show up glued to the front of the 042 line
    // or as a line of its own.
    EXPECT_FALSE(rec.joined().contains(QLatin1String("stale")));
}

} // namespace
