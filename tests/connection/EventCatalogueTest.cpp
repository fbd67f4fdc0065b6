// The connection's events are the contract with its controller: all 63, in
// their catalogue order, every argument passed by reference so a receiver
// can change what the raising code then uses. They are declared once, as
// IServerEvents; the tests' signal adapter must offer every one of them.
#include <QMetaMethod>
#include <gtest/gtest.h>

#include "connection/server/IServerEvents.h"
#include "connection/server/clsServer.h"
#include "support/ServerEventSignals.h"

namespace {

TEST(EventCatalogue, SixtyThreeEventsInOrderWithReferenceArguments)
{
    // Qt records signatures in normalised form: no spaces or argument names, and a const reference
    // is written as a plain value. An argument changed to const QString & would therefore appear
    // as QString and fail here, so the & is what shows that a receiver can write to it.
    const QList<QByteArray> expected = {
        "SocketClosed()",
        "SocketConnected()",
        "SocketError(QString&)",
        "ActiveWindowMessage(QString&)",
        "ChannelJoin(QString&,QString&,QString&)",
        "ChannelPart(QString&,QString&,QString&,QString&)",
        "ChannelModeEvent(QString&,QString&,QString&)",
        "ChannelKick(QString&,QString&,QString&,QString&,QString&)",
        "ChannelTopicChange(QString&,QString&,QString&)",
        "ChannelMessage(QString&,QString&,QString&,QString&)",
        "ChannelAction(QString&,QString&,QString&,QString&)",
        "ChannelUserAway(QString&,QString&)",
        "ChannelNotice(QString&,QString&,QString&,QString&)",
        "ChannelClose(QString&,QString&)",
        "UserQuit(QString&,QString&,QString&)",
        "UserPrivMessage(QString&,QString&,QString&)",
        "UserPrivAction(QString&,QString&,QString&)",
        "UserNotice(QString&,QString&,QString&)",
        "UserInvite(QString&,QString&,QString&)",
        "UserNickChange(QString&,QString&)",
        "ServerModeEvent(QString&,QString&)",
        "ServerChannelUserList(QString&,QString&)",
        "ServerChannelWhoReply(QString&,QString&,QString&,QString&)",
        "ServerChannelEndOfNamesList(QString&)",
        "ServerChannelModes(QString&,QString&,QString&)",
        "ServerChannelTopic(QString&,QString&)",
        "ServerChannelTopicSetBy(QString&,QString&,QString&)",
        "ServerChannelUserHostReply(QString&,QString&)",
        "ServerChannelCreate(QString&,QString&)",
        "ServerChannelTopicTime(QString&,QString&,QString&)",
        "ServerChannelList(QString&,QString&,QString&,QString&,QString&)",
        "ServerChannelListStart()",
        "ServerChannelListEnd()",
        "CTCPVersion(QString&)",
        "CTCPPing(QString&,QString&)",
        "CTCPTime(QString&)",
        "CTCPAction(QString&,QString&)",
        "CTCPSource(QString&)",
        "CTCPFinger(QString&)",
        "CTCPUserInfo(QString&)",
        "CTCPClientInfo(QString&)",
        "DCCChat(QString&,QString&,qint32&,QString&,qint32&,bool&)",
        "DCCFile(QString&,QString&,qint32&,QString&,qint64&,QString&,qint32&,bool&)",
        "ServerAway(bool&,QString&,qint64&)",
        "ServerWelcome(QString&,QString&)",
        "ServerError(QString&,QString&)",
        "ServerPing(QString&)",
        "ServerMOTD(QString&)",
        "ServerMessage(QString&,QString&)",
        "ServerWhoisData(QString&,QString&,QString&,QString&)",
        "ServerNotice(QString&)",
        "ServerHiddenHost(QString&)",
        "ServerCTCPReply(QString&,QString&,QString&)",
        "ServerConnected()",
        "ServerLag(QString&)",
        "ServerLagEnable(bool&)",
        "ServerBuddyList(QString&)",
        "UrlDetector()",
        "TriggerDetector()",
        "AddTimer(QString&,qint16&,qint32&,QString&)",
        "RemoveTimerEvent(QString&)",
        "DestroyTimerEvent(QString&)",
        "AwayTimer()",
    };
    // The static meta-object describes the class itself, so neither a server nor an adapter has to
    // be created.
    const QMetaObject &meta = ServerEventSignals::staticMetaObject;
    QList<QByteArray> declared;
    // Starting at methodOffset() skips what is inherited from QObject, such as destroyed and
    // deleteLater, which would otherwise come before the first catalogue entry.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        // Slots and invokable methods share this table with the signals, so they are filtered out.
        // The signals keep their order of declaration.
        if (m.methodType() == QMetaMethod::Signal)
            declared << m.methodSignature();
    }
    // The lists are compared position by position, so a missing, extra, moved or retyped signal
    // fails. A new event needs its string at the same place in the list above.
    EXPECT_EQ(declared, expected);
}

// The installed receiver takes every event and may change an argument the
// raising code goes on with; with none installed they go nowhere.
TEST(EventCatalogue, OneReceiverTakesTheEventsAndMayChangeTheirArguments)
{
    // Overriding just three events compiles because the others have bodies in IServerEvents; a
    // pure virtual one added there would break this struct. The receiver is declared before the
    // server and so outlives it, which matters because the server is given its bare address.
    struct Receiver : IServerEvents {
        QStringList got;
        void ServerMOTD(QString &m) override { got << m; }
        void ServerLagEnable(bool &on) override { on = !on; }
        void AddTimer(QString &id, qint16 &, qint32 &interval, QString &) override
        {
            got << id;
            interval = 1;
        }
    } receiver;
    clsServer server;
    EXPECT_EQ(server.installedEvents(), nullptr);
    // Raised before anything is installed. The later comparison with a list holding hello alone
    // also shows that this line was not kept and delivered afterwards.
    server.IncomingData(":srv 372 me :nobody hears this\r\n");

    server.setEvents(&receiver);
    EXPECT_EQ(server.installedEvents(), &receiver);
    server.IncomingData(":srv 372 me :hello\r\n");
    EXPECT_EQ(receiver.got, QStringList{QStringLiteral("hello")});

    // Behind the tests' signal adapter the receiver still comes first, and
    // what it changed is what the signal carries.
    {
        // The adapter puts itself in front of the installed receiver for the length of this block;
        // the check after the block expects the receiver back once the adapter is destroyed.
        ServerEventSignals signalled(server);
        // Zero is neither the interval passed in nor the changed one, so the result tells the
        // cases apart: 0 means no signal came, 5000 that it carried the original value, 1 that the
        // receiver's change came first.
        qint32 seenInterval = 0;
        // A lambda connected without a context object runs directly inside the emit, so the value
        // can be checked as soon as CreateTimer returns, with no event loop. The connection ends
        // with the adapter, so the captured local is not written to after the block.
        QObject::connect(&signalled, &ServerEventSignals::AddTimer,
                         [&](QString &, qint16 &, qint32 &interval, QString &) { seenInterval = interval; });
        server.CreateTimer(QStringLiteral("t"), 1, 5000, QStringLiteral("/echo x"));
        EXPECT_EQ(seenInterval, 1);
        EXPECT_EQ(receiver.got.last(), QStringLiteral("t"));
    }
    EXPECT_EQ(server.installedEvents(), &receiver);

    server.setEvents(nullptr);
    server.IncomingData(":srv 372 me :again\r\n");
    // The two entries are hello and t; a third would mean the receiver was still called after
    // being removed.
    EXPECT_EQ(receiver.got.size(), 2);
}

} // namespace
