// The connection's read turns: a handler that waits inside a received line
// (a script's message box runs an event loop of its own) must not leave the
// lines that arrived meanwhile stranded in the socket.
#include <QEventLoop>
#include <QTimer>

#include "SrvHandlerFixture.h"
#include "windows/frmQuery.h"
#include "core/ChatView.h"

using srvtest::SrvHandlerTest;

TEST_F(SrvHandlerTest, LinesThatCameWhileAHandlerWaitedAreHandledAfterIt)
{
    connectToPeer();
    bool waited = false;
    QObject::connect(&server(), &clsServer::DataReceived, &server(), [&](const QByteArray &) {
        if (std::exchange(waited, true))
            return;
        // More than one read slice arrives while the handler waits.
        QByteArray flood;
        for (int i = 0; i < 3000; ++i)
            flood += ":bob!b@h PRIVMSG me :message number " + QByteArray::number(i) + "\r\n";
        peer.socket(0)->write(flood);
        peer.socket(0)->flush();
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    });
    peer.socket(0)->write(":bob!b@h PRIVMSG me :first\r\n");
    ASSERT_TRUE(waitFor([&] { return waited; }, 3000));
    frmQuery *q = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            q = handler->QueryWindow(QStringLiteral("bob"));
            return q && q->ChatView()->toPlainText().contains(QStringLiteral("message number 2999"));
        },
        30000))
        << (q ? q->ChatView()->toPlainText().right(200).toStdString() : std::string("no query window"));
    // And the connection goes on: a PING after it is answered.
    peer.socket(0)->write("PING :later\r\n");
    EXPECT_TRUE(waitFor([&] { return peer.buffer(0).contains("PONG") && peer.buffer(0).contains("later"); }, 3000));
}
