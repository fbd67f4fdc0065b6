// Closes while the program goes on (/disconnect, a reconnect after the
// registration's time-out) with a flood still arriving or a large backlog
// waiting, against the whole program in process: every turn of the loop
// stays within its slice however much waits and however long the server goes
// on sending, every line that arrived before the close is logged once and in
// order, and the close's own line comes after them.
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <iostream>

#include "ProgramUnderLoad.h"
#include "support/TimeBound.h"
#include "support/WaitFor.h"

namespace {

// A server on a thread of its own with blocking sockets (nothing of it runs on
// the loop being measured). It takes one connection after another; each
// registers, then gets what its plan says: a welcome and #c (answered with a
// PING), then lines of one fixed length, as fast as the client takes them, up
// to a count (then a PING and quiet) or until the client goes.
class FloodServer : public LoopbackServerThread {
public:
    struct Plan {
        bool welcome = true;
        bool waitForGo = true;
        // fixed-length line n (with its line end)
        std::function<QByteArray(qint64 n)> line;
        qint64 count = -1; // -1: until the client goes
    };

    explicit FloodServer(std::vector<Plan> plans) : m_plans(std::move(plans)) {}
    ~FloodServer() override { stopThread(); }
    bool start() { return LoopbackServerThread::start(4); }
    void go() { m_go = true; }
    // Connections accepted, and those whose #c was answered (registered).
    int accepted() const { return m_accepted; }
    int registered() const { return m_registered; }
    // Lines of the current connection written to the kernel.
    qint64 sentLines() const { return m_sentBytes / lineLength(); }
    // Lines of the current connection that have reached the client's side
    // (written, less what the kernel still holds for it): a lower bound.
    qint64 arrivedLines() const
    {
        std::lock_guard<std::mutex> lock(m_fdLock);
        const qint64 sent = m_sentBytes;
        int unsent = 0;
        if (m_fd < 0 || ::ioctl(m_fd, SIOCOUTQ, &unsent) != 0)
            return 0;
        return std::max<qint64>(0, sent - unsent) / lineLength();
    }
    // All `count` lines of the current connection were written.
    bool allSent() const { return m_allSent; }
    std::string failure() const
    {
        std::lock_guard<std::mutex> lock(m_fdLock);
        return m_failure;
    }

private:
    qint64 lineLength() const { return std::max<qint64>(1, m_lineLength); }
    // Writes all, reading what the client says meanwhile; counted when
    // `counted`. False once the client is gone.
    bool send(int fd, const QByteArray &all, bool counted)
    {
        for (qsizetype sent = 0; sent < all.size();) {
            pollfd p{fd, short(POLLOUT | POLLIN), 0};
            if (::poll(&p, 1, 50) < 0 && errno != EINTR)
                return false;
            if (m_stop || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
            if (p.revents & POLLIN) {
                char buf[4096];
                if (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0)
                    return false;
            }
            if (!(p.revents & POLLOUT))
                continue;
            const ssize_t n = ::send(fd, all.constData() + sent, size_t(all.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (n > 0) {
                sent += n;
                if (counted)
                    m_sentBytes += n;
            }
        }
        return true;
    }
    void fail(const std::string &why)
    {
        std::lock_guard<std::mutex> lock(m_fdLock);
        if (m_failure.empty())
            m_failure = why;
    }
    void serve(int fd, const Plan &plan)
    {
        std::string got;
        if (!readUntil(fd, got, "NICK ") || !readUntil(fd, got, "USER "))
            return fail("the client did not register");
        if (plan.welcome) {
            QByteArray lead(":bench.server 001 benchme :Welcome benchme\r\n"
                            ":bench.server 005 benchme PREFIX=(ov)@+ CHANTYPES=# NETWORK=Bench :are supported\r\n"
                            ":bench.server 422 benchme :MOTD File is missing\r\n"
                            ":benchme!u@h JOIN #c\r\n:bench.server 353 benchme = #c :@benchme");
            for (int i = 0; i < 100; ++i)
                lead += " m" + QByteArray::number(i).rightJustified(2, '0');
            lead += "\r\n:bench.server 366 benchme #c :End\r\nPING :lead-end\r\n";
            got.clear();
            if (!send(fd, lead, false) || !readUntil(fd, got, "lead-end"))
                return fail("no PONG for the lead");
            ++m_registered;
        }
        while (plan.waitForGo && !m_go && !m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!plan.line)
            return;
        for (qint64 n = 0; !m_stop && (plan.count < 0 || n < plan.count);) {
            QByteArray chunk;
            const qint64 until = plan.count < 0 ? n + 1000 : std::min(plan.count, n + 1000);
            for (; n < until; ++n)
                chunk += plan.line(n);
            // The client going is how a flood without a count ends.
            if (!send(fd, chunk, true))
                return;
        }
        m_allSent = true;
        send(fd, "PING :bench-end\r\n", false);
    }
    void run() override
    {
        for (const Plan &plan : m_plans) {
            if (!ready(m_listener, POLLIN))
                return;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return fail("accept failed");
            m_lineLength = plan.line ? plan.line(0).size() : 1;
            m_sentBytes = 0;
            m_allSent = false;
            {
                std::lock_guard<std::mutex> lock(m_fdLock);
                m_fd = fd;
            }
            ++m_accepted;
            serve(fd, plan);
            // What the client says until it goes, so its close is its own.
            char buf[4096];
            while (ready(fd, POLLIN) && ::recv(fd, buf, sizeof buf, 0) > 0) {
            }
            std::lock_guard<std::mutex> lock(m_fdLock);
            m_fd = -1;
            ::close(fd);
        }
    }

    const std::vector<Plan> m_plans;
    std::atomic<bool> m_go{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_registered{0};
    std::atomic<qint64> m_sentBytes{0};
    std::atomic<qint64> m_lineLength{1};
    std::atomic<bool> m_allSent{false};
    mutable std::mutex m_fdLock;
    int m_fd = -1;
    std::string m_failure;
};

QByteArray numbered(const char *format, qint64 n)
{
    char buf[128];
    const int length = std::snprintf(buf, sizeof buf, format, int(n % 100), static_cast<long long>(n));
    return QByteArray(buf, length);
}

QByteArray channelLine(qint64 n) { return numbered(":m%02d!u@h PRIVMSG #c :flood %09lld\r\n", n); }

// Quiet figures of the loop's longest turn (CPU ms between two 10 ms ticks,
// which may hold two turns): the optimised build's 53-86 ms, the sanitizer
// build's 130-310 ms.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 QuietTurnMs = 300;
constexpr qint64 FloodBeforeClose = 30000;
// The sanitizer build handles a line many times slower.
constexpr qint64 Waiting = 60000;
#else
constexpr qint64 QuietTurnMs = 90;
constexpr qint64 FloodBeforeClose = 200000;
constexpr qint64 Waiting = 300000;
#endif

bool closed(const QPointer<clsServer> &c)
{
    return !c || (c->ConnectedState() == 0 && !c->Closing() && c->ReceiveWork().IsIdle());
}

// The lines of `log` holding `marker` ("> flood "), each ending in its
// number: 0, 1, 2, ... once each and in order; how many.
::testing::AssertionResult NumberedInOrder(const QStringList &log, const QString &marker, qint64 *count)
{
    const QStringList lines = log.filter(marker);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString number = QString::number(i).rightJustified(9, u'0');
        if (!lines[i].endsWith(marker + number))
            return ::testing::AssertionFailure() << "line " << i << " of " << lines.size() << " is \""
                                                 << lines[i].toStdString() << "\"";
    }
    *count = lines.size();
    return ::testing::AssertionSuccess();
}

struct ProgramAt {
    TempProgramFolder folder;
    std::shared_ptr<OneAnswerPrompter> prompts = std::make_shared<OneAnswerPrompter>(Prompter::No);
    std::unique_ptr<frmMain> window;
    QPointer<clsServer> connection;

    bool start(quint16 port, const QByteArray &mainSettings = {})
    {
        window = startProgram(folder, port, prompts, QByteArray(), mainSettings);
        // The connection at start is made a turn or two later.
        return window && waitFor(
                             [&] {
                                 const auto controllers = program().Connections->NewEnum();
                                 connection = controllers.isEmpty() ? nullptr : controllers.first()->Server();
                                 return bool(connection);
                             },
                             60000);
    }
    ~ProgramAt()
    {
        if (window)
            window->QueryUnload(false);
    }
};

// The channel's log: the flood's lines that arrived before the close (at
// least `arrived`), once each and in order, then the close's line, once.
void ExpectLoggedInOrderThenClosed(const ProgramAt &p, qint64 arrived)
{
    const QStringList log = channelLogs(p.folder.path()).value(QStringLiteral("#c"));
    qint64 logged = 0;
    ASSERT_TRUE(NumberedInOrder(log, QStringLiteral("> flood "), &logged));
    std::cout << "[ figure   ] logged " << logged << " lines in order, " << arrived << " had arrived before the close"
              << std::endl;
    EXPECT_GE(logged, arrived);
    const QStringList closes = log.filter(QStringLiteral("* Connection closed from"));
    ASSERT_EQ(closes.size(), 1);
    EXPECT_GT(log.indexOf(closes.first()), log.lastIndexOf(QRegularExpression(QStringLiteral("> flood "))));
    EXPECT_TRUE(p.prompts->asked.isEmpty());
}

// The program registered, and the server's flood of #c far ahead of it.
void StartFlood(FloodServer &server, ProgramAt &p)
{
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(p.start(server.port()));
    ASSERT_TRUE(waitFor([&] { return server.registered() == 1; }, 200000)) << server.failure();
    server.go();
    ASSERT_TRUE(waitFor([&] { return server.sentLines() >= FloodBeforeClose; }, 300000)) << server.failure();
}

void ExpectTurnsWithinTheirSlice(const StallProbe &probe, const std::string &what)
{
    std::cout << "[ figure   ] " << what << ": longest turn " << probe.longestCpu() << " ms CPU (" << probe.worst()
              << ")" << std::endl;
    EXPECT_TRUE(WithinTenTimesQuiet("the loop's longest turn", probe.longestCpu(), QuietTurnMs));
}

} // namespace

TEST(CloseInTurns, DisconnectUnderAFullSpeedFlood)
{
    FloodServer server({{true, true, channelLine, -1}});
    ProgramAt p;
    ASSERT_NO_FATAL_FAILURE(StartFlood(server, p));
    StallProbe probe;
    probe.start();
    const qint64 arrived = server.arrivedLines();
    ParseCommands(QStringLiteral("/disconnect"), p.connection->CollectionKey());
    // The server floods until the client goes: the close ends by itself.
    ASSERT_TRUE(waitFor([&] { return closed(p.connection); }, 300000));
    probe.stop();
    ExpectTurnsWithinTheirSlice(probe, "/disconnect under a full-speed flood, " + std::to_string(arrived) +
                                           " lines arrived before it");
    ExpectLoggedInOrderThenClosed(p, arrived);
}

TEST(CloseInTurns, DisconnectWithAQuietServersLinesWaiting)
{
    FloodServer server({{true, true, channelLine, Waiting}});
    ASSERT_TRUE(server.start());
    ProgramAt p;
    ASSERT_TRUE(p.start(server.port()));
    ASSERT_TRUE(waitFor([&] { return server.registered() == 1; }, 200000)) << server.failure();
    // Nothing of the lines is handled until the close: they wait in the
    // backlog and in the kernel.
    bool released = false;
    p.connection->ReceiveWork().Add([&released](SliceBudget &budget) {
        budget.Count(1 << 20);
        return !released;
    });
    server.go();
    ASSERT_TRUE(waitFor([&] { return server.allSent(); }, 300000)) << server.failure();
    StallProbe probe;
    probe.start();
    released = true;
    ParseCommands(QStringLiteral("/disconnect"), p.connection->CollectionKey());
    ASSERT_TRUE(waitFor([&] { return closed(p.connection); }, 600000));
    probe.stop();
    ExpectTurnsWithinTheirSlice(probe, "/disconnect with " + std::to_string(Waiting) + " lines waiting");
    ExpectLoggedInOrderThenClosed(p, Waiting);
}

// /reconnect typed while the close of a flood still hands on its lines: the
// new connect follows the close without a second wait.
TEST(CloseInTurns, AReconnectDuringAFlood)
{
    FloodServer server({{true, true, channelLine, -1}, {true, false, {}, -1}});
    ProgramAt p;
    ASSERT_NO_FATAL_FAILURE(StartFlood(server, p));
    StallProbe probe;
    probe.start();
    const qint64 arrived = server.arrivedLines();
    const int key = p.connection->CollectionKey();
    ParseCommands(QStringLiteral("/disconnect"), key);
    ASSERT_TRUE(p.connection && p.connection->Closing());
    ParseCommands(QStringLiteral("/reconnect"), key);
    ASSERT_TRUE(waitFor([&] { return server.registered() == 2; }, 300000)) << server.failure();
    ASSERT_TRUE(waitFor([&] { return p.connection && p.connection->ConnectedState() == 3; }, 60000));
    probe.stop();
    ExpectTurnsWithinTheirSlice(probe, "/reconnect during the close of a flood, " + std::to_string(arrived) +
                                           " lines arrived before it");
    EXPECT_EQ(server.accepted(), 2);
    ExpectLoggedInOrderThenClosed(p, arrived);
}

// The server floods the console before its welcome: the registration's
// time-out closes the connection with the flood going on, and the reconnect
// rules connect again right away, once, when the close is through.
TEST(CloseInTurns, ARegistrationTimeOutDuringAFloodReconnects)
{
    const auto notice = [](qint64 n) { return numbered(":bench.server NOTICE * :%02d flood %09lld\r\n", n); };
    FloodServer server({{false, false, notice, -1}, {true, false, {}, -1}});
    ASSERT_TRUE(server.start());
    ProgramAt p;
    ASSERT_TRUE(p.start(server.port(),
                        "ReconnectServer=1\nReconnectSeconds=0\nReconnectTries=5\nReconnectTimeOut=3\n"));
    StallProbe probe;
    probe.start();
    ASSERT_TRUE(waitFor([&] { return server.registered() == 1; }, 300000)) << server.failure();
    ASSERT_TRUE(waitFor([&] { return p.connection && p.connection->ConnectedState() == 3; }, 60000));
    probe.stop();
    ExpectTurnsWithinTheirSlice(probe, "a registration time-out during a flood");
    EXPECT_EQ(server.accepted(), 2);
}
