// DCC file transfers through a real connection handler and real file
// windows: offers arrive as lines from the IRC peer, the other end of the
// transfer is the test's own socket on loopback speaking the protocol (so
// split and merged acknowledgements, resumes and positions past 4 GiB can be
// produced on purpose), the user's answers come from the test.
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
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <functional>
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
#include "handlers/DccFileLink.h"
#include "handlers/SrvHandlerFixture.h"

namespace {

// The 0x01 byte that frames a CTCP request inside a PRIVMSG. fromBob puts it on both sides of a
// request, and the tests expect it around the requests the connection sends.
const QChar CtcpMark(1);
// 4294967296, the first file position whose 32-bit acknowledgement starts again at 0. The cast
// comes before the shift because shifting a 32-bit int by 32 is undefined.
constexpr qint64 G4 = qint64(1) << 32;

// Makes the same bytes for the same size and seed, so a test can rebuild the expected content
// instead of keeping a copy. A shorter pattern is the start of a longer one with the same seed;
// tests that compare two different contents therefore use different seeds.
QByteArray pattern(qint64 size, int seed = 7)
{
    // Left uninitialized because the loop below sets each byte of it.
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, which this generator relies on. Its
        // lowest bits repeat after a few steps, so the byte is taken from bits 16 to 23.
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 16);
    }
    return b;
}

// A file that cannot be opened gives the same empty result as an empty one. A comparison with
// non-empty data then fails in the test instead of stopping it here.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Seeks before it reads, so the end of a file beyond 4 GiB can be checked without loading what
// lies before it. A failed open or seek gives an empty array.
QByteArray readTail(const QString &path, qint64 from)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
        return {};
    return f.readAll();
}

// A failed assertion here marks the test as failed but leaves this function alone; the calling
// test carries on. The bytes are flushed when the file object goes at the end, so the file is
// complete once the call returns.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A sparse file of that size whose last bytes are `tail`.
void writeSparse(const QString &path, qint64 size, const QByteArray &tail)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Growing the file first leaves a hole on file systems that support sparse files, so a size of
    // several GiB costs little disk space and time.
    ASSERT_TRUE(f.resize(size));
    // The tail must not be longer than the file, or this position is negative and the seek fails.
    // With size G4 - 1000 and a tail of 4096 bytes, writing starts at G4 - 5096.
    ASSERT_TRUE(f.seek(size - tail.size()));
    f.write(tail);
}

// Builds the protocol's acknowledgement: the total position as four bytes, highest first, modulo
// 2^32. Position G4 + 131072 becomes 131072, sent as 00 02 00 00.
QByteArray ack(qint64 position)
{
    const quint32 v = quint32(position & 0xffffffff);
    QByteArray b(4, 0);
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// Port 0 lets the system choose. The probe closes when the function returns, which leaves the
// number free for the code under test to listen on.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

// A figure of the window as it shows it.
QString figure(const frmDccFile *w, const char *label)
{
    // The label is looked up by its object name. If there is none, the placeholder text makes the
    // comparison in the test fail with a readable message instead of following a null pointer.
    const auto *l = w->findChild<QLabel *>(QString::fromLatin1(label));
    return l ? l->text() : QStringLiteral("<no label>");
}

// The seconds of an elapsed-time text such as "0.4 seconds"; -1 for any
// other text.
double shownSeconds(const QString &text)
{
    // Anchored at both ends with at most one decimal, so a text that also names minutes does not
    // match and gives -1. Being static, the expression is compiled once.
    static const QRegularExpression form(QStringLiteral("^(\\d+(?:\\.\\d)?) seconds?$"));
    const QRegularExpressionMatch m = form.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// A new reader is fed on each call, so the bytes have to begin at the start of the acknowledgement
// stream. Callers pass everything collected so far, not just the latest arrival.
QList<quint32> acksIn(const QByteArray &bytes)
{
    DccAckReader r;
    return r.Feed(bytes);
}

// Each acknowledgement follows one bounded step of take, write and ack
// (from what the file held before, after a resume).
void expectBoundedSteps(const QList<quint32> &acks, quint32 from = 0)
{
    // After a resume the first step is measured from the bytes already on disk. Starting at 0
    // would count the local copy as part of the first step and break the bound.
    quint32 before = from;
    for (const quint32 a : acks) {
        // Strictly rising also rules out a repeated acknowledgement. It means the check suits
        // transfers whose counts do not pass the 32-bit wrap.
        EXPECT_GT(a, before);
        EXPECT_LE(a - before, quint32(frmDccFile::ReceiveTurn));
        before = a;
    }
}

// The sending side of the test: listens like an offerer, sends its bytes on
// connect (in pieces when asked) and keeps the acknowledgements.
struct TestSender {
    QTcpServer listener;
    // The socket belongs to the listener, which Qt makes its parent. The guarded pointer turns
    // null when the socket is deleted, and connected() relies on that.
    QPointer<QTcpSocket> socket;
    // The raw bytes in order of arrival, cut wherever the network cut them; acksIn turns them into
    // numbers.
    QByteArray acks;
    QByteArray data;
    int piece = 0; // 0: all at once
    // Pieces back to back, without the event loop turning between them, so
    // they all wait for the receiver when it next reads.
    bool burst = false;
    // When set, the connection is taken but nothing is written until the test calls sendAll
    // itself, which needs a connected socket by then.
    bool hold = false;

    // Returns the port that goes into the offer. The settings and data must be in place before the
    // receiver connects, because the transfer starts inside the connection handler. The handlers
    // keep a pointer to this object, so it has to stay where it is.
    quint16 listen()
    {
        listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            // A later connection would replace this one, so a sender serves one transfer.
            socket = listener.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this] { acks += socket->readAll(); });
            if (!hold)
                sendAll();
        });
        return listener.serverPort();
    }
    // Writes the data in one of three ways: whole, in pieces with a turn of the event loop between
    // them, or in pieces back to back. A last piece may be shorter: 200000 bytes in pieces of 7000
    // make 28 full pieces and one of 4000.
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
                // Hands the piece to the system now. Otherwise Qt would keep it in its own buffer
                // and join it with the pieces that follow.
                socket->flush();
                // The receiver lives in this same thread, so it can read a piece only while the
                // event loop turns. The short spin here is what makes the pieces arrive one by
                // one.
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
    // The value -1 means there is no socket, and the destructor then closes none.
    int listener = -1;
    // Not joinable until start has succeeded, so waiting for a sender that never started returns
    // at once.
    std::thread worker;

    // Listens on a free loopback port and runs body on a thread of its own
    // with the first connection (within 10 s); the port, 0 when none.
    quint16 start(std::function<void(int peer)> body)
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed structure leaves the port at 0, which makes the system pick one. getsockname
        // later overwrites the structure with the address really bound, and the port is read from
        // there.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The calls depend on each other in this order, and the first failure ends the chain with
        // port 0 and no thread. Listening is set up before the thread exists, so a receiver that
        // connects early waits in the queue until it is accepted.
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
            ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return 0;
        // The thread uses this object's members, so the object must neither move nor go before the
        // thread ends; the destructor sees to the latter.
        worker = std::thread([this, body = std::move(body)] {
            pollfd waiting{listener, POLLIN, 0};
            // Accepting directly would block for good if nobody connected, and joining the thread
            // would then hang the test. The time limit lets the thread end by itself.
            if (::poll(&waiting, 1, 10000) != 1)
                return;
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0)
                return;
            // The body borrows the connection and must not close it; it is closed right after the
            // body returns. That close is what the receiver sees as the end of the sender.
            body(peer);
            ::close(peer);
        });
        return ntohs(a.sin_port);
    }
    // Blocks the calling thread, and with it the event loop the receiver runs on. The tests
    // therefore first spin the loop until the window reports its end. Joining also makes what the
    // thread wrote visible here, which is why the acknowledgements may be read only afterwards. A
    // second call does nothing.
    void wait()
    {
        if (worker.joinable())
            worker.join();
    }
    ~SenderThread()
    {
        // The thread polls and accepts on the listener, so it has to end before the descriptor is
        // closed. A test that leaves early through a failed assertion gets the same order.
        wait();
        if (listener >= 0)
            ::close(listener);
    }
};

// A sender on a thread of its own, with a plain blocking socket: it writes
// all its bytes at once and half-closes right behind them, so the close
// reaches the receiver with whatever the receiver has not read yet; then
// it keeps the acknowledgements until the receiver closes (or 10 s pass).
struct ClosingSender {
    // Must be complete before listen() and stay unchanged until wait() returns, because the thread
    // reads it without a lock.
    QByteArray data;
    QByteArray acks; // read only after wait()
    SenderThread thread;

    quint16 listen()
    {
        return thread.start([this](int peer) {
            for (qint64 done = 0; done < data.size();) {
                // A blocking write may take less than it was offered, so the loop goes on from
                // what was really written. An error ends the sending and still leads to the
                // half-close.
                const ssize_t n = ::write(peer, data.constData() + done, size_t(data.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
            ::shutdown(peer, SHUT_WR);
            char buffer[4096];
            // The limit starts anew with each arrival, so a long transfer is not cut off as long
            // as acknowledgements keep coming. A read of 0 is the receiver's close.
            for (pollfd p{peer, POLLIN, 0}; ::poll(&p, 1, 10000) == 1;) {
                const ssize_t n = ::read(peer, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                acks.append(buffer, n);
            }
        });
    }
    void wait() { thread.wait(); }
};

// A sender on a thread of its own with a blocking socket: it sends its
// blocks in order, and with `pause` waits after each block until the
// receiver acknowledged everything sent so far; after the last block it
// waits for the final acknowledgement with the connection still open, and
// only then closes. A wait gives up after 5 s, so a receiver that stalls
// leaves its file short.
struct AckPacedSender {
    QByteArray data;
    // The sizes must add up to the size of data: the offsets are taken from them, and the last
    // block is recognised by the running total reaching data.size().
    QList<qint64> blocks;
    bool pause = true;
    QByteArray acks; // read only after wait()
    SenderThread thread;

    quint16 listen()
    {
        return thread.start([this](int peer) {
            // Counts the blocks finished so far and serves both as the offset of the next block
            // and as the acknowledgement to wait for.
            qint64 sent = 0;
            for (const qint64 block : blocks) {
                for (qint64 done = 0; done < block;) {
                    const ssize_t n = ::write(peer, data.constData() + sent + done, size_t(block - done));
                    if (n <= 0)
                        break;
                    done += n;
                }
                sent += block;
                // With pause each block waits. Without it the first condition holds just for the
                // last block, so the others go out back to back. A wait that fails ends the
                // sending, and the connection is closed.
                if ((pause || sent == data.size()) && !waitForAck(peer, sent))
                    break;
            }
        });
    }
    // Looks at complete acknowledgements only. With 10 bytes collected, whole is 8, the number
    // comes from bytes 4 to 7, and the two loose bytes wait for the rest. The result -1 cannot be
    // mistaken for a position.
    qint64 lastAck() const
    {
        const qsizetype whole = acks.size() / 4 * 4;
        if (whole == 0)
            return -1;
        const auto *b = reinterpret_cast<const uchar *>(acks.constData()) + whole - 4;
        // The bytes are widened to unsigned before the shift, so a first byte of 128 or more does
        // not end up in a sign bit. The result is the 32-bit count, which suits transfers below 4
        // GiB.
        return qint64(quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]));
    }
    // Runs on the sender's thread and compares just the newest acknowledgement, so several that
    // arrive in one read, or one split over two reads, are handled alike. It gives false when time
    // runs out, on an error and when the receiver closes.
    bool waitForAck(int peer, qint64 total)
    {
        // One deadline covers the whole wait. A receiver that keeps sending other positions cannot
        // extend it.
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
    void wait() { thread.wait(); }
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
    // This and total matter in Behind mode alone. Left at -1, total matches no position, so the
    // lag would then last to the end.
    qint64 lag = 0;
    qint64 total = -1;
    // The most data that arrived beyond what this side had acknowledged.
    qint64 mostUnacknowledged = 0;
    // Updated in Behind mode only, so the figure above describes the sender's data in flight in
    // that mode and not in the others.
    qint64 lastAck = 0;
    int arrivals = 0;

    // The handler is attached before connecting so that data arriving right after the connection
    // is not overlooked. Call it once per receiver; a second call would attach the handler twice.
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
        // The position in the whole file: with 3000 bytes held before and 500 received now it is
        // 3500. Acknowledgements count this, not the bytes of this connection.
        const qint64 held = base + received.size();
        // Measured before this arrival is acknowledged, so it catches the peak. Until the first
        // acknowledgement the bytes held before count as acknowledged, as they were never sent
        // here.
        mostUnacknowledged = std::max(mostUnacknowledged, held - std::max(lastAck, base));
        const QByteArray a = ack(held);
        switch (mode) {
        case Acks::Whole:
            socket.write(a);
            break;
        case Acks::Behind:
            // With a lag of 1000, 800 bytes held give -200, and the maximum keeps the value at 0;
            // 1500 held give 500. The maximum also keeps it from going back. Once the total is
            // held the lag is dropped, or the sender would wait for the end in vain.
            lastAck = held == total ? held : std::max(lastAck, held - lag);
            socket.write(ack(lastAck));
            break;
        case Acks::Split:
            // The flush between the two writes sends the first byte on its own, so the other side
            // has to keep a partial acknowledgement until the remaining three bytes come.
            socket.write(a.left(1));
            socket.flush();
            socket.write(a.mid(1));
            break;
        // The older position can lie below one acknowledged before: after 900, an arrival that
        // makes 1000 sends 500 and then 1000. The sender has to cope with a step back inside one
        // read.
        case Acks::Merged:
            // Two acknowledgements in one write: an older one and this one.
            socket.write(ack(base + received.size() / 2) + a);
            break;
        // The test writes the acknowledgements itself through the socket, at the moment and with
        // the position it wants.
        case Acks::None:
            break;
        }
        socket.flush();
    }
};

// An offer written by fromBob reaches the connection handler as an IRC line. The handler's
// question lands in the Accept callback, which records it and returns the prepared answer, and an
// accepted offer opens a file window that connects to the test's sender. Results are read from the
// window, the console lines and the script events. Since the question is answered at once, the
// answer has to be set before the offer is sent.
class DccFileTest : public srvtest::SrvHandlerTest {
protected:
    struct Asked {
        QString sender, file;
        qint64 size = 0;
        int key = 0;
    };
    // In the order the questions came. Tests that expect no question check that it is empty, and
    // those that loop over cases clear it first.
    QList<Asked> asked;
    // The path and whether to resume. With an empty path, as after assigning {}, the offer counts
    // as declined.
    DccAcceptAnswer answer;
    std::function<void()> onAsk;

    // Stands in for the message boxes: it records what was asked and replies from a list, so no
    // box waits for a user.
    class Answers : public Prompter {
    public:
        int MessageBox(const QString &text, int, const QString &title) override
        {
            // Stored as title, bar, text, the form the tests compare with.
            boxes << title + QLatin1Char('|') + text;
            // Replies are used up in order, and once none is left the answer is Yes. A test that
            // cares about a question must therefore queue its reply beforehand.
            return replies.isEmpty() ? Prompter::Yes : replies.takeFirst();
        }
        std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
        QStringList boxes;
        QList<int> replies;
    };
    // Shared with the program, so the test can still read the questions and add replies after
    // handing it over.
    std::shared_ptr<Answers> prompts = std::make_shared<Answers>();

    // The base class goes first because the program and its services are used right after it. The
    // windows are installed before the callbacks are replaced, so the test's callback is the one
    // that stays. Connecting comes last, so no line from the peer arrives before everything is in
    // place.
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
        // The question is recorded before the hook runs and the answer is read after it, so a hook
        // sees the question and may still change the answer to it.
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
        // The DCC server goes while the base class still has the rest of its environment up. Tests
        // without one reset an empty pointer, which does nothing.
        chatServices().DccServer.reset();
        SrvHandlerTest::TearDown();
    }

    // Writes to the settings file of the program under test. Tests change settings between two
    // offers and expect the next offer to follow the new value.
    void setDcc(const QString &key, const QString &value)
    {
        WriteINI(program().MainIniPath, QStringLiteral("DCC Options"), key, value);
    }
    // The folder's path already ends in a slash. Without a name the result is the download folder
    // itself, also with its slash. Nothing is created here, so tests that put files there first
    // make the folder.
    QString recv(const QString &name = QString()) const { return folder.path() + QStringLiteral("download/") + name; }

    void fromBob(const QString &ctcp, const QString &nick = QStringLiteral("bob"))
    {
        peer.socket(0)->write((QLatin1Char(':') + nick + QStringLiteral("!b@bob.example PRIVMSG me :") + CtcpMark + ctcp + CtcpMark +
                               QStringLiteral("\r\n"))
                                  .toUtf8());
    }
    // The address is sent as one decimal number: 127 * 16777216 + 1 = 2130706433, which is
    // 127.0.0.1. After it come the port of the test's sender and the offered size, which need not
    // be what the sender really sends.
    void offerFile(const QString &name, qint64 size, quint16 port)
    {
        fromBob(QStringLiteral("DCC SEND ") + name + QStringLiteral(" 2130706433 ") + QString::number(port) +
                QLatin1Char(' ') + QString::number(size));
    }

    // Windows of earlier transfers stay in this list after they finish. The tests count on a newer
    // window coming after the older ones when they use index 1 or the last entry.
    QList<frmDccFile *> files() const
    {
        QList<frmDccFile *> out;
        for (ChildWindow *w : program().OpenWindows->Windows())
            if (auto *f = qobject_cast<frmDccFile *>(w->Object()))
                out << f;
        return out;
    }
    // Gives null when no window opened in time, so callers assert the result before using it. As
    // it returns the first window, it suits the first transfer of a test; later ones wait for the
    // count to grow.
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
    // Counts lines, not occurrences within a line. Comparing with 1 therefore also proves that a
    // message was not printed twice.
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
                // The fields after the command are name, address, port and size, and the port is
                // captured. The name must be free of spaces to match.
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

TEST_F(DccFileTest, AnAcceptedOfferIsReceivedWholeAndAcknowledgedPerArrival)
{
    const QByteArray data = pattern(200000);
    TestSender bob;
    bob.data = data;
    // Pieces with a turn of the loop between them give several separate arrivals, which the
    // per-arrival acknowledgements need.
    bob.piece = 7000;
    const quint16 port = bob.listen();
    answer.FullPathname = recv(QStringLiteral("report.bin"));
    offerFile(QStringLiteral("report.bin"), data.size(), port);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].sender, "bob!b@bob.example");
    EXPECT_EQ(asked[0].file, "report.bin");
    EXPECT_EQ(asked[0].size, data.size());
    // The key of the connection the offer came through. It is the same 2 that ends the script
    // events below.
    EXPECT_EQ(asked[0].key, 2);
    // An offer that came over IRC has type 0 here; one that came through the DCC server has type
    // 2.
    EXPECT_EQ(w->strType, 0);
    EXPECT_EQ(w->strIP, "127.0.0.1");
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 5000))
        << w->Status().toStdString();
    EXPECT_EQ(readFile(answer.FullPathname), data);
    // Created for the user alone.
    EXPECT_EQ(QFileInfo(answer.FullPathname).permissions() & 0x0077, QFileDevice::Permissions());
    // QList::value gives 0 for an index outside the list, so index -1 before the first
    // acknowledgement is harmless and the wait simply goes on.
    ASSERT_TRUE(waitFor([&] { return acksIn(bob.acks).value(acksIn(bob.acks).size() - 1) == quint32(data.size()); }, 3000));
    const QList<quint32> acks = acksIn(bob.acks);
    // The count has to rise from one acknowledgement to the next; a repeated or falling one would
    // mean an arrival was counted twice or not at all.
    for (qsizetype i = 1; i < acks.size(); ++i)
        EXPECT_GT(acks[i], acks[i - 1]);
    EXPECT_EQ(w->ScanCaption(), "&Virus Scan");
    EXPECT_TRUE(w->OpenVisible());
    EXPECT_EQ(w->ProgressValue(), w->ProgressMaximum());
    // Under a second still shows as time.
    EXPECT_NEAR(shownSeconds(figure(w, "lblElapsed")), w->lngTimeElapsed / 1000.0, 0.051)
        << figure(w, "lblElapsed").toStdString();
    EXPECT_EQ(events("ONFILECONNECT"), QStringList{QStringLiteral("ONFILECONNECT|INBOUND|bob|2")});

    // The sender's close after the end: complete, reported once.
    bob.socket->disconnectFromHost();
    // The window was complete before this close, so the event must say true. Comparing the whole
    // list shows that it was raised once.
    ASSERT_TRUE(waitFor([&] { return !events("ONFILECLOSE").isEmpty(); }, 3000));
    EXPECT_EQ(events("ONFILECLOSE"), QStringList{QStringLiteral("ONFILECLOSE|INBOUND|bob|true|2")});
    EXPECT_EQ(w->Status(), "DCC File Receive Complete\r\nConnection Closed");
    EXPECT_FALSE(w->ScanVisible());
}

TEST_F(DccFileTest, ABacklogIsTakenABoundedAmountAtATime)
{
    // More than the receiver holds at once, all sent in one go.
    const QByteArray data = pattern(5 * frmDccFile::ReceiveTurn + 3, 11);
    TestSender bob;
    // With no piece size set, everything is written in one call and queues up in front of the
    // receiver.
    bob.data = data;
    const quint16 port = bob.listen();
    answer.FullPathname = recv(QStringLiteral("backlog.bin"));
    offerFile(QStringLiteral("backlog.bin"), data.size(), port);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 10000))
        << w->Status().toStdString() << " " << w->lngTotalReceived;
    EXPECT_EQ(readFile(answer.FullPathname), data);
    ASSERT_TRUE(waitFor([&] { return acksIn(bob.acks).value(acksIn(bob.acks).size() - 1) == quint32(data.size()); }, 3000));
    // No step may exceed ReceiveTurn, so this size takes at least six acknowledgements: five full
    // steps and one for the 3 bytes left.
    expectBoundedSteps(acksIn(bob.acks));
}

TEST_F(DccFileTest, AnEarlyCloseIsIncompleteAndBytesPastTheOfferNeverReachTheDisk)
{
    TestSender bob;
    bob.data = pattern(5000);
    const quint16 port = bob.listen();
    answer.FullPathname = recv(QStringLiteral("short.bin"));
    offerFile(QStringLiteral("short.bin"), 10000, port);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    // The bytes must be counted before the close is sent, so this part checks a close on an idle
    // connection and not one that arrives together with data.
    ASSERT_TRUE(waitFor([&] { return w->lngTotalReceived == 5000; }, 3000));
    bob.socket->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return !events("ONFILECLOSE").isEmpty(); }, 3000));
    EXPECT_EQ(events("ONFILECLOSE"), QStringList{QStringLiteral("ONFILECLOSE|INBOUND|bob|false|2")});
    EXPECT_EQ(w->Status(), "DCC File Receive Incomplete \r\nConnection Closed");

    // The opposite case: 3000 bytes are sent for an offer of 1000. The file must end at 1000, and
    // the last acknowledgement must name 1000 too, not what came over the wire.
    TestSender carol;
    carol.data = pattern(3000, 3);
    const quint16 port2 = carol.listen();
    answer.FullPathname = recv(QStringLiteral("more.bin"));
    offerFile(QStringLiteral("more.bin"), 1000, port2);
    ASSERT_TRUE(waitFor([&] { return files().size() == 2; }, 3000));
    frmDccFile *w2 = files()[1];
    ASSERT_TRUE(waitFor([&] { return w2->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 3000));
    EXPECT_EQ(readFile(answer.FullPathname), carol.data.left(1000));
    EXPECT_TRUE(waitFor([&] { return acksIn(carol.acks).value(acksIn(carol.acks).size() - 1) == 1000u; }, 3000));
}

TEST_F(DccFileTest, ArrivalsTakenInOneReadAreAcknowledgedOnceWithTheTotalAlsoAcrossTheWrap)
{
    // Every piece reaches the receiver before it reads: one batch, one
    // acknowledgement, of everything held (with what was there before a
    // resume, modulo 2^32).
    const struct {
        // The expected value is local + pieces * piece modulo 2^32. For below.bin that is G4 -
        // 1000 + 3000, which leaves 2000; for wide.bin 3 * G4 - 10 + 8000, which leaves 7990.
        // at.bin starts exactly on the wrap, where the local copy by itself would count as 0.
        const char *name;
        qint64 local; // bytes held before; resumed when not 0
        int pieces;
        int piece;
        quint32 ack;
    } cases[] = {
        {"fresh.bin", 0, 20, 1000, 20000},
        {"below.bin", G4 - 1000, 3, 1000, 2000},
        {"at.bin", G4, 5, 100, 500},
        {"wide.bin", 3 * G4 - 10, 2, 4000, 7990},
    };
    // The partial local copies are written before any transfer has had a reason to make the
    // folder.
    QDir().mkpath(recv());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = recv(QString::fromLatin1(c.name));
        // A recognisable end for the local copy. It is compared afterwards to show that the new
        // bytes went behind it and not over it.
        const QByteArray head = pattern(4096, 29);
        if (c.local > 0)
            writeSparse(target, c.local, head);
        // The windows of earlier cases are still listed, so a new one is recognised by the count
        // going up by one.
        const int before = int(files().size());
        TestSender bob;
        bob.data = pattern(qint64(c.pieces) * c.piece, 31);
        bob.piece = c.piece;
        bob.burst = true;
        const qint64 size = c.local + bob.data.size();
        const quint16 port = bob.listen();
        answer = {target, c.local > 0};
        // Called for its side effect: lines sent during the previous case are dropped, and the
        // search for the resume request sees this case's lines.
        sent();
        offerFile(QString::fromLatin1(c.name), size, port);
        ASSERT_TRUE(waitFor([&] { return files().size() == before + 1; }, 3000));
        frmDccFile *w = files().last();
        // A resume needs a handshake first. The window asks with port and position, and the test's
        // acceptance repeats both; only then does the window connect to the sender. A new file
        // connects without it.
        if (c.local > 0) {
            QStringList lines;
            ASSERT_TRUE(waitFor([&] {
                lines << sent();
                return lines.join('\n').contains(QStringLiteral("DCC RESUME file.ext ") + QString::number(port) +
                                                 QLatin1Char(' ') + QString::number(c.local));
            }, 3000)) << lines.join('\n').toStdString();
            fromBob(QStringLiteral("DCC ACCEPT file.ext ") + QString::number(port) + QLatin1Char(' ') +
                    QString::number(c.local));
        }
        ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 5000))
            << w->Status().toStdString();
        ASSERT_TRUE(waitFor([&] { return bob.acks.size() >= 4; }, 3000));
        // One acknowledgement has arrived; the extra time gives a second one the chance to show up
        // before the list is compared.
        spinEventLoop(50);
        // The whole list is compared, not just its last entry: several acknowledgements ending in
        // the right total would mean the batch was read in parts.
        EXPECT_EQ(acksIn(bob.acks), QList<quint32>{c.ack});
        EXPECT_EQ(w->lngTotalReceived, size);
        EXPECT_EQ(QFileInfo(target).size(), size);
        EXPECT_EQ(readTail(target, c.local), bob.data);
        // Reads from 4096 bytes before the old end and keeps those bytes alone, so the check does
        // not depend on the new data.
        if (c.local > 0) {
            EXPECT_EQ(readTail(target, c.local - head.size()).left(head.size()), head);
        }
        // Removed before the next case, as these files reach several GiB in apparent size.
        QFile::remove(target);
    }
}

TEST_F(DccFileTest, APeerThatClosesWithItsLastBytesHasThemWrittenAndAcknowledgedFirst)
{
    // The close comes right behind the data, before the receiver read it
    // (beyond several turns' worth in the last case): nothing that came
    // before the close is lost, every batch is acknowledged with the total,
    // and the count decides complete or not.
    const struct {
        // The window's verdict depends on sent against offered and not on how the connection
        // ended; all three cases end with the same kind of close. The last one leaves 3 full turns
        // and 5 bytes to be taken after the close may already have been noticed.
        const char *name;
        qint64 sent;
        qint64 offered;
        bool complete;
    } cases[] = {
        {"part.bin", 5000, 10000, false},
        {"whole.bin", 10000, 10000, true},
        {"turns.bin", 3 * frmDccFile::ReceiveTurn + 5, 4 * frmDccFile::ReceiveTurn, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case waits for a close event and compares the whole list, so the events of the
        // previous case have to go first.
        scripts->events.clear();
        const int before = int(files().size());
        ClosingSender bob;
        bob.data = pattern(c.sent, 37);
        const quint16 port = bob.listen();
        // Port 0 means the sender could not listen, and no thread was started.
        ASSERT_NE(port, 0);
        answer = {recv(QString::fromLatin1(c.name)), false};
        offerFile(QString::fromLatin1(c.name), c.offered, port);
        ASSERT_TRUE(waitFor([&] { return files().size() == before + 1; }, 3000));
        frmDccFile *w = files().last();
        ASSERT_TRUE(waitFor([&] { return !events("ONFILECLOSE").isEmpty(); }, 10000)) << w->Status().toStdString();
        EXPECT_EQ(events("ONFILECLOSE"), QStringList{QStringLiteral("ONFILECLOSE|INBOUND|bob|") +
                                                     (c.complete ? QStringLiteral("true") : QStringLiteral("false")) +
                                                     QStringLiteral("|2")});
        EXPECT_EQ(w->Status(), c.complete ? QStringLiteral("DCC File Receive Complete\r\nConnection Closed")
                                          : QStringLiteral("DCC File Receive Incomplete \r\nConnection Closed"));
        EXPECT_EQ(w->lngTotalReceived, c.sent);
        EXPECT_EQ(readFile(answer.FullPathname), bob.data);
        // The sender's thread fills the acknowledgements, so it has to be joined before they are
        // read. The window has closed by now, which lets that thread finish.
        bob.wait();
        const QList<quint32> acks = acksIn(bob.acks);
        ASSERT_FALSE(acks.isEmpty());
        EXPECT_EQ(acks.last(), quint32(c.sent));
        expectBoundedSteps(acks);
    }
}

TEST_F(DccFileTest, ASenderThatKeepsTheSocketFullNeverHoldsTheEventLoop)
{
    // A sender that writes as fast as the kernel takes it: the receiver
    // never waits inside a turn for more, the loop keeps turning, and every
    // byte lands in order, each acknowledgement a bounded step up to the
    // offered size.
    ClosingSender bob;
    bob.data = pattern(32 * 1024 * 1024, 41);
    const quint16 port = bob.listen();
    ASSERT_NE(port, 0);
    answer = {recv(QStringLiteral("fast.bin")), false};
    QElapsedTimer gap, whole;
    // The longest pause between two timer ticks. Timer and receiver share one event loop, so a
    // receiver that stays in its handler too long shows up here.
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(2);
    // restart returns the time since the previous tick and begins the next measurement in one
    // step, so no time between ticks is lost.
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
    offerFile(QStringLiteral("fast.bin"), bob.data.size(), port);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    whole.start();
    gap.start();
    tick.start();
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 60000))
        << w->Status().toStdString() << " " << w->lngTotalReceived;
    tick.stop();
    const qint64 elapsed = whole.elapsed();
    // The limit is relative to the transfer, so it holds on slow and fast machines alike. For a
    // transfer of 300 ms the loop may pause for at most 99 ms. A receiver that took everything in
    // one go would come close to the full 300.
    EXPECT_LT(longest, elapsed / 3) << "transfer " << elapsed << " ms";
    EXPECT_EQ(readFile(answer.FullPathname), bob.data);
    // The loop has to run until the window has closed its side, because the sender's thread keeps
    // reading until then and the join below stops the loop.
    ASSERT_TRUE(waitFor([&] { return w->Status() == QLatin1String("DCC File Receive Complete\r\nConnection Closed"); }, 5000))
        << w->Status().toStdString();
    bob.wait();
    const QList<quint32> acks = acksIn(bob.acks);
    ASSERT_FALSE(acks.isEmpty());
    EXPECT_EQ(acks.last(), quint32(bob.data.size()));
    expectBoundedSteps(acks);
}

TEST_F(DccFileTest, AResumedReceiveOfManyBlocksLandsBehindTheLocalCopy)
{
    // Arrivals of many blocks after a resume land behind the bytes already
    // there, and the acknowledgements count those bytes too.
    QDir().mkpath(recv());
    const QString target = recv(QStringLiteral("resumed.bin"));
    // An odd length, so the join between old and new bytes does not fall on a block boundary of a
    // round size.
    const QByteArray head = pattern(100003, 47);
    writeBytes(target, head);
    ClosingSender bob;
    bob.data = pattern(3 * 1024 * 1024 + 5, 53);
    const qint64 size = head.size() + bob.data.size();
    const quint16 port = bob.listen();
    ASSERT_NE(port, 0);
    answer = {target, true};
    sent();
    offerFile(QStringLiteral("resumed.bin"), size, port);
    QStringList lines;
    // The lines are collected over several rounds because the request may come in a later round
    // than other lines. On failure they are printed.
    ASSERT_TRUE(waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC RESUME file.ext ") + QString::number(port) +
                                         QLatin1Char(' ') + QString::number(head.size()));
    }, 3000)) << lines.join('\n').toStdString();
    fromBob(QStringLiteral("DCC ACCEPT file.ext ") + QString::number(port) + QLatin1Char(' ') +
            QString::number(head.size()));
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 10000))
        << w->Status().toStdString() << " " << w->lngTotalReceived;
    EXPECT_EQ(w->lngTotalReceived, size);
    EXPECT_EQ(readFile(target), head + bob.data);
    // The sender's close is taken before the test waits for the sender.
    ASSERT_TRUE(waitFor([&] { return w->Status() == QLatin1String("DCC File Receive Complete\r\nConnection Closed"); }, 5000))
        << w->Status().toStdString();
    bob.wait();
    const QList<quint32> acks = acksIn(bob.acks);
    ASSERT_FALSE(acks.isEmpty());
    EXPECT_EQ(acks.last(), quint32(size));
    // The acknowledgements start above the local copy, so the first step is measured from its
    // size.
    expectBoundedSteps(acks, quint32(head.size()));
}

TEST(DccLowWater, NeverAboveWhatTheSenderSendsAheadNorTheRestOfTheFile)
{
    constexpr qint64 most = frmDccFile::ReceiveLowWater, least = frmDccFile::MinLowWater;
    // The expected mark is the smallest of the bytes ahead, the bytes left and the full mark; when
    // that falls below the minimum it is 1, so that any arrival wakes the receiver. With most - 3
    // bytes left, for instance, waiting for the full mark would wait for bytes that do not exist.
    const struct {
        qint64 ahead, left, mark;
    } cases[] = {
        {8 * most, 100 * most, most}, // a fast stream: the full mark
        {least + 1, 100 * most, least + 1}, // a sender that keeps little ahead
        {8 * most, most - 3, most - 3}, // the last bytes of the file
        {8 * most, least - 1, 1}, // too little to wait for: every arrival
        {least - 1, 100 * most, 1},
        {1024, 100 * most, 1}, // a sender of small blocks that waits for each
        {8 * most, 0, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frmDccFile::LowWaterFor(c.ahead, c.left), c.mark) << c.ahead << " ahead, " << c.left << " left";
}

TEST_F(DccFileTest, SendersThatWaitForAcknowledgementsNeverStallTheReceive)
{
    // Each sender keeps its connection open until the last acknowledgement,
    // so no close wakes the receiver for the last bytes: they must be taken
    // and acknowledged on their own, whatever the socket's low-water mark
    // and however the blocks were split.
    constexpr qint64 K = 1024;
    const struct {
        const char *name;
        QList<qint64> blocks;
        bool pause;
    } cases[] = {
        // Waits for each block's acknowledgement; the last block is short.
        {"paced.bin", {256 * K, 256 * K, 256 * K, 256 * K, 256 * K, 1000}, true},
        // Blocks that shrink below what the sender sent ahead before.
        {"shrinking.bin", {900 * K, 900 * K, 100 * K, 70 * K, 100 * K, 7}, true},
        // All at once, the last bytes below any mark, then a wait for the end.
        {"stream.bin", {3 * 1024 * K + 1000}, false},
    };
    QDir().mkpath(recv());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = int(files().size());
        AckPacedSender bob;
        bob.blocks = c.blocks;
        bob.pause = c.pause;
        // The sender takes its end from this size, so it has to be the exact sum of the blocks.
        // For paced.bin that is 5 * 262144 + 1000 = 1311720 bytes.
        bob.data = pattern(std::accumulate(c.blocks.begin(), c.blocks.end(), qint64(0)), 59);
        const quint16 port = bob.listen();
        ASSERT_NE(port, 0);
        answer = {recv(QString::fromLatin1(c.name)), false};
        offerFile(QString::fromLatin1(c.name), bob.data.size(), port);
        ASSERT_TRUE(waitFor([&] { return files().size() == before + 1; }, 3000));
        frmDccFile *w = files().last();
        // The sender gives up a wait after 5 s and closes, so a receiver that leaves bytes lying
        // does not hang here but ends incomplete and fails this check.
        ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 20000))
            << w->Status().toStdString() << " " << w->lngTotalReceived;
        // The sender closes only once it has the final acknowledgement.
        ASSERT_TRUE(waitFor([&] { return w->Status() == QLatin1String("DCC File Receive Complete\r\nConnection Closed"); }, 5000))
            << w->Status().toStdString();
        bob.wait();
        EXPECT_EQ(readFile(answer.FullPathname), bob.data);
        const QList<quint32> acks = acksIn(bob.acks);
        ASSERT_FALSE(acks.isEmpty());
        EXPECT_EQ(acks.last(), quint32(bob.data.size()));
        expectBoundedSteps(acks);
        // The unpaced case has a single block, whose end was checked above. In the paced ones each
        // running total must appear among the acknowledgements: 262144, 524288 and so on for
        // paced.bin.
        if (c.pause) {
            // Every block's end was acknowledged before the next one left.
            qint64 total = 0;
            for (const qint64 block : c.blocks)
                EXPECT_TRUE(acks.contains(quint32(total += block))) << total;
        }
    }
}

TEST_F(DccFileTest, AFailingWriteStopsTheReceiveWithWhatReachedTheFile)
{
    // The file may grow only so far (a full disk refuses the same way):
    // what reached it stays, nothing past it is acknowledged, and the
    // transfer stops with the system's reason.
    constexpr rlim_t cap = 3 * 1024 * 1024 + 100;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // The hard limit must lie above the cap because only the soft limit is lowered. An ordinary
    // process may raise a soft limit again, but not a hard one.
    ASSERT_TRUE(old.rlim_max == RLIM_INFINITY || old.rlim_max > cap);
    // The limit is refused with an error instead of the signal, and the
    // sender may write after the receiver closed.
    const auto oldXfsz = std::signal(SIGXFSZ, SIG_IGN);
    const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    // Puts the limit and both signal handlers back on any way out, including a failed assertion.
    // It is declared before the sender and so destroyed after it: the sender's thread has ended by
    // the time a broken pipe would raise a signal again.
    struct Restore {
        rlimit limit;
        void (*xfsz)(int);
        void (*pipe)(int);
        ~Restore()
        {
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, xfsz);
            std::signal(SIGPIPE, pipe);
        }
    } restore{old, oldXfsz, oldPipe};
    QDir().mkpath(recv());
    ClosingSender bob;
    bob.data = pattern(8 * 1024 * 1024, 43);
    const quint16 port = bob.listen();
    ASSERT_NE(port, 0);
    answer = {recv(QStringLiteral("capped.bin")), false};
    const rlimit capped{cap, old.rlim_max};
    // The limit holds for the whole process and any file it writes. It is therefore set just
    // before the offer and lifted as soon as the failure shows.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    offerFile(QStringLiteral("capped.bin"), bob.data.size(), port);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Failed")); }, 10000))
        << w->Status().toStdString() << " " << w->lngTotalReceived;
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The text is built from the system's own message for a file that is too large, so the test
    // does not depend on its wording.
    EXPECT_EQ(w->Status(), QStringLiteral("DCC File Receive Failed\r\n") + QString::fromLocal8Bit(strerror(EFBIG)));
    EXPECT_EQ(w->windowTitle(), "DCC File Receive - Failed");
    EXPECT_EQ(w->lngTotalReceived, qint64(cap));
    // The partial file is kept up to the exact byte where the system refused.
    EXPECT_EQ(readFile(answer.FullPathname), bob.data.left(qint64(cap)));
    // The receiver closed: the sender's wait ends.
    bob.wait();
    const QList<quint32> acks = acksIn(bob.acks);
    ASSERT_FALSE(acks.isEmpty());
    // At most the cap, not equal to it: the bytes of the turn in which the write failed reached
    // the file in part and need not have been acknowledged.
    EXPECT_LE(acks.last(), quint32(cap));
    expectBoundedSteps(acks);
    // Nothing more is taken.
    spinEventLoop(50);
    // The sender had 8 MiB ready, far more than the cap, so a receiver that went on reading after
    // the failure would show a higher count here.
    EXPECT_EQ(w->lngTotalReceived, qint64(cap));
}

TEST_F(DccFileTest, AResumeConnectsOnlyAfterTheMatchingAccept)
{
    const QByteArray data = pattern(50000, 11);
    const QString path = recv(QStringLiteral("movie.bin"));
    QDir().mkpath(recv());
    writeBytes(path, data.left(3000));
    TestSender bob;
    // The test's sender knows nothing of resuming, so it is given just the bytes behind the first
    // 3000.
    bob.data = data.mid(3000);
    const quint16 port = bob.listen();
    answer = {path, true};
    offerFile(QStringLiteral("movie.bin"), data.size(), port);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    QStringList lines;
    waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC RESUME"));
    }, 3000);
    EXPECT_TRUE(lines.contains(QStringLiteral("PRIVMSG bob :") + CtcpMark + QStringLiteral("DCC RESUME file.ext ") +
                               QString::number(port) + QStringLiteral(" 3000") + CtcpMark))
        << lines.join('\n').toStdString();
    EXPECT_EQ(consoleHas(QStringLiteral("* Attempting to Resume from File Position 3000/50000 (") + path + ")"), 1)
        << consoleText().toStdString();
    // No connection before the sender says yes.
    spinEventLoop(300);
    // The sender has been listening since before the offer, so a connection made too early would
    // have succeeded and be seen here.
    EXPECT_FALSE(bob.connected());
    EXPECT_EQ(w->Status(), "Waiting for DCC ACCEPT ...");
    // An acceptance for another port or position changes nothing.
    fromBob(QStringLiteral("DCC ACCEPT file.ext ") + QString::number(port + 1) + QStringLiteral(" 3000"));
    spinEventLoop(200);
    EXPECT_FALSE(bob.connected());

    fromBob(QStringLiteral("DCC ACCEPT file.ext ") + QString::number(port) + QStringLiteral(" 3000"));
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 5000))
        << w->Status().toStdString();
    EXPECT_EQ(readFile(path), data);
    // The first acknowledgement counts the bytes that were there before.
    ASSERT_TRUE(waitFor([&] { return acksIn(bob.acks).value(acksIn(bob.acks).size() - 1) == quint32(data.size()); }, 3000));
    // A count that started with this connection could begin at or below 3000; one that includes
    // the local copy has to be above it from the first acknowledgement on.
    EXPECT_GT(acksIn(bob.acks).first(), 3000u);
}

TEST_F(DccFileTest, AResumeWithAWrongPositionOrNoAcceptStops)
{
    const QString path = recv(QStringLiteral("x.bin"));
    QDir().mkpath(recv());
    writeBytes(path, pattern(100));
    TestSender bob;
    const quint16 port = bob.listen();
    answer = {path, true};
    offerFile(QStringLiteral("x.bin"), 1000, port);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return w->Status() == QLatin1String("Waiting for DCC ACCEPT ..."); }, 3000));
    // The port is right but the position is 0 where 100 was asked for. Going on would put the
    // start of the file behind the local copy, so the window stops and leaves the copy as it was.
    fromBob(QStringLiteral("DCC ACCEPT file.ext ") + QString::number(port) + QStringLiteral(" 0"));
    ASSERT_TRUE(waitFor([&] { return w->Status().contains(QLatin1String("Resume position mismatch")); }, 3000));
    spinEventLoop(200);
    EXPECT_FALSE(bob.connected());
    EXPECT_EQ(readFile(path), pattern(100));

    // Without any acceptance the time-out ends the wait.
    setDcc(QStringLiteral("DCCSendTimeout"), QStringLiteral("1"));
    answer = {path, true};
    // The same sender and port can be offered again because the first window never connected. The
    // time-out is set before this offer and applies to the new window.
    offerFile(QStringLiteral("x.bin"), 1000, port);
    ASSERT_TRUE(waitFor([&] { return files().size() == 2; }, 3000));
    frmDccFile *w2 = files()[1];
    ASSERT_TRUE(waitFor([&] { return w2->Status().startsWith(QLatin1String("DCC Receive Session Timed out")); }, 4000))
        << w2->Status().toStdString();
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Receive Session Timed out from bob")), 1);
    EXPECT_FALSE(bob.connected());
}

TEST_F(DccFileTest, ALocalFileLongerThanTheOfferIsNeverResumed)
{
    const QString path = recv(QStringLiteral("long.bin"));
    QDir().mkpath(recv());
    // 2000 bytes here against 1000 offered: there is no rest to fetch. The refusal comes before a
    // window is opened, and the local file keeps its content.
    writeBytes(path, pattern(2000));
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("1"));
    setDcc(QStringLiteral("AutoAcceptFileExists"), QStringLiteral("1"));
    // Auto-accept from loopback asks first; the user's resume is refused too.
    answer = {path, true};
    TestSender bob;
    offerFile(QStringLiteral("long.bin"), 1000, bob.listen());
    ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("not shorter than the offer")) == 1; }, 3000))
        << consoleText().toStdString();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(readFile(path), pattern(2000));
}

TEST_F(DccFileTest, PeerFileNamesNeverLeaveTheReceiveFolder)
{
    TestSender bob;
    const quint16 port = bob.listen();
    // Both kinds of slash separate folders, and just the last part is kept. A leading dot turns
    // into an underscore, so no hidden file is made: \"../../.bashrc\" gives \"_bashrc\". A name
    // that is only dots or a device name such as CON has no usable rest and is refused.
    const struct {
        const char *offered;
        const char *proposed; // nullptr: refused without asking
    } cases[] = {
        {"../../.bashrc", "_bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"..", nullptr},
        {"CON", nullptr},
    };
    // The default answer declines, so a proposed name can be checked without a transfer starting.
    answer = {};
    for (const auto &c : cases) {
        asked.clear();
        console.lines.clear();
        offerFile(QString::fromUtf8(c.offered), 100, port);
        if (c.proposed) {
            ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }, 3000)) << c.offered;
            EXPECT_EQ(asked[0].file, QString::fromUtf8(c.proposed));
        } else {
            ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("* DCC - Refusing the file name")) == 1; }, 3000))
                << c.offered;
            EXPECT_TRUE(asked.isEmpty());
        }
    }
    EXPECT_TRUE(files().isEmpty());

    // Automatic acceptance never connects to loopback without asking, and
    // the question carries the cleaned name.
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("1"));
    answer = {};
    asked.clear();
    console.lines.clear();
    offerFile(QStringLiteral("../../.bashrc"), 100, port);
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }, 3000));
    EXPECT_EQ(asked[0].file, "_bashrc");
    EXPECT_EQ(consoleHas(QStringLiteral(": asking first")), 1) << consoleText().toStdString();
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(DccFileTest, TypeRulesEmptyFilesAndIgnoreAll)
{
    TestSender bob;
    const quint16 port = bob.listen();
    // The list has a space after the comma and lower-case entries; \"com\" must still match, and
    // the message shows the type in capitals.
    setDcc(QStringLiteral("DCCIgnoreFileType"), QStringLiteral("exe, com"));
    offerFile(QStringLiteral("run.com"), 100, port);
    offerFile(QStringLiteral("empty.txt"), 0, port);
    // Both offers are settled with a console line and without a question, so the wait counts
    // lines.
    ASSERT_TRUE(waitFor([&] { return console.lines.size() >= 2; }, 3000));
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC - Ignoring File type [COM] for file (run.com)")), 1) << consoleText().toStdString();
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC - Ignoring 0 Byte File (empty.txt)")), 1);
    setDcc(QStringLiteral("IgnoreDCCFile"), QStringLiteral("1"));
    offerFile(QStringLiteral("a.txt"), 100, port);
    ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("* DCC File Receive Ignored (a.txt) from bob")) == 1; }, 3000));
    EXPECT_TRUE(asked.isEmpty());
    // A declined question says so.
    setDcc(QStringLiteral("IgnoreDCCFile"), QStringLiteral("0"));
    answer = {};
    offerFile(QStringLiteral("b.txt"), 100, port);
    ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("* DCC Send Rejected - b.txt - from bob")) == 1; }, 3000));
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(DccFileTest, ATargetThatIsALinkOrNoFolderFailsWithoutTouchingAnything)
{
    QDir().mkpath(recv());
    const QString outside = folder.path() + QStringLiteral("victim.txt");
    writeBytes(outside, "keep me");
    // The link stands inside the receive folder under the accepted name but points outside it.
    // Writing through it would change the other file.
    ASSERT_TRUE(QFile::link(outside, recv(QStringLiteral("link.txt"))));
    TestSender bob;
    bob.data = pattern(100);
    answer = {recv(QStringLiteral("link.txt")), false};
    offerFile(QStringLiteral("link.txt"), 100, bob.listen());
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Failed")); }, 3000));
    EXPECT_EQ(w->windowTitle(), "DCC File Receive - Failed");
    EXPECT_EQ(readFile(outside), "keep me");
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC File Error - Path not Accessible for ")), 1) << consoleText().toStdString();

    // A folder part that is a file: the path cannot be made.
    writeBytes(recv(QStringLiteral("plain")), "x");
    TestSender carol;
    carol.data = pattern(100);
    // The file \"plain\" stands where a folder would be needed, so opening the target must fail,
    // again with the failed status.
    answer = {recv(QStringLiteral("plain/inner.txt")), false};
    offerFile(QStringLiteral("inner.txt"), 100, carol.listen());
    ASSERT_TRUE(waitFor([&] { return files().size() == 2; }, 3000));
    frmDccFile *w2 = files()[1];
    ASSERT_TRUE(waitFor([&] { return w2->Status().startsWith(QLatin1String("DCC File Receive Failed")); }, 3000));
}

TEST_F(DccFileTest, AStalledPeerIsTimedOut)
{
    setDcc(QStringLiteral("DCCSendTimeout"), QStringLiteral("2"));
    TestSender bob;
    bob.data = pattern(1000);
    bob.hold = true;
    answer = {recv(QStringLiteral("slow.bin")), false};
    offerFile(QStringLiteral("slow.bin"), 5000, bob.listen());
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return bob.connected(); }, 3000));
    // Sent once the connection is up, because hold kept the connection handler from sending. After
    // these 1000 of 5000 bytes the sender stays silent without closing, which leaves only the
    // time-out to end the transfer.
    bob.sendAll();
    ASSERT_TRUE(waitFor([&] { return w->lngTotalReceived == 1000; }, 3000));
    ASSERT_TRUE(waitFor([&] { return !events("ONFILECLOSE").isEmpty(); }, 5000));
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Transfer stalled - nothing from bob for 2 seconds")), 1)
        << consoleText().toStdString();
    EXPECT_EQ(events("ONFILECLOSE"), QStringList{QStringLiteral("ONFILECLOSE|INBOUND|bob|false|2")});
    EXPECT_TRUE(waitFor([&] { return !bob.connected(); }, 3000));
}

TEST_F(DccFileTest, TheTimeOutLimitComesFromItsSetting)
{
    // Zero is kept as a value of its own. Negative numbers, texts that are no number and an empty
    // setting fall back to 120.
    const struct {
        const char *value;
        int limit;
    } cases[] = {{"30", 30}, {"0", 0}, {"-5", 120}, {"abc", 120}, {"", 120}};
    for (const auto &c : cases) {
        setDcc(QStringLiteral("DCCSendTimeout"), QString::fromLatin1(c.value));
        // Built anew after each change of the setting, and without any transfer.
        frmDccFile w;
        EXPECT_EQ(w.TimeOutLimit(), c.limit) << c.value;
    }
}

TEST_F(DccFileTest, AnOwnFileIsOfferedAfterItsPortListensAndPacedByAcknowledgements)
{
    // Two windows and a bit: both kinds of acknowledgement move it on.
    const QByteArray data = pattern(2 * frmDccFile::SendWindow + 123, 5);
    const QString path = folder.path() + QStringLiteral("my file.bin");
    writeBytes(path, data);
    const quint16 port = freePort();
    // Opens the window and its listening port. The receiver needs the port to be open when the
    // offer arrives, so the listening port is checked before the offer is looked for.
    server().StartDCCFile(QStringLiteral("bob"), port, path, false);
    QStringList lines;
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    // The fields of an offer are separated by spaces, so a space in the name would shift the ones
    // behind it.
    EXPECT_EQ(w->strFileName, "my_file.bin");
    EXPECT_EQ(w->ListeningPort(), port);
    ASSERT_TRUE(waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC SEND"));
    }, 3000));
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("NOTICE bob :DCC Send my_file.bin (")));
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral(" ") + QString::number(data.size()) + CtcpMark));

    TestReceiver carol;
    carol.mode = TestReceiver::Acks::None;
    ASSERT_TRUE(carol.connectTo(port));
    // The data goes as soon as the receiver is there (a resume is settled
    // before it connects) ...
    qint64 mostQueued = 0;
    // Takes a sample each time a wait checks its condition, so the peak is followed throughout the
    // transfer. It returns true to be chained in front of the real condition.
    const auto queued = [&] {
        mostQueued = std::max(mostQueued, w->QueuedBytes());
        return true;
    };
    ASSERT_TRUE(waitFor([&] { return queued() && w->ConnectedState() == 2 && !carol.received.isEmpty(); }, 3000));
    EXPECT_EQ(w->Status(), "Connection Established\r\nSending File ...");
    // ... a bounded amount at a time in the socket, not the whole window, the
    // rest as the socket drains, still without any acknowledgement, until the
    // window is full; there it stops.
    ASSERT_TRUE(waitFor([&] { return queued() && carol.received.size() >= frmDccFile::SendWindow; }, 5000));
    // One block may be added while the queue is still below its limit, so the peak can exceed
    // SocketQueue by up to one FileBlock.
    EXPECT_LE(mostQueued, frmDccFile::SocketQueue + frmDccFile::FileBlock);
    // Exactly the window: less would mean the sender stopped too early, more that it ran ahead of
    // the acknowledgements.
    EXPECT_EQ(carol.received.size(), frmDccFile::SendWindow);
    const qint64 stalledAt = carol.received.size();
    spinEventLoop(200);
    EXPECT_EQ(carol.received.size(), stalledAt);

    // Acknowledgements in pieces and two at once keep it going to the end.
    carol.mode = TestReceiver::Acks::Split;
    // Nothing is arriving any more, so take() would not run and no acknowledgement would follow.
    // This one, written by hand, opens the window again.
    carol.socket.write(ack(carol.received.size()));
    ASSERT_TRUE(waitFor([&] { return carol.received.size() > frmDccFile::SendWindow + 1024 * 1024; }, 5000));
    carol.mode = TestReceiver::Acks::Merged;
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Send Complete")); }, 10000))
        << w->Status().toStdString() << " " << carol.received.size();
    // Digests are compared instead of the data, so a failure prints two short values and not
    // megabytes of bytes.
    EXPECT_EQ(QCryptographicHash::hash(carol.received, QCryptographicHash::Sha256),
              QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    EXPECT_EQ(w->Acknowledged(), data.size());
    // The sender closes after the last acknowledgement; no close event then.
    EXPECT_TRUE(waitFor([&] { return carol.socket.state() != QAbstractSocket::ConnectedState; }, 3000));
    EXPECT_TRUE(events("ONFILECLOSE").isEmpty());
    EXPECT_EQ(events("ONFILECONNECT"), QStringList{QStringLiteral("ONFILECONNECT|OUTBOUND|bob|2")});
}

TEST_F(DccFileTest, AResumeRequestMovesTheStartAndIsAnsweredOnlyForAnOpenOffer)
{
    const QByteArray data = pattern(20000, 9);
    const QString path = folder.path() + QStringLiteral("song.bin");
    writeBytes(path, data);
    const quint16 port = freePort();
    server().StartDCCFile(QStringLiteral("bob"), port, path, false);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    sent();
    // The receiver asks first and connects once it is accepted.
    fromBob(QStringLiteral("DCC RESUME file.ext ") + QString::number(port) + QStringLiteral(" 3000"));
    QStringList lines;
    ASSERT_TRUE(waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC ACCEPT"));
    }, 3000));
    EXPECT_TRUE(lines.contains(QStringLiteral("PRIVMSG bob :") + CtcpMark + QStringLiteral("DCC ACCEPT file.ext ") +
                               QString::number(port) + QStringLiteral(" 3000") + CtcpMark));
    TestReceiver carol;
    // Makes the acknowledgements count from the resumed position. Without it the last one would be
    // 17000, and the send of 20000 bytes would not be seen as complete.
    carol.base = 3000;
    ASSERT_TRUE(carol.connectTo(port));
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Send Complete")); }, 5000));
    EXPECT_EQ(carol.received, data.mid(3000));
    EXPECT_EQ(consoleHas(QStringLiteral("--> DCC File Resumed from 3000")), 1) << consoleText().toStdString();

    // Once sending, a late request is not answered.
    sent();
    fromBob(QStringLiteral("DCC RESUME file.ext ") + QString::number(port) + QStringLiteral(" 100"));
    spinEventLoop(300);
    // The request names a position that would be valid for an open offer, so the silence is due to
    // the transfer's state alone.
    EXPECT_FALSE(sent().join('\n').contains(QStringLiteral("DCC ACCEPT")));

    // A receiver that connects first and asks afterwards is sent the file
    // from its start: the data was on its way before the request came.
    const quint16 port2 = freePort();
    server().StartDCCFile(QStringLiteral("bob"), port2, path, false);
    ASSERT_TRUE(waitFor([&] { return files().size() == 2; }, 3000));
    frmDccFile *w2 = files()[1];
    sent();
    TestReceiver dave;
    ASSERT_TRUE(dave.connectTo(port2));
    // Waiting for the first bytes fixes the order: the request that follows really comes after the
    // data has started.
    ASSERT_TRUE(waitFor([&] { return !dave.received.isEmpty(); }, 3000));
    fromBob(QStringLiteral("DCC RESUME file.ext ") + QString::number(port2) + QStringLiteral(" 3000"));
    ASSERT_TRUE(waitFor([&] { return w2->Status().startsWith(QLatin1String("DCC File Send Complete")); }, 5000));
    EXPECT_EQ(dave.received, data);
    EXPECT_FALSE(sent().join('\n').contains(QStringLiteral("DCC ACCEPT")));
}

TEST_F(DccFileTest, ASendShowsTheTimeFromTheConnectionAndTheRateOfWhatWasAcknowledged)
{
    const QByteArray data = pattern(300000, 17);
    const QString path = folder.path() + QStringLiteral("timed.bin");
    writeBytes(path, data);
    const quint16 port = freePort();
    server().StartDCCFile(QStringLiteral("bob"), port, path, false);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    TestReceiver carol;
    carol.mode = TestReceiver::Acks::None;
    // Started before the connection and read after the end, it encloses the time the window
    // measures and gives its upper limit. The pause of 400 ms before the acknowledgement gives the
    // lower one.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(carol.connectTo(port));
    // Everything arrived, but the receiver says so only later: the send
    // lasts until then, and its figures say so.
    ASSERT_TRUE(waitFor([&] { return carol.received.size() == data.size(); }, 3000));
    spinEventLoop(400);
    EXPECT_FALSE(w->Status().startsWith(QLatin1String("DCC File Send Complete")));
    carol.socket.write(ack(data.size()));
    carol.socket.flush();
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Send Complete")); }, 3000));
    const qint64 total = clock.elapsed();
    EXPECT_GE(w->lngTimeElapsed, 400);
    EXPECT_LE(w->lngTimeElapsed, total);
    // The label has one decimal, so rounding alone can make a difference of 0.05 s; the rest
    // allows for inexact floating point.
    EXPECT_NEAR(shownSeconds(figure(w, "lblElapsed")), w->lngTimeElapsed / 1000.0, 0.051)
        << figure(w, "lblElapsed").toStdString();
    // Bytes per second from a time in milliseconds: 300000 bytes in 500 ms would be 600000.
    // Counting only up to the last write would leave out the wait for the acknowledgement and show
    // too high a rate.
    EXPECT_NEAR(double(w->lngBps), data.size() * 1000.0 / double(w->lngTimeElapsed), 1.0);
    EXPECT_EQ(figure(w, "lblBytesSec"), FormatSize(w->lngBps) + QStringLiteral(" / Second"));
    EXPECT_EQ(figure(w, "lblReceived"), FormatSize(data.size()));
}

TEST_F(DccFileTest, AReceiverThatAcknowledgesLateNeverHasMoreThanTheWindowInFlight)
{
    const QByteArray data = pattern(3 * frmDccFile::SendWindow + 4567, 21);
    const QString path = folder.path() + QStringLiteral("late.bin");
    writeBytes(path, data);
    const quint16 port = freePort();
    server().StartDCCFile(QStringLiteral("bob"), port, path, false);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    TestReceiver carol;
    carol.mode = TestReceiver::Acks::Behind;
    // Held back this far, the acknowledgements leave the sender just 1 MiB of its window. A sender
    // that ignored them would soon exceed the limit checked below.
    carol.lag = frmDccFile::SendWindow - 1024 * 1024;
    carol.total = data.size();
    ASSERT_TRUE(carol.connectTo(port));
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Send Complete")); }, 20000))
        << w->Status().toStdString() << " " << carol.received.size();
    EXPECT_EQ(QCryptographicHash::hash(carol.received, QCryptographicHash::Sha256),
              QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    EXPECT_LE(carol.mostUnacknowledged, frmDccFile::SendWindow);
    // Shows that the lag really took effect. Without it the upper limit above would also hold for
    // a sender that was never slowed down.
    EXPECT_GT(carol.mostUnacknowledged, carol.lag);
    EXPECT_EQ(w->Acknowledged(), data.size());
}

TEST_F(DccFileTest, AReceiverThatLeavesWithoutAcknowledgingAllIsIncomplete)
{
    const QString path = folder.path() + QStringLiteral("gone.bin");
    writeBytes(path, pattern(20000));
    const quint16 port = freePort();
    server().StartDCCFile(QStringLiteral("bob"), port, path, false);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    TestReceiver carol;
    carol.mode = TestReceiver::Acks::None;
    ASSERT_TRUE(carol.connectTo(port));
    ASSERT_TRUE(waitFor([&] { return w->ConnectedState() == 2; }, 3000));
    // Everything is on its way at once, but nobody said it arrived.
    ASSERT_TRUE(waitFor([&] { return carol.received.size() == 20000; }, 3000));
    // Acknowledges 1000 of the 20000 bytes that arrived and leaves. What the socket delivered does
    // not count for the sender, so the result is incomplete and the acknowledged figure stays at
    // 1000.
    carol.socket.write(ack(1000));
    carol.socket.flush();
    carol.socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return !events("ONFILECLOSE").isEmpty(); }, 3000));
    EXPECT_EQ(events("ONFILECLOSE"), QStringList{QStringLiteral("ONFILECLOSE|OUTBOUND|bob|false|2")});
    EXPECT_EQ(w->Status(), "DCC File Send Incomplete \r\nConnection Closed");
    EXPECT_EQ(w->Acknowledged(), 1000);
    EXPECT_EQ(w->ScanCaption(), "&Re-send");
}

TEST_F(DccFileTest, AResumeAtTheEndStopsTheSend)
{
    const QString path = folder.path() + QStringLiteral("done.bin");
    writeBytes(path, pattern(5000));
    const quint16 port = freePort();
    server().StartDCCFile(QStringLiteral("bob"), port, path, false);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    // The position equals the file size, so there is nothing left to send. The offer is withdrawn
    // and its port closed instead of waiting for a receiver.
    fromBob(QStringLiteral("DCC RESUME file.ext ") + QString::number(port) + QStringLiteral(" 5000"));
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Send Canceled")); }, 3000));
    EXPECT_EQ(consoleHas(QStringLiteral("--> DCC File Resumed stopped, current file size equal to resume file position")),
              1);
    EXPECT_EQ(w->ListeningPort(), 0);
}

TEST_F(DccFileTest, FilesPastFourGibibytesResumeNearTheirEndBothWays)
{
    const QByteArray tail = pattern(256 * 1024, 13);
    // The last 256 KiB of the file straddle the 4 GiB mark, half of them before it and half
    // behind.
    const qint64 size = G4 + 128 * 1024;

    // Sending: the receiver resumes 128 KiB before the 4 GiB mark and
    // acknowledges with 32-bit counts that wrap.
    const QString source = folder.path() + QStringLiteral("huge.img");
    writeSparse(source, size, tail);
    const quint16 port = freePort();
    server().StartDCCFile(QStringLiteral("bob"), port, source, false);
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->lngFileSize, size);
    QStringList lines;
    ASSERT_TRUE(waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC SEND"));
    }, 3000));
    EXPECT_TRUE(lines.join('\n').contains(QLatin1Char(' ') + QString::number(size) + CtcpMark)) << lines.join('\n').toStdString();
    const qint64 start = size - tail.size();
    fromBob(QStringLiteral("DCC RESUME file.ext ") + QString::number(port) + QLatin1Char(' ') + QString::number(start));
    ASSERT_TRUE(waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC ACCEPT"));
    }, 3000));
    TestReceiver carol;
    // The acknowledgements run from below 2^32 up to 131072 after the wrap. The sender has to turn
    // such small counts back into positions beyond 4 GiB to see that it is done.
    carol.base = start;
    ASSERT_TRUE(carol.connectTo(port));
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Send Complete")); }, 5000))
        << w->Status().toStdString();
    EXPECT_EQ(carol.received, tail);
    EXPECT_EQ(w->Acknowledged(), size);

    // Receiving: a local copy that stops 64 KiB short is continued.
    const QString target = recv(QStringLiteral("huge.img"));
    QDir().mkpath(recv());
    const qint64 local = size - 64 * 1024;
    // The local copy ends at G4 + 65536 and holds the first 192 KiB of the tail, so one comparison
    // of the last 256 KiB covers both the old bytes and the new ones.
    writeSparse(target, local, tail.left(tail.size() - 64 * 1024));
    TestSender dave;
    dave.data = tail.right(64 * 1024);
    dave.piece = 4096;
    const quint16 port2 = dave.listen();
    answer = {target, true};
    offerFile(QStringLiteral("huge.img"), size, port2);
    ASSERT_TRUE(waitFor([&] { return files().size() == 2; }, 3000));
    frmDccFile *r = files()[1];
    lines.clear();
    ASSERT_TRUE(waitFor([&] {
        lines << sent();
        return lines.join('\n').contains(QStringLiteral("DCC RESUME"));
    }, 3000));
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("DCC RESUME file.ext ") + QString::number(port2) +
                                          QLatin1Char(' ') + QString::number(local)));
    fromBob(QStringLiteral("DCC ACCEPT file.ext ") + QString::number(port2) + QLatin1Char(' ') + QString::number(local));
    ASSERT_TRUE(waitFor([&] { return r->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 5000))
        << r->Status().toStdString();
    EXPECT_EQ(QFileInfo(target).size(), size);
    EXPECT_EQ(readTail(target, size - tail.size()), tail);
    ASSERT_TRUE(waitFor([&] { return acksIn(dave.acks).value(acksIn(dave.acks).size() - 1) == quint32(size - G4); }, 3000));
    const QList<quint32> acks = acksIn(dave.acks);
    // The local copy of G4 + 65536 bytes and the first piece of 4096 give 69632 after the wrap.
    // The pieces are sent with pauses, so the first is acknowledged alone.
    EXPECT_EQ(acks.first(), quint32((local + 4096) & 0xffffffff));
}

TEST_F(DccFileTest, DccSendCommandFindsTheFileAndSilentSendsNeedOne)
{
    Interpreter::Services services;
    services.windows = std::make_shared<FormCommandWindows>();
    // Puts a real interpreter in place, so that the typed commands below go all the way to the
    // file windows.
    program().Commands = std::make_shared<Interpreter>(std::move(services));
    const auto run = [](const QString &line) { ::ParseCommands(line, 2); };
    QDir().mkpath(recv());
    writeBytes(recv(QStringLiteral("a b.txt")), "hello");
    writeBytes(recv(QStringLiteral("empty.txt")), QByteArray());

    run(QStringLiteral("/dcc send bob missing.txt"));
    EXPECT_EQ(consoleHas(QStringLiteral("* The File '") + recv(QStringLiteral("missing.txt")) +
                         QStringLiteral("' does not exist - Can not send")),
              1)
        << consoleText().toStdString();
    // A FIFO would block the sending: refused, saying why.
    ASSERT_EQ(::mkfifo(QFile::encodeName(recv(QStringLiteral("pipe.txt"))).constData(), 0600), 0);
    run(QStringLiteral("/dcc send bob pipe.txt"));
    EXPECT_EQ(consoleHas(QStringLiteral("* The File '") + recv(QStringLiteral("pipe.txt")) +
                         QStringLiteral("' is not a regular file - Can not send")),
              1)
        << consoleText().toStdString();
    // Picked in the dialog too.
    setFileDialogHook([&](const FileDialogRequest &) {
        return FileDialogAnswer{true, {recv(QStringLiteral("pipe.txt"))}, 0};
    });
    run(QStringLiteral("/dcc send bob"));
    // The hook refers to variables of this test and must not outlive its use.
    setFileDialogHook({});
    EXPECT_TRUE(waitFor(
        [&] {
            return consoleHas(QStringLiteral("* DCC - Not Sending (") + recv(QStringLiteral("pipe.txt")) +
                              QStringLiteral("): it is not a regular file")) == 1;
        },
        3000))
        << consoleText().toStdString();
    run(QStringLiteral("/dcc -send bob"));
    EXPECT_EQ(consoleHas(QStringLiteral("* No DCC File specified. Needed for silent DCC Send")), 1);
    run(QStringLiteral("/dcc send bob empty.txt"));
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC - Not Sending 0 Byte File (") + recv(QStringLiteral("empty.txt")) + ")"), 1);
    EXPECT_TRUE(files().isEmpty());

    // The extra spaces before and behind the name are dropped, but the one inside belongs to it.
    // The window keeps the true path for reading and offers the name with an underscore.
    run(QStringLiteral("/dcc send bob  a b.txt "));
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->strFullPath, recv(QStringLiteral("a b.txt")));
    EXPECT_EQ(w->strFileName, "a_b.txt");
    EXPECT_EQ(w->ListeningPort(), w->lngPort);
    EXPECT_FALSE(w->Silent);

    // Without a file the dialog asks, in the send folder.
    QString askedFolder;
    setFileDialogHook([&](const FileDialogRequest &r) {
        askedFolder = r.initialFolder;
        return FileDialogAnswer{true, {recv(QStringLiteral("a b.txt"))}, 0};
    });
    setDcc(QStringLiteral("RememberSendFolder"), QStringLiteral("1"));
    run(QStringLiteral("/dcc send carol"));
    setFileDialogHook({});
    ASSERT_TRUE(waitFor([&] { return files().size() == 2; }, 3000));
    EXPECT_EQ(askedFolder, recv());
    // With the setting on, the folder of the picked file is stored for the next time.
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("SendFolder")), recv());

    run(QStringLiteral("/dcc -send dave a b.txt"));
    ASSERT_TRUE(waitFor([&] { return files().size() == 3; }, 3000));
    EXPECT_TRUE(files()[2]->Silent);
}

// ---- The DCC Server -------------------------------------------------------------

class DccServerTest : public DccFileTest {
protected:
    // Does not own the server; the chat services do. It is valid until they let go of it, which
    // TearDown or a test's own reset does.
    clsDccServer *dccServer = nullptr;
    quint16 port = 0;

    void SetUp() override
    {
        DccFileTest::SetUp();
        auto s = std::make_shared<clsDccServer>();
        // Port 0 has the system choose, and the real number is read back for the clients.
        ASSERT_TRUE(s->Listen(0));
        port = quint16(s->ListeningPort());
        dccServer = s.get();
        chatServices().DccServer = s;
        program().CurrentServerKey = 2;
    }

    // A remote program talking to the DCC server directly. Replies and acknowledgements go into
    // the same buffer, so tests clear it when the talk turns from lines to raw counts.
    struct Client {
        QTcpSocket socket;
        QByteArray got;
        bool open(quint16 port)
        {
            QObject::connect(&socket, &QTcpSocket::readyRead, [this] { got += socket.readAll(); });
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(3000);
        }
        void send(const QByteArray &b)
        {
            socket.write(b);
            socket.flush();
        }
        // The state changes while the event loop runs, so this is meant to be polled from a wait.
        bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    };
};

TEST_F(DccServerTest, AFileOfferIsAnsweredAndReceivedWithRawAcknowledgements)
{
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("1"));
    const QByteArray data = pattern(2048, 21);
    Client bob;
    ASSERT_TRUE(bob.open(port));
    // The request may come in pieces.
    bob.send("120 bob 2048 ../../my ");
    // Gives the server a chance to see the unfinished line, which must be kept and not taken for a
    // request.
    spinEventLoop(50);
    bob.send("file.txt\r\n");
    // The answer carries the own nick and the position to start from, 0 for a new file. The client
    // may send data only after it.
    ASSERT_TRUE(waitFor([&] { return bob.got == "121 me 0\r\n"; }, 3000)) << bob.got.toStdString();
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->strType, 2);
    EXPECT_EQ(w->strFullPath, QFileInfo(recv()).canonicalFilePath() + QStringLiteral("/my file.txt"));
    // The text of the answer would otherwise stand in front of the acknowledgements and shift
    // their groups of four bytes.
    bob.got.clear();
    // Data that begins like a request is data once the transfer runs.
    bob.send("100 " + data.mid(4, 1000));
    spinEventLoop(50);
    // 1004 bytes went first and 1044 follow, together the 2048 announced. The file has to contain
    // the leading \"100 \" as well.
    bob.send(data.mid(1004));
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 3000))
        << w->Status().toStdString();
    EXPECT_EQ(readFile(w->strFullPath), "100 " + data.mid(4));
    // Acknowledgements are the four bytes alone.
    ASSERT_TRUE(waitFor([&] { return bob.got.size() % 4 == 0 && acksIn(bob.got).value(acksIn(bob.got).size() - 1) == 2048; }, 3000));
    EXPECT_FALSE(bob.got.contains("\r\n"));
    EXPECT_TRUE(files().size() == 1);
    bob.socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return w->windowTitle() == QLatin1String("DCC File Receive - Closed"); }, 3000));
}

TEST_F(DccServerTest, ALargeStreamIsTakenABoundedAmountAtATime)
{
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("1"));
    const QByteArray data = pattern(5 * frmDccFile::ReceiveTurn + 3, 23);
    Client bob;
    ASSERT_TRUE(bob.open(port));
    bob.send("120 bob " + QByteArray::number(data.size()) + " big.bin\r\n");
    ASSERT_TRUE(waitFor([&] { return bob.got == "121 me 0\r\n"; }, 3000)) << bob.got.toStdString();
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    // Emptied before the data goes, since expectBoundedSteps needs the buffer to hold
    // acknowledgements from its first byte.
    bob.got.clear();
    bob.send(data);
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 10000))
        << w->Status().toStdString() << " " << w->lngTotalReceived;
    EXPECT_EQ(readFile(w->strFullPath), data);
    ASSERT_TRUE(waitFor([&] { return acksIn(bob.got).value(acksIn(bob.got).size() - 1) == quint32(data.size()); }, 3000));
    expectBoundedSteps(acksIn(bob.got));
}

TEST_F(DccServerTest, AnOfferToAnExistingFileTakesANewNameAndADeclineSendsNothing)
{
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("1"));
    QDir().mkpath(recv());
    writeBytes(recv(QStringLiteral("song.mp3")), "old");
    Client bob;
    ASSERT_TRUE(bob.open(port));
    // A bare line feed ends the request as well as the pair used elsewhere.
    bob.send("120 bob 3 song.mp3\n");
    ASSERT_TRUE(waitFor([&] { return bob.got == "121 me 0\r\n"; }, 3000));
    bob.send("new");
    frmDccFile *w = waitFile();
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return w->Status().startsWith(QLatin1String("DCC File Receive Complete")); }, 3000));
    // The existing file keeps its content, and the new one gets a number in front of its
    // extension.
    EXPECT_EQ(readFile(recv(QStringLiteral("song.mp3"))), "old");
    EXPECT_EQ(readFile(recv(QStringLiteral("song (1).mp3"))), "new");

    // Asked and declined: the rejection line, no answer, the connection ends.
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("0"));
    answer = {};
    Client carol;
    ASSERT_TRUE(carol.open(port));
    carol.send("120 carol 10 x.txt\r\n");
    ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("* DCC Send Rejected - x.txt - from carol")) == 1; }, 3000));
    ASSERT_EQ(asked.size(), 1);
    // A direct connection has no IRC sender mask to show, so the question comes with an empty
    // sender; the nick from the request still appears in the console line.
    EXPECT_EQ(asked[0].sender, QString());
    EXPECT_TRUE(waitFor([&] { return carol.closed(); }, 3000));
    EXPECT_TRUE(carol.got.isEmpty());

    // Resumed when the user says so: the answer names the position.
    writeBytes(recv(QStringLiteral("part.bin")), "12345");
    answer = {recv(QStringLiteral("part.bin")), true};
    Client dave;
    ASSERT_TRUE(dave.open(port));
    dave.send("120 dave 8 part.bin\r\n");
    // Five bytes are already here, so the answer asks for the data from position 5, and the three
    // bytes sent next complete the eight.
    ASSERT_TRUE(waitFor([&] { return dave.got == "121 me 5\r\n"; }, 3000)) << dave.got.toStdString();
    EXPECT_EQ(consoleHas(QStringLiteral("* Attempting to Resume from File Position 5/8 (")), 1);
    dave.send("678");
    ASSERT_TRUE(waitFor([&] { return readFile(recv(QStringLiteral("part.bin"))) == "12345678"; }, 3000));
}

TEST_F(DccServerTest, ChatRequestsTraversalNamesJunkAndLimits)
{
    Client bob;
    ASSERT_TRUE(bob.open(port));
    bob.send("100 Bob\r\n");
    ASSERT_TRUE(waitFor([&] { return bob.got == "101 me\r\n"; }, 3000)) << bob.got.toStdString();
    // No reply was queued, so the box was answered with Yes, and the chat window opens.
    EXPECT_TRUE(prompts->boxes.contains(QStringLiteral("DCC Chat Request|Bob wants a DCC Chat, will you accept?")));
    frmDccChat *chat = nullptr;
    for (ChildWindow *w : program().OpenWindows->Windows())
        if (auto *c = qobject_cast<frmDccChat *>(w->Object()))
            chat = c;
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->strType, 2);
    EXPECT_EQ(chat->windowTitle(), "DCC Server Chat Bob@127.0.0.1");
    bob.send("hello there\n");
    ASSERT_TRUE(waitFor([&] { return chat->ChatView()->toPlainText().contains(QStringLiteral("<Bob> hello there")); }, 3000));
    // Sent through the server with the number the window keeps for its connection; the server adds
    // the line end.
    dccServer->SendData(QStringLiteral("hi"), chat->DCCServerSocket);
    ASSERT_TRUE(waitFor([&] { return bob.got.endsWith("hi\r\n"); }, 3000));
    bob.socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return chat->windowTitle() == QLatin1String("DCC Chat - Closed"); }, 3000));

    // Refused names, other numbers and endless lines get no answer.
    for (const QByteArray &line : {QByteArray("120 eve 10 ..\r\n"), QByteArray("120 eve 10 a\x01" "b\r\n"),
                                   QByteArray("130 eve\r\n"), QByteArray(2000, 'x')}) {
        // A new client for each line, as the server closes the connection after each of them.
        Client eve;
        ASSERT_TRUE(eve.open(port));
        eve.send(line);
        EXPECT_TRUE(waitFor([&] { return eve.closed(); }, 3000)) << line.left(20).toStdString();
        EXPECT_TRUE(eve.got.isEmpty());
    }
    EXPECT_TRUE(files().isEmpty());

    // Requests waiting for their line are limited per address.
    std::vector<std::unique_ptr<Client>> idle;
    // These clients connect and send nothing, so their requests stay pending. The two beyond the
    // limit must be closed and the others left open.
    for (int i = 0; i < clsDccServer::MaxPendingPerAddress + 2; ++i) {
        idle.push_back(std::make_unique<Client>());
        ASSERT_TRUE(idle.back()->open(port));
    }
    spinEventLoop(200);
    EXPECT_EQ(dccServer->PendingCount(), clsDccServer::MaxPendingPerAddress);
    int closed = 0;
    for (auto &c : idle)
        closed += c->closed() ? 1 : 0;
    EXPECT_EQ(closed, 2);
}

TEST_F(DccServerTest, TheCommandReportsAPortItCannotListenOn)
{
    // The fixture's server would count as already switched on. The pointer to it in the fixture is
    // not used from here on.
    chatServices().DccServer.reset();
    Interpreter::Services services;
    services.windows = std::make_shared<FormCommandWindows>();
    program().Commands = std::make_shared<Interpreter>(std::move(services));
    const auto run = [](const QString &line) { ::ParseCommands(line, 2); };
    // Keeps its port busy for the rest of the test, so that listening on it has to fail.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
    run(QStringLiteral("/dccserver on ") + QString::number(taken.serverPort()));
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Server could not listen on Port ") + QString::number(taken.serverPort())), 1)
        << consoleText().toStdString();
    EXPECT_FALSE(clsDccServer::Current());
    run(QStringLiteral("/dccserver off"));
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Server is already off")), 1);

    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    const quint16 free = probe.serverPort();
    // Closed before the command runs, so the number just learned is free again.
    probe.close();
    run(QStringLiteral("/dccserver ON ") + QString::number(free));
    ASSERT_TRUE(clsDccServer::Current());
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Server live on Port ") + QString::number(free)), 1);
    run(QStringLiteral("/dccserver on"));
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Server is already live on Port ") + QString::number(free)), 1);
    run(QStringLiteral("/dccserver off"));
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Server disabled from Port ") + QString::number(free)), 1);
    EXPECT_FALSE(clsDccServer::Current());
    Client late;
    late.socket.connectToHost(QHostAddress::LocalHost, free);
    // Switching off has to close the port itself, not just clear the state that the command
    // reports.
    EXPECT_FALSE(late.socket.waitForConnected(1000));
    run(QStringLiteral("/dccserver"));
    EXPECT_EQ(consoleHas(QStringLiteral("/dccserver ON|OFF [port]")), 1) << consoleText().toStdString();
    // A number that is no port fails as the listener would (6), a text that
    // is no number as a type mismatch (13); neither switches anything on.
    run(QStringLiteral("/dccserver on 70000"));
    run(QStringLiteral("/dccserver on seventy"));
    EXPECT_FALSE(clsDccServer::Current());
    const QByteArray errors = folder.read(QStringLiteral("logs/errors.txt"));
    EXPECT_EQ(errors.count("Error Number:6 : Overflow"), 1) << errors.toStdString();
    EXPECT_EQ(errors.count("Error Number:13 : Type mismatch"), 1) << errors.toStdString();
}

// ---- The accept dialog --------------------------------------------------------------

TEST_F(DccFileTest, TheAcceptDialogProposesAsksAndTimesOut)
{
    setDcc(QStringLiteral("ReceiveFolder"), folder.path() + QStringLiteral("in/"));
    {
        // The dialog is filled and answered without being shown, by calling what its buttons would
        // call.
        clsDCCAccept a;
        a.Fill(QStringLiteral("bob!b@h"), QStringLiteral("x.zip"), 5000, 2);
        EXPECT_EQ(a.Dialog()->txtFilename->text(), folder.path() + QStringLiteral("in/x.zip"));
        EXPECT_EQ(a.Dialog()->lblFileSize->text(), "5000");
        // A bare name typed in goes to the download folder.
        a.Dialog()->txtFilename->setText(QStringLiteral("typed.zip"));
        a.Dialog()->Accept();
        EXPECT_EQ(a.FullPathname(), folder.path() + QStringLiteral("download/typed.zip"));
        EXPECT_FALSE(a.ResumeFile());
    }
    const QString existing = folder.path() + QStringLiteral("in/have.bin");
    QDir().mkpath(folder.path() + QStringLiteral("in"));
    writeBytes(existing, pattern(1000));
    // The replies go to the questions in turn. Yes to the first takes the path and writes anew; No
    // and then Yes resumes. After a second No, or when a resume is refused for size, a notice
    // follows, and the path stays empty. In the last case both sizes are 1000, so no bytes are
    // left to resume.
    const struct {
        QList<int> replies;
        qint64 offered;
        const char *path; // "" declined (still open)
        bool resume;
    } cases[] = {
        {{Prompter::Yes}, 5000, "have", false},
        {{Prompter::No, Prompter::Yes}, 5000, "have", true},
        {{Prompter::No, Prompter::No, Prompter::Ok}, 5000, "", false},
        // The local file is as long as the offer: no resume.
        {{Prompter::No, Prompter::Yes, Prompter::Ok}, 1000, "", false},
    };
    for (const auto &c : cases) {
        clsDCCAccept a;
        a.Fill(QStringLiteral("bob!b@h"), existing, c.offered, 2);
        EXPECT_EQ(a.Dialog()->txtFilename->text(), existing);
        prompts->boxes.clear();
        prompts->replies = c.replies;
        a.Dialog()->Accept();
        EXPECT_EQ(a.FullPathname(), *c.path ? existing : QString()) << c.replies.size();
        EXPECT_EQ(a.ResumeFile(), c.resume);
        // As many boxes as replies: no reply was left over, and no further question got the
        // default Yes.
        EXPECT_EQ(prompts->boxes.size(), c.replies.size());
    }

    // Browse remembers the folder when asked to, and skips the questions.
    setDcc(QStringLiteral("RememberReceiveFolder"), QStringLiteral("1"));
    {
        clsDCCAccept a;
        a.Fill(QStringLiteral("bob!b@h"), QStringLiteral("y.zip"), 10, 2);
        // Takes the place of the system's file dialog and picks a file that exists. Accept would
        // ask about it if the path had been typed or proposed.
        a.Dialog()->BrowseForFile = [&](const QString &title, const QString &start) {
            EXPECT_EQ(title, "Enter Filename");
            EXPECT_EQ(start, folder.path() + QStringLiteral("in/y.zip"));
            return existing;
        };
        a.Dialog()->Browse();
        prompts->boxes.clear();
        a.Dialog()->Accept();
        EXPECT_EQ(a.FullPathname(), existing);
        EXPECT_TRUE(prompts->boxes.isEmpty());
    }
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("ReceiveFolder")),
              folder.path() + QStringLiteral("in/"));

    // The time-out declines, also what is answered after it.
    setDcc(QStringLiteral("DCCGetTimeout"), QStringLiteral("2"));
    clsDCCAccept a;
    a.Fill(QStringLiteral("bob!b@h"), QStringLiteral("z.zip"), 10, 2);
    EXPECT_EQ(a.Dialog()->TimeOut(), 2);
    // Ticks are called directly instead of waiting for a timer. With a limit of 2 the first must
    // not end the dialog and the second must.
    a.Dialog()->Tick();
    EXPECT_FALSE(a.Dialog()->TimedOut());
    a.Dialog()->Tick();
    EXPECT_TRUE(a.Dialog()->TimedOut());
    // An answer given after the time-out must leave the path empty, or the caller would accept an
    // offer it has already treated as declined.
    a.Dialog()->Accept();
    EXPECT_EQ(a.FullPathname(), QString());
    setDcc(QStringLiteral("DCCGetTimeout"), QStringLiteral("soon"));
    clsDCCAccept b;
    EXPECT_EQ(b.Dialog()->TimeOut(), 120);

    // Whois and Ignore run for the sender's nick; without one they do nothing.
    b.Fill(QStringLiteral("bob!b@h"), QStringLiteral("z.zip"), 10, 2);
    b.Dialog()->Whois();
    b.Dialog()->Ignore();
    // Each command is recorded with the connection's key in front. The nick is the part of the
    // sender's mask before the exclamation mark.
    EXPECT_EQ(commands->take(), (QStringList{QStringLiteral("2:/whois bob"), QStringLiteral("2:/ignore bob")}));
    clsDCCAccept c;
    c.Fill(QString(), QStringLiteral("z.zip"), 10, 2);
    c.Dialog()->Whois();
    EXPECT_TRUE(commands->take().isEmpty());
}

TEST_F(DccFileTest, ButtonsScanOpenAndCloseThroughArgumentLists)
{
    frmDccFile w;
    // The name holds spaces and a semicolon. Passed through a shell it would fall apart into
    // several words and commands; here it must arrive as one argument.
    w.strFullPath = folder.path() + QStringLiteral("got it; rm -rf.txt");
    QString program_;
    QStringList args;
    // Catches the program start, so nothing is really run and the program and its arguments can be
    // compared separately.
    w.StartProgram = [&](const QString &p, const QStringList &a, const QString &) {
        program_ = p;
        args = a;
        return true;
    };
    QList<QUrl> opened;
    w.OpenWithDesktop = [&](const QUrl &u) { opened << u; };
    // Only a finished receive offers the scan; the caption picks the action.
    w.strType = 0;
    // The quotes keep the space in the program's path. %file% is replaced after the line has been
    // split into arguments, or the spaces in the file name would split it too.
    setDcc(QStringLiteral("VirusScanner"), QStringLiteral("\"/opt/scan dir/scan\" --quiet %file%"));
    w.findChild<QPushButton *>(QStringLiteral("cmdScan"))->setText(QStringLiteral("&Virus Scan"));
    w.cmdScan_Click();
    EXPECT_EQ(program_, "/opt/scan dir/scan");
    EXPECT_EQ(args, (QStringList{QStringLiteral("--quiet"), w.strFullPath}));
    setDcc(QStringLiteral("VirusScanner"), QString());
    prompts->boxes.clear();
    w.cmdScan_Click();
    EXPECT_EQ(prompts->boxes, QStringList{QStringLiteral("Virus Scan|No virus scanner has been set in DCC Options/Folders")});

    // Open asks first and goes to the desktop's handler, never runs the file.
    prompts->replies = {Prompter::No};
    w.cmdOpen_Click();
    // Refused, so the desktop must not have been asked at all; the same click with Yes then adds
    // exactly one entry.
    EXPECT_TRUE(opened.isEmpty());
    prompts->replies = {Prompter::Yes};
    w.cmdOpen_Click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(w.strFullPath)});
    w.cmdExplore_Click();
    // The folder itself is opened, not the file. chopped(1) takes off the slash at the end of the
    // fixture's path.
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(folder.path().chopped(1)));
}

} // namespace
