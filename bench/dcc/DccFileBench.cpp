// A file over loopback: a DCC file window sends it to a receiver of the
// bench's own (a thread that reads and acknowledges every arrival, as DCC
// receivers do), against a plain socket copy of the same bytes between two
// threads, in the same run and interleaved. While the window sends, a 5 ms
// timer on the UI thread records the longest gap between its ticks. Each
// round then lets a window receive the file from a sender thread of the
// bench's own that does not wait for acknowledgements, with the same gap
// meter, against a raw copy of the same stream from that sender into a file
// (recv() into one 1 MiB buffer and write() it, on a plain socket: the least
// any receiver does). A receive round runs both sides twice, mirrored, so
// a machine whose speed drifts weighs on both alike; during a receive the
// receiving thread holds the first CPU the process may use and the sender
// the second, the same for both sides (left to the scheduler, the two
// would at times share a CPU, more in one transfer than in the next). The
// sender of a window's receive closes once the whole file is acknowledged.
//
//   bench_dcc [MiB=1024] [rounds=3] [first round=0] [parts=send,receive]
//
// Parts names the pairs to run: "send", "receive" or both (for profiling one
// side alone); a pair not run prints 0.
//
// A first round is not counted. Prints per round and the medians: MB/s of
// each side, their ratios and the longest UI stall in ms (each round also
// the receiving and the sending thread's wake-ups and CPU time on both sides
// of the receive); the worst stall of all rounds last.
//
// The files live on a tmpfs (BENCH_TMPFS, default /dev/shm), so a disk's
// write-back does not set the pace; every port is taken from BENCH_PORTS
// (default 20000-29999), below the kernel's ephemeral range, where no
// outgoing connection of another program can hold it.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/ChatServices.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "dcc/DccFileProtocol.h"
#include "dcc/frmDccFile.h"

namespace {

// Wake-ups (voluntary context switches) and CPU time of the calling thread.
struct ThreadUse {
    long wakes = 0;
    double cpuMs = 0;
    static ThreadUse now()
    {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return {u.ru_nvcsw, (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3};
    }
    ThreadUse since(const ThreadUse &before) const { return {wakes - before.wakes, cpuMs - before.cpuMs}; }
};
// The receiving and the sending thread's use in the last receive of each kind.
ThreadUse rawUse, dccUse, rawSenderUse, dccSenderUse;

// The CPUs the process may use, as it started.
cpu_set_t allowedCpus;

// Holds the calling thread on the nth CPU the process may use (the receiver
// on the first, the sender on the second), so both sides of a receive run
// with the same placement instead of wherever the scheduler puts them; back
// to all of them at the end. With a single CPU nothing changes.
class Pinned {
public:
    explicit Pinned(int nth)
    {
        if (CPU_COUNT(&allowedCpus) < 2)
            return;
        for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowedCpus) || seen++ != nth)
                continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            m_pinned = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
            break;
        }
    }
    ~Pinned()
    {
        if (m_pinned)
            pthread_setaffinity_np(pthread_self(), sizeof allowedCpus, &allowedCpus);
    }
    Pinned(const Pinned &) = delete;
    Pinned &operator=(const Pinned &) = delete;

private:
    bool m_pinned = false;
};

// Reads from the socket until `size` bytes came; acknowledges each arrival
// with the 4-byte count when ack is set. Both copies receive through it.
qint64 receive(QTcpSocket &s, qint64 size, bool ack)
{
    qint64 total = 0;
    QByteArray buf(1 << 20, Qt::Uninitialized);
    while (total < size && (s.bytesAvailable() > 0 || s.waitForReadyRead(10000))) {
        qint64 n;
        while ((n = s.read(buf.data(), buf.size())) > 0) {
            total += n;
            if (ack) {
                const quint32 v = quint32(total & 0xffffffff);
                const char a[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
                s.write(a, 4);
            }
        }
        if (ack)
            s.flush();
    }
    if (ack)
        s.waitForBytesWritten(3000);
    return total;
}

// A 5 ms timer on the UI thread; the longest time between two of its ticks
// (or from the last tick to the end) is how long the event loop stalled.
class GapMeter {
public:
    GapMeter()
    {
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_gap.restart()); });
        m_gap.start();
        m_tick.start();
    }
    double finish()
    {
        m_tick.stop();
        return double(std::max(m_longest, m_gap.elapsed()));
    }

private:
    QTimer m_tick;
    QElapsedTimer m_gap;
    qint64 m_longest = 0;
};

// One turn of the event loop as the program runs it: asleep until an event
// comes (the gap meter's tick wakes it at least every 5 ms). With a time
// limit, processEvents never sleeps: the window would be timed on a thread
// that spins.
void waitForEvents()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A loopback listener on a free port of BENCH_PORTS.
bool listenLow(QTcpServer &server)
{
    int low = 20000, high = 29999;
    const QList<QByteArray> range = qgetenv("BENCH_PORTS").split('-');
    if (range.size() == 2) {
        low = range[0].toInt();
        high = range[1].toInt();
    }
    const int span = std::max(1, high - low + 1);
    const int start = int(QRandomGenerator::global()->bounded(span));
    for (int i = 0; i < span; ++i)
        if (server.listen(QHostAddress::LocalHost, quint16(low + (start + i) % span)))
            return true;
    std::fprintf(stderr, "no free port in %d-%d\n", low, high);
    return false;
}

// The same file through a plain socket: read in the window's block size,
// at most the window's socket queue held back, timed from the connection
// to the last byte read as the window's send is.
double plainCopy(const QString &path, qint64 size)
{
    std::atomic<int> port{0};
    qint64 got = 0;
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> startNs{0}, endNs{0};
    std::unique_ptr<QThread> reader(QThread::create([&] {
        QTcpServer server;
        listenLow(server);
        port = server.serverPort();
        server.waitForNewConnection(5000);
        std::unique_ptr<QTcpSocket> in(server.nextPendingConnection());
        got = receive(*in, size, false);
        endNs = clock.nsecsElapsed();
    }));
    reader->start();
    while (port == 0)
        QThread::msleep(1);
    std::unique_ptr<QThread> writer(QThread::create([&] {
        QTcpSocket out;
        out.connectToHost(QHostAddress::LocalHost, quint16(port.load()));
        out.waitForConnected(3000);
        QFile f(path);
        f.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        startNs = clock.nsecsElapsed();
        for (QByteArray block; !(block = f.read(frmDccFile::FileBlock)).isEmpty();) {
            out.write(block);
            while (out.bytesToWrite() >= frmDccFile::SocketQueue)
                out.waitForBytesWritten(1000);
        }
        while (out.bytesToWrite() > 0 && out.waitForBytesWritten(1000)) {
        }
    }));
    writer->start();
    reader->wait();
    writer->wait();
    const double s = double(endNs - startNs) / 1e9;
    if (got != size)
        std::fprintf(stderr, "plain copy got %lld of %lld\n", static_cast<long long>(got), static_cast<long long>(size));
    return size / s / 1e6;
}

double dccSend(const QString &path, qint64 size, double *stallMs)
{
    auto *w = new frmDccFile;
    qint32 p = 0;
    {
        QTcpServer probe;
        listenLow(probe);
        p = probe.serverPort();
    }
    w->SetSend(QStringLiteral("bench"), p, nullptr, path, QStringLiteral("bench.bin"), size, false);
    w->Begin();
    // The port went free a moment ago: the window takes another of its range
    // when something else took it meanwhile.
    p = w->ListeningPort();
    qint64 got = 0;
    // Timed as the plain copy is: from the connection (the send starts at
    // once) to the end, here the last acknowledgement taken.
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> startNs{0};
    std::unique_ptr<QThread> reader(QThread::create([&] {
        QTcpSocket in;
        in.connectToHost(QHostAddress::LocalHost, quint16(p));
        in.waitForConnected(3000);
        startNs = clock.nsecsElapsed();
        got = receive(in, size, true);
    }));
    GapMeter meter;
    reader->start();
    while (!w->Status().startsWith(QLatin1String("DCC File Send Complete")) && reader->isRunning())
        waitForEvents();
    const qint64 endNs = clock.nsecsElapsed();
    *stallMs = meter.finish();
    reader->wait();
    const double s = double(endNs - startNs) / 1e9;
    delete w;
    if (got != size)
        std::fprintf(stderr, "dcc got %lld of %lld\n", static_cast<long long>(got), static_cast<long long>(size));
    return size / s / 1e6;
}

// Serves the file to the one client that connects, as fast as the socket
// takes it: acknowledgements are read only while the socket queue is full,
// and at the end until all is acknowledged when `acks` is set.
void serveFile(const QString &path, qint64 size, std::atomic<int> &port, bool acks, ThreadUse *use)
{
    const Pinned cpu(1);
    const ThreadUse start = ThreadUse::now();
    QTcpServer server;
    listenLow(server);
    port = server.serverPort();
    if (!server.waitForNewConnection(10000))
        return;
    std::unique_ptr<QTcpSocket> out(server.nextPendingConnection());
    QFile f(path);
    f.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    DccAckReader reader;
    qint64 acked = 0;
    auto takeAcks = [&] {
        for (const quint32 a : reader.Feed(out->readAll()))
            acked = AckPosition(a, size);
    };
    for (QByteArray block; !(block = f.read(frmDccFile::FileBlock)).isEmpty();) {
        out->write(block);
        while (out->bytesToWrite() >= frmDccFile::SocketQueue) {
            out->waitForBytesWritten(1000);
            takeAcks();
        }
    }
    while (out->bytesToWrite() > 0 && out->waitForBytesWritten(1000))
        takeAcks();
    while (acks && acked < size && out->waitForReadyRead(10000))
        takeAcks();
    *use = ThreadUse::now().since(start);
    // A DCC sender closes once the receiver acknowledged the whole file (a
    // window waits for that close, as for a peer's); without
    // acknowledgements the reader closes first, so no reset cuts its last
    // bytes.
    if (acks && acked >= size)
        out->close();
    else
        out->waitForDisconnected(10000);
}

// The raw side of a receive: recv() into one 1 MiB buffer and write() it to
// the file, on a blocking socket of its own, timed from the connection to
// the last write. No receiver can do less.
double plainReceive(const QString &path, const QString &target, qint64 size)
{
    std::atomic<int> port{0};
    const Pinned cpu(0);
    std::unique_ptr<QThread> sender(QThread::create([&] { serveFile(path, size, port, false, &rawSenderUse); }));
    sender->start();
    while (port == 0)
        QThread::msleep(1);
    QElapsedTimer t;
    t.start();
    const ThreadUse use = ThreadUse::now();
    qint64 got = 0;
    {
        const int in = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port.load()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (in >= 0 && out >= 0 && ::connect(in, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
            std::vector<char> buf(1 << 20);
            while (got < size) {
                // Whole blocks: one write per MiB, as few calls as a copy can make.
                const ssize_t n = ::recv(in, buf.data(), size_t(std::min<qint64>(qint64(buf.size()), size - got)),
                                         MSG_WAITALL);
                if (n <= 0)
                    break;
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
                    if (w <= 0)
                        break;
                    done += w;
                }
                got += n;
            }
        }
        if (out >= 0)
            ::close(out);
        if (in >= 0)
            ::close(in);
    }
    const double s = t.nsecsElapsed() / 1e9;
    rawUse = ThreadUse::now().since(use);
    sender->wait();
    QFile::remove(target);
    if (got != size)
        std::fprintf(stderr, "raw receive got %lld of %lld\n", static_cast<long long>(got), static_cast<long long>(size));
    return size / s / 1e6;
}

double dccReceive(const QString &path, const QString &target, qint64 size, double *stallMs)
{
    std::atomic<int> port{0};
    const Pinned cpu(0);
    std::unique_ptr<QThread> sender(QThread::create([&] { serveFile(path, size, port, true, &dccSenderUse); }));
    sender->start();
    while (port == 0)
        QThread::msleep(1);
    auto *w = new frmDccFile;
    w->SetReceive(QStringLiteral("bench"), QStringLiteral("127.0.0.1"), port, nullptr, target, size, false);
    QElapsedTimer t;
    t.start();
    GapMeter meter;
    const ThreadUse use = ThreadUse::now();
    w->Begin();
    while (!w->Status().startsWith(QLatin1String("DCC File Receive Complete")) && sender->isRunning())
        waitForEvents();
    const double s = t.nsecsElapsed() / 1e9;
    dccUse = ThreadUse::now().since(use);
    *stallMs = meter.finish();
    const qint64 got = w->lngTotalReceived;
    delete w;
    sender->wait();
    QFile::remove(target);
    if (got != size)
        std::fprintf(stderr, "dcc receive got %lld of %lld\n", static_cast<long long>(got), static_cast<long long>(size));
    return size / s / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    sched_getaffinity(0, sizeof allowedCpus, &allowedCpus);
    QApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    // The number of the first round (its parity sets which side goes first).
    const int first = argc > 3 ? QByteArray(argv[3]).toInt() : 0;
    const QByteArray parts = argc > 4 ? QByteArray(argv[4]) : QByteArrayLiteral("send,receive");
    const bool sends = parts.contains("send"), receives = parts.contains("receive");
    QTemporaryDir dir(qEnvironmentVariable("BENCH_TMPFS", QStringLiteral("/dev/shm")) +
                      QStringLiteral("/bench-dcc-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no folder on the tmpfs: %s\n", qPrintable(dir.errorString()));
        return 1;
    }
    Program &p = program();
    p.ProgramFolder = dir.path() + QLatin1Char('/');
    p.MainIniPath = dir.path() + QStringLiteral("/velmora.ini");
    p.OpenWindows = std::make_shared<WindowRegistry>();
    const QString path = dir.path() + QStringLiteral("/bench.bin");
    const qint64 size = mib * 1024 * 1024;
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 7 + 3);
        for (qint64 i = 0; i < mib; ++i)
            f.write(block);
        // Its write-back would otherwise slow the first rounds' file writes.
        f.flush();
        ::fsync(f.handle());
    }
    std::vector<double> plain, dcc, ratio, stall, plainIn, in, inRatio, inStall;
    const QString target = dir.path() + QStringLiteral("/received.bin");
    {
        // A round that is not counted: the first transfers of a process pay
        // for its fresh buffers and for the disk taking the new file.
        double ignored = 0;
        if (sends) {
            plainCopy(path, size);
            dccSend(path, size, &ignored);
        }
        if (receives) {
            plainReceive(path, target, size);
            dccReceive(path, target, size, &ignored);
        }
    }
    for (int r = first; r < first + rounds; ++r) {
        // Both pairs swap places every round: what runs first meets the disk
        // still writing back the rounds before.
        double st = 0, inSt = 0;
        double a = 0, b = 0;
        if (!sends) {
        } else if (r % 2 == 0) {
            a = plainCopy(path, size);
            b = dccSend(path, size, &st);
        } else {
            b = dccSend(path, size, &st);
            a = plainCopy(path, size);
        }
        // A receive round runs each side twice, mirrored (raw, window,
        // window, raw or the other way round): a machine that slows down or
        // speeds up during the round weighs on both sides alike. Each side's
        // rate is over its two transfers together; the stall is the longer.
        double c = 0, d = 0;
        if (receives) {
            double c1 = 0, c2 = 0, d1 = 0, d2 = 0, inSt2 = 0;
            if (r % 2 == 0) {
                c1 = plainReceive(path, target, size);
                d1 = dccReceive(path, target, size, &inSt);
                d2 = dccReceive(path, target, size, &inSt2);
                c2 = plainReceive(path, target, size);
            } else {
                d1 = dccReceive(path, target, size, &inSt);
                c1 = plainReceive(path, target, size);
                c2 = plainReceive(path, target, size);
                d2 = dccReceive(path, target, size, &inSt2);
            }
            c = 2 / (1 / c1 + 1 / c2);
            d = 2 / (1 / d1 + 1 / d2);
            inSt = std::max(inSt, inSt2);
        }
        plain.push_back(a);
        dcc.push_back(b);
        ratio.push_back(a > 0 ? b / a : 0);
        stall.push_back(st);
        plainIn.push_back(c);
        in.push_back(d);
        inRatio.push_back(c > 0 ? d / c : 0);
        inStall.push_back(inSt);
        std::printf("round %d: send: plain %.1f MB/s, dcc %.1f MB/s, ratio %.3f, longest UI gap %.0f ms; "
                    "receive: raw %.1f MB/s, dcc %.1f MB/s, ratio %.3f, longest UI gap %.0f ms; "
                    "receiving thread: raw %ld wake-ups %.0f ms CPU, dcc %ld wake-ups %.0f ms CPU; "
                    "sending thread: raw %ld wake-ups %.0f ms CPU, dcc %ld wake-ups %.0f ms CPU\n",
                    r + 1, a, b, ratio.back(), st, c, d, inRatio.back(), inSt, rawUse.wakes, rawUse.cpuMs,
                    dccUse.wakes, dccUse.cpuMs, rawSenderUse.wakes, rawSenderUse.cpuMs, dccSenderUse.wakes,
                    dccSenderUse.cpuMs);
        std::fflush(stdout);
    }
    std::printf("median: send: plain %.1f MB/s, dcc %.1f MB/s, ratio %.3f, longest UI gap %.0f ms; "
                "receive: raw %.1f MB/s, dcc %.1f MB/s, ratio %.3f, longest UI gap %.0f ms\n",
                median(plain), median(dcc), median(ratio), median(stall), median(plainIn), median(in),
                median(inRatio), median(inStall));
    std::printf("worst UI gap of all rounds: send %.0f ms, receive %.0f ms\n",
                *std::max_element(stall.begin(), stall.end()), *std::max_element(inStall.begin(), inStall.end()));
    p.OpenWindows.reset();
    return 0;
}
