#pragma once
// What the DCC file transfer tests share: the test's own ends of a transfer
// (senders and receivers on loopback speaking the protocol), byte patterns
// and acknowledgements, and the fixture with a real connection handler and
// real file windows whose user answers come from the test.
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <functional>
#include <atomic>
#include <numeric>
#include <thread>
#include <unistd.h>

#include "commands/CommandWindows.h"
#include "commands/Interpreter.h"
#include "core/ChatView.h"
#include "core/FileDialogs.h"
#include "core/IniHelpers.h"
#include "core/TextHelpers.h"
#include "dcc/AddressHelpers.h"
#include "dcc/clsDccServer.h"
#include "dcc/frmDCCAccept.h"
#include "dcc/frmDccChat.h"
#include "dcc/frmDccFile.h"
#include "support/HeldPorts.h"
#include "support/WaitFor.h"
#include "handlers/DccFileLink.h"
#include "handlers/SrvHandlerFixture.h"
#include "support/WindowsOfKind.h"


namespace dccfile {

const QChar CtcpMark(1);
constexpr qint64 G4 = qint64(1) << 32;

inline QByteArray pattern(qint64 size, int seed = 7)
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 16);
    }
    return b;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray readTail(const QString &path, qint64 from)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
        return {};
    return f.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A sparse file of that size whose last bytes are `tail`.
inline void writeSparse(const QString &path, qint64 size, const QByteArray &tail)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(f.resize(size));
    ASSERT_TRUE(f.seek(size - tail.size()));
    f.write(tail);
}

inline QByteArray ack(qint64 position)
{
    const quint32 v = quint32(position & 0xffffffff);
    QByteArray b(4, 0);
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// A figure of the window as it shows it.
inline QString figure(const frmDccFile *w, const char *label)
{
    const auto *l = w->findChild<QLabel *>(QString::fromLatin1(label));
    return l ? l->text() : QStringLiteral("<no label>");
}

// The seconds of an elapsed-time text such as "0.4 seconds"; -1 for any
// other text.
inline double shownSeconds(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+(?:\\.\\d)?) seconds?$"));
    const QRegularExpressionMatch m = form.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

inline QList<quint32> acksIn(const QByteArray &bytes)
{
    DccAckReader r;
    return r.Feed(bytes);
}

// Each acknowledgement follows one bounded step of take, write and ack
// (from what the file held before, after a resume).
inline void expectBoundedSteps(const QList<quint32> &acks, quint32 from = 0)
{
    quint32 before = from;
    for (const quint32 a : acks) {
        EXPECT_GT(a, before);
        EXPECT_LE(a - before, quint32(frmDccFile::ReceiveTurn));
        before = a;
    }
}

// The sending side of the test: listens like an offerer, sends its bytes on
// connect (in pieces when asked) and keeps the acknowledgements.
struct TestSender {
    QTcpServer listener;
    QPointer<QTcpSocket> socket;
    QByteArray acks;
    QByteArray data;
    int piece = 0; // 0: all at once
    // Pieces back to back, without the event loop turning between them, so
    // they all wait for the receiver when it next reads.
    bool burst = false;
    bool hold = false;

    quint16 listen()
    {
        listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            socket = listener.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this] { acks += socket->readAll(); });
            if (!hold)
                sendAll();
        });
        return listener.serverPort();
    }
    void sendAll()
    {
        if (piece <= 0) {
            socket->write(data);
        } else {
            // Each piece leaves at once, none held back for the one before.
            if (burst)
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            for (qint64 i = 0; i < data.size(); i += piece) {
                socket->write(data.mid(i, piece));
                socket->flush();
                if (!burst)
                    spinEventLoop(5);
            }
        }
    }
    bool connected() const { return socket && socket->state() == QAbstractSocket::ConnectedState; }
};

// The listener and the thread of a sender below, declared last in it so
// that the thread ends before the sender's data goes.
struct SenderThread {
    int listener = -1;
    std::thread worker;
    std::atomic<bool> ended{false};

    // Listens on a free loopback port and runs body on a thread of its own
    // with the first connection (within 10 s); the port, 0 when none. A
    // write the receiver never takes gives up after 20 s.
    quint16 start(std::function<void(int peer)> body)
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
            ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return 0;
        worker = std::thread([this, body = std::move(body)] {
            struct End {
                std::atomic<bool> &ended;
                ~End() { ended = true; }
            } end{ended};
            pollfd waiting{listener, POLLIN, 0};
            if (::poll(&waiting, 1, 10000) != 1)
                return;
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0)
                return;
            const timeval limit{20, 0};
            ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            body(peer);
            ::close(peer);
        });
        return ntohs(a.sin_port);
    }
    // Waits for the body to end with the event loop running (the receiver
    // may need a turn of it to close); false when it did not end in time.
    bool wait(int timeoutMs = 30000)
    {
        if (!worker.joinable())
            return true;
        if (!waitFor([&] { return ended.load(); }, timeoutMs))
            return false;
        worker.join();
        return true;
    }
    ~SenderThread()
    {
        if (worker.joinable())
            worker.join();
        if (listener >= 0)
            ::close(listener);
    }
};

// A sender on a thread of its own, with a plain blocking socket: it writes
// all its bytes at once and half-closes right behind them, so the close
// reaches the receiver with whatever the receiver has not read yet; then
// it keeps the acknowledgements until the receiver closes (or 10 s pass).
struct ClosingSender {
    QByteArray data;
    QByteArray acks; // read only after wait()
    SenderThread thread;

    quint16 listen()
    {
        return thread.start([this](int peer) {
            for (qint64 done = 0; done < data.size();) {
                const ssize_t n = ::write(peer, data.constData() + done, size_t(data.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
            ::shutdown(peer, SHUT_WR);
            char buffer[4096];
            for (pollfd p{peer, POLLIN, 0}; ::poll(&p, 1, 10000) == 1;) {
                const ssize_t n = ::read(peer, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                acks.append(buffer, n);
            }
        });
    }
    [[nodiscard]] bool wait() { return thread.wait(); }
};

// A sender on a thread of its own with a blocking socket: it sends its
// blocks in order, and with `pause` waits after each block until the
// receiver acknowledged everything sent so far; after the last block it
// waits for the final acknowledgement with the connection still open, and
// only then closes. A wait gives up after 5 s, so a receiver that stalls
// leaves its file short.
struct AckPacedSender {
    QByteArray data;
    QList<qint64> blocks;
    bool pause = true;
    QByteArray acks; // read only after wait()
    SenderThread thread;

    quint16 listen()
    {
        return thread.start([this](int peer) {
            qint64 sent = 0;
            for (const qint64 block : blocks) {
                for (qint64 done = 0; done < block;) {
                    const ssize_t n = ::write(peer, data.constData() + sent + done, size_t(block - done));
                    if (n <= 0)
                        break;
                    done += n;
                }
                sent += block;
                if ((pause || sent == data.size()) && !waitForAck(peer, sent))
                    break;
            }
        });
    }
    qint64 lastAck() const
    {
        const qsizetype whole = acks.size() / 4 * 4;
        if (whole == 0)
            return -1;
        const auto *b = reinterpret_cast<const uchar *>(acks.constData()) + whole - 4;
        return qint64(quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]));
    }
    bool waitForAck(int peer, qint64 total)
    {
        QDeadlineTimer deadline(5000);
        char buffer[4096];
        while (lastAck() != total) {
            pollfd p{peer, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) != 1)
                return false;
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            acks.append(buffer, n);
        }
        return true;
    }
    [[nodiscard]] bool wait() { return thread.wait(); }
};

// The receiving side of the test: connects to an offer, keeps the bytes and
// acknowledges the way it is told.
struct TestReceiver {
    QTcpSocket socket;
    QByteArray received;
    qint64 base = 0; // bytes held before (a resume)
    // Behind: each acknowledgement trails what arrived by `lag` bytes, until
    // all of `total` is there.
    enum class Acks { Whole, Split, Merged, None, Behind } mode = Acks::Whole;
    qint64 lag = 0;
    qint64 total = -1;
    // The most data that arrived beyond what this side had acknowledged.
    qint64 mostUnacknowledged = 0;
    qint64 lastAck = 0;
    int arrivals = 0;

    bool connectTo(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { take(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(3000);
    }
    void take()
    {
        received += socket.readAll();
        ++arrivals;
        const qint64 held = base + received.size();
        mostUnacknowledged = std::max(mostUnacknowledged, held - std::max(lastAck, base));
        const QByteArray a = ack(held);
        switch (mode) {
        case Acks::Whole:
            socket.write(a);
            break;
        case Acks::Behind:
            lastAck = held == total ? held : std::max(lastAck, held - lag);
            socket.write(ack(lastAck));
            break;
        case Acks::Split:
            socket.write(a.left(1));
            socket.flush();
            socket.write(a.mid(1));
            break;
        case Acks::Merged:
            // Two acknowledgements in one write: an older one and this one.
            socket.write(ack(base + received.size() / 2) + a);
            break;
        case Acks::None:
            break;
        }
        socket.flush();
    }
};

class DccFileTest : public srvtest::SrvHandlerTest {
protected:
    struct Asked {
        QString sender, file;
        qint64 size = 0;
        int key = 0;
    };
    QList<Asked> asked;
    DccAcceptAnswer answer;
    std::function<void()> onAsk;

    class Answers : public Prompter {
    public:
        int MessageBox(const QString &text, int, const QString &title) override
        {
            boxes << title + QLatin1Char('|') + text;
            return replies.isEmpty() ? Prompter::Yes : replies.takeFirst();
        }
        std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
        QStringList boxes;
        QList<int> replies;
    };
    std::shared_ptr<Answers> prompts = std::make_shared<Answers>();

    void SetUp() override
    {
        SrvHandlerTest::SetUp();
        program().ProgramFolder = folder.path();
        program().Prompts = prompts;
        InstallDccChatWindows();
        InstallDccFileWindows();
        // The answer comes at once from the test (the installed dialog would
        // wait for a user).
        chatServices().DccFiles->AcceptLater = nullptr;
        chatServices().DccFiles->Accept = [this](const QString &sender, const QString &file, qint64 size, int key) {
            asked << Asked{sender, file, size, key};
            if (onAsk)
                onAsk();
            return answer;
        };
        connectToPeer();
    }
    void TearDown() override
    {
        chatServices().DccServer.reset();
        SrvHandlerTest::TearDown();
    }

    void setDcc(const QString &key, const QString &value)
    {
        WriteINI(program().MainIniPath, QStringLiteral("DCC Options"), key, value);
    }
    QString recv(const QString &name = QString()) const { return folder.path() + QStringLiteral("download/") + name; }

    void fromBob(const QString &ctcp, const QString &nick = QStringLiteral("bob"))
    {
        peer.socket(0)->write((QLatin1Char(':') + nick + QStringLiteral("!b@bob.example PRIVMSG me :") + CtcpMark + ctcp + CtcpMark +
                               QStringLiteral("\r\n"))
                                  .toUtf8());
    }
    void offerFile(const QString &name, qint64 size, quint16 port)
    {
        fromBob(QStringLiteral("DCC SEND ") + name + QStringLiteral(" 2130706433 ") + QString::number(port) +
                QLatin1Char(' ') + QString::number(size));
    }

    QList<frmDccFile *> files() const { return OpenWindowsOf<frmDccFile>(); }
    frmDccFile *waitFile()
    {
        waitFor([&] { return !files().isEmpty(); }, 3000);
        return files().value(0);
    }
    QStringList events(const QString &prefix) const
    {
        QStringList out;
        for (const QString &e : scripts->events)
            if (e.startsWith(prefix))
                out << e;
        return out;
    }
    int consoleHas(const QString &part) const
    {
        int n = 0;
        for (const QString &l : console.lines)
            n += l.contains(part) ? 1 : 0;
        return n;
    }
    QString consoleText() const { return console.lines.join(QLatin1Char('\n')); }

    // The port of the DCC SEND the connection sent to bob.
    quint16 offeredPort(QStringList *lines = nullptr)
    {
        quint16 port = 0;
        waitFor([&] {
            const QStringList got = sent();
            if (lines)
                *lines << got;
            for (const QString &l : got) {
                static const QRegularExpression re(QStringLiteral("DCC SEND \\S+ \\d+ (\\d+) \\d+"));
                const auto m = re.match(l);
                if (m.hasMatch())
                    port = quint16(m.captured(1).toUInt());
            }
            return port != 0;
        }, 3000);
        return port;
    }
};

} // namespace dccfile
