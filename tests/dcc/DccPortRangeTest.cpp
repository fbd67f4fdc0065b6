// The port an own offer listens on when the system refuses the one the
// range gave: another program listens there, or a connection uses it as its
// source port. The offer moves on to the range's next port that can listen;
// a range of one such port fails as it always did.
#include <arpa/inet.h>

#include "dcc/DccFileTransferSupport.h"
#include "support/HeldPorts.h"
#include "support/WindowsOfKind.h"

namespace dccfile {
namespace {

// A run of three ports whose first two another program has: a listener on
// the first, a connection to it from the second. The third is held for the
// program.
class TakenPorts {
public:
    TakenPorts()
    {
        m_run.release(0);
        m_run.release(1);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(m_run.port(0));
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || ::listen(m_listener, 1) != 0)
            return;
        sockaddr_in from = at;
        from.sin_port = htons(m_run.port(1));
        m_client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(m_client, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
            ::connect(m_client, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0)
            return;
        m_ok = true;
    }
    ~TakenPorts()
    {
        for (const int fd : {m_client, m_listener})
            if (fd >= 0)
                ::close(fd);
    }
    TakenPorts(const TakenPorts &) = delete;
    TakenPorts &operator=(const TakenPorts &) = delete;

    bool ok() const { return m_ok && m_run.ok(); }
    quint16 listening() const { return m_run.port(0); }
    quint16 connected() const { return m_run.port(1); }
    quint16 free() const { return m_run.port(2); }

private:
    HeldPorts m_run{3};
    int m_listener = -1;
    int m_client = -1;
    bool m_ok = false;
};

class DccPortRangeTest : public DccFileTest {
protected:
    void SetUp() override
    {
        DccFileTest::SetUp();
        Interpreter::Services services;
        services.windows = std::make_shared<FormCommandWindows>();
        program().Commands = std::make_shared<Interpreter>(std::move(services));
        QDir().mkpath(recv());
        writeBytes(recv(QStringLiteral("out.bin")), data);
    }
    void range(quint16 low, quint16 high)
    {
        setDcc(QStringLiteral("DCCPortLo"), QString::number(low));
        setDcc(QStringLiteral("DCCPortHi"), QString::number(high));
    }
    static void run(const QString &line) { ::ParseCommands(line, 2); }
    QList<frmDccChat *> chats() const { return OpenWindowsOf<frmDccChat>(); }
    // The port named by the first offer line sent from now on; 0 when none
    // came by the deadline.
    quint16 offered(const QString &kind)
    {
        const QRegularExpression form(QStringLiteral("DCC ") + kind + QStringLiteral(" \\S+ \\d+ (\\d+)"));
        quint16 port = 0;
        waitFor(
            [&] {
                for (const QString &l : sent())
                    if (const auto m = form.match(l); m.hasMatch() && port == 0)
                        port = quint16(m.captured(1).toUInt());
                return port != 0;
            },
            5000);
        return port;
    }

    const QByteArray data = pattern(300 * 1024 + 5, 11);
};

TEST_F(DccPortRangeTest, AnOfferMovesOnFromPortsOtherProgramsHold)
{
    TakenPorts taken;
    ASSERT_TRUE(taken.ok());
    range(taken.listening(), taken.free());

    // Whichever of the two taken ports the range gave, the chat listens on
    // the free one, says so in its offer, and chats there.
    sent();
    run(QStringLiteral("/dcc chat bob"));
    ASSERT_TRUE(waitFor([&] { return chats().size() == 1; }, 3000));
    frmDccChat *chat = chats()[0];
    ASSERT_EQ(offered(QStringLiteral("CHAT")), taken.free()) << chat->ChatView()->toPlainText().toStdString();
    EXPECT_EQ(chat->ListeningPort(), taken.free());
    EXPECT_EQ(chat->Port(), taken.free());
    QTcpSocket bob;
    QByteArray heard;
    QObject::connect(&bob, &QTcpSocket::readyRead, [&] { heard += bob.readAll(); });
    bob.connectToHost(QHostAddress::LocalHost, taken.free());
    ASSERT_TRUE(waitFor([&] { return chat->ConnectedState() == 2; }, 5000));
    chat->Send(QStringLiteral("over here"));
    EXPECT_TRUE(waitFor([&] { return heard.contains("over here\n"); }, 5000)) << heard.toStdString();
    chat->CloseConnection();

    // The same for a file, once the chat has let its port go.
    ASSERT_TRUE(waitFor([&] { return chat->ListeningPort() == 0; }, 3000));
    chat->close();
    ASSERT_TRUE(waitFor([&] { return chats().isEmpty(); }, 3000));
    run(QStringLiteral("/dcc send bob out.bin"));
    frmDccFile *file = waitFile();
    ASSERT_TRUE(file);
    ASSERT_EQ(offered(QStringLiteral("SEND")), taken.free()) << file->Status().toStdString();
    EXPECT_EQ(file->ListeningPort(), taken.free());
    TestReceiver carol;
    ASSERT_TRUE(carol.connectTo(taken.free()));
    ASSERT_TRUE(waitFor([&] { return file->Status().startsWith(QLatin1String("DCC File Send Complete")); }, 20000))
        << file->Status().toStdString();
    EXPECT_EQ(carol.received, data);
}

TEST_F(DccPortRangeTest, ARangeOfOneTakenPortSendsNoOffer)
{
    TakenPorts taken;
    ASSERT_TRUE(taken.ok());
    for (const quint16 port : {taken.listening(), taken.connected()}) {
        SCOPED_TRACE(port == taken.listening() ? "listened on" : "a source port");
        const QString number = QString::number(port);
        range(port, port);
        sent();
        run(QStringLiteral("/dcc chat bob"));
        ASSERT_TRUE(waitFor([&] { return !chats().isEmpty(); }, 3000));
        frmDccChat *chat = chats().constLast();
        EXPECT_TRUE(waitFor(
            [&] {
                return chat->ChatView()->toPlainText().contains(
                    QStringLiteral("* Unable to listen on port ") + number +
                    QStringLiteral(" (The bound address is already in use): no offer sent"));
            },
            3000))
            << chat->ChatView()->toPlainText().toStdString();
        EXPECT_EQ(chat->ListeningPort(), 0);
        chat->close();
        ASSERT_TRUE(waitFor([&] { return chats().isEmpty(); }, 3000));

        run(QStringLiteral("/dcc send bob out.bin"));
        EXPECT_TRUE(waitFor(
            [&] {
                return consoleHas(QStringLiteral("* DCC File Send - Unable to listen on port ") + number +
                                  QStringLiteral(": no offer sent")) == 1;
            },
            3000))
            << consoleText().toStdString();
        EXPECT_FALSE(sent().join('\n').contains(QStringLiteral("DCC ")));
        for (frmDccFile *f : files())
            f->close();
        ASSERT_TRUE(waitFor([&] { return files().isEmpty(); }, 3000));
    }
}

} // namespace
} // namespace dccfile
