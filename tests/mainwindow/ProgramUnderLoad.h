#pragma once
// The whole program in process under a load from a server of the test's
// own: the server on a thread of its own (nothing of it runs on the loop
// being measured), a probe of the loop's longest gaps, and the program
// started on a fresh folder that logs everything.
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <ctime>
#include <netinet/in.h>
#include <pthread.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "MainWindowTestSupport.h"
#include "connection/server/colServerList.h"
#include "core/ChatLogFlush.h"
#include "core/ChildWindow.h"
#include "core/SlicedWork.h"
#include "connection/server/clsServer.h"
#include "core/Loader.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "servers/colServerSetting.h"
#include "support/LoopProbe.h"
#include "support/TempProgramFolder.h"
#include "windows/frmChannel.h"

inline constexpr const char *Nick = "benchme";

// A server of the test's own on loopback, on a thread of its own with plain
// blocking sockets, so nothing of it runs on the event loop being measured.
// Every wait ends at m_deadline or when the server is stopped.
class LoopbackServerThread {
public:
    LoopbackServerThread() = default;
    LoopbackServerThread(const LoopbackServerThread &) = delete;
    LoopbackServerThread &operator=(const LoopbackServerThread &) = delete;
    virtual ~LoopbackServerThread() = default;
    bool start(int backlog = 1)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(m_listener, backlog) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    quint16 port() const { return m_port; }

protected:
    using Clock = std::chrono::steady_clock;

    virtual void run() = 0;
    // Each derived server calls this first in its destructor: the thread
    // uses its members.
    void stopThread()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }
    // Waits for the socket to be ready for events; false at the deadline or on stop.
    bool ready(int fd, short events)
    {
        while (!m_stop && Clock::now() < m_deadline) {
            pollfd p{fd, events, 0};
            const int r = ::poll(&p, 1, 50);
            if (r > 0)
                return !(p.revents & (POLLERR | POLLNVAL));
            if (r < 0 && errno != EINTR)
                return false;
        }
        return false;
    }
    // Reads more of the socket into `got`; false on close or deadline.
    bool readMore(int fd, std::string &got)
    {
        char buf[4096];
        if (!ready(fd, POLLIN))
            return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        got.append(buf, size_t(n));
        return true;
    }
    // Reads until `text` has arrived; false on close or deadline.
    bool readUntil(int fd, std::string &got, const std::string &text)
    {
        while (got.find(text) == std::string::npos)
            if (!readMore(fd, got))
                return false;
        return true;
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    Clock::time_point m_deadline = Clock::time_point::max();
};

// The server's lead, then its payload, once the client answered the lead.
class BusyChannelServer : public LoopbackServerThread {
public:
    // First `lead`, then, once the client answered the lead's last PING and
    // the test said go(), `payload`.
    BusyChannelServer(QByteArray lead, QByteArray payload) : m_lead(std::move(lead)), m_payload(std::move(payload))
    {
        // Made on the loop's thread: its CPU clock is read from the server's.
        if (pthread_getcpuclockid(pthread_self(), &m_loopClock) != 0)
            m_loopClock = CLOCK_THREAD_CPUTIME_ID;
    }
    bool leadAnswered() const { return m_leadAnswered; }
    void go() { m_go = true; }
    ~BusyChannelServer() override { stopThread(); }
    bool done() const { return m_done; }
    // Milliseconds from the accepted connection to the PONG, and from the
    // payload's first byte to it.
    qint64 connectToPongMs() const { return m_ms; }
    qint64 payloadToPongMs() const { return m_payloadMs; }
    // The CPU time the loop's thread spent from the payload's first byte to
    // that PONG: the work the PONG waited for, however busy the machine.
    qint64 payloadToPongCpuMs() const { return m_payloadCpuMs; }
    // What the client wrote from the payload on, up to that PONG.
    std::string written() const
    {
        std::lock_guard<std::mutex> lock(m_writtenLock);
        return m_done ? m_written : std::string();
    }
    // The payload waits for a line of the client's holding this text, and
    // "{label}" in it becomes that line's label.
    void awaitClientLine(const std::string &text) { m_await = text; }
    // Capabilities offered at registration (none: the server knows none).
    void offerCaps(const std::string &caps) { m_caps = caps; }
    // The PING the payload ends with (its PONG must name "bench-end").
    void endWith(const QByteArray &ping) { m_ping = ping; }
    // After the payload, for ms milliseconds, the chunks chunk(n) as fast as
    // the client takes them, n the lines sent so far (chunk counts them on).
    // With rounds > 1, as many such floods, each after the client caught up
    // with the one before (it answered a CTCP request that ended it).
    void sustain(int ms, std::function<QByteArray(qint64 &n)> chunk, int rounds = 1)
    {
        m_sustainMs = ms;
        m_chunk = std::move(chunk);
        m_rounds = rounds;
    }
    qint64 sustainedLines() const { return m_sustained; }
    // The process's resident kB each time the client had caught up with a
    // round (all but the last).
    std::vector<qint64> caughtUpRssKb() const
    {
        std::lock_guard<std::mutex> lock(m_writtenLock);
        return m_caughtUpRss;
    }
    // Once the PONG came: these bytes, then the close (a server's ERROR).
    void closeAfterPong(const QByteArray &bytes) { m_closeWith = bytes; }
    // The client's QUIT is answered as servers do: ERROR and the close.
    bool closed() const { return m_closed; }
    // What the client wrote from the payload on, to now.
    std::string writtenSoFar() const
    {
        std::lock_guard<std::mutex> lock(m_writtenLock);
        return m_written + m_after;
    }
    bool wrote(const std::string &text) const { return writtenSoFar().find(text) != std::string::npos; }
    std::string failure() const { return m_done ? m_failure : std::string(); }

private:
    // Reads until a whole line holding `text` has arrived.
    bool readLine(int fd, std::string &got, const std::string &text)
    {
        if (!readUntil(fd, got, text))
            return false;
        while (got.find('\n', got.find(text)) == std::string::npos)
            if (!readMore(fd, got))
                return false;
        return true;
    }
    bool sendAll(int fd, const QByteArray &all)
    {
        for (qsizetype sent = 0; sent < all.size();) {
            if (!ready(fd, POLLOUT))
                return false;
            const ssize_t n = ::send(fd, all.constData() + sent, size_t(all.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    qint64 loopCpuMs() const
    {
        timespec t{};
        clock_gettime(m_loopClock, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }
    void finish(const std::string &failure)
    {
        m_failure = failure;
        m_done = true;
    }

    void run() override
    {
        // Only ends a thread left behind: the tests' own waits (up to ten
        // minutes for the largest rows on a busy machine) come first.
        m_deadline = Clock::now() + std::chrono::seconds(1200);
        if (!ready(m_listener, POLLIN))
            return finish("the client did not connect");
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return finish("accept failed");
        const auto started = Clock::now();
        std::string got;
        if (!readUntil(fd, got, "NICK ") || !readUntil(fd, got, "USER ")) {
            ::close(fd);
            return finish("the client did not register");
        }
        if (!m_caps.empty()) {
            // Offered and agreed to as asked.
            got.clear();
            if (!sendAll(fd, QByteArray::fromStdString(":bench.server CAP * LS :" + m_caps + "\r\n")) ||
                !readLine(fd, got, "CAP REQ :")) {
                ::close(fd);
                return finish("no CAP REQ");
            }
            const size_t at = got.find("CAP REQ :") + 9;
            const std::string asked = got.substr(at, got.find_first_of("\r\n", at) - at);
            if (!sendAll(fd, QByteArray::fromStdString(":bench.server CAP benchme ACK :" + asked + "\r\n"))) {
                ::close(fd);
                return finish("the client stopped reading");
            }
        }
        const QByteArray welcome(":bench.server 001 benchme :Welcome benchme\r\n"
                                 ":bench.server 002 benchme :Your host is bench.server\r\n"
                                 ":bench.server 003 benchme :This server was created today\r\n"
                                 ":bench.server 004 benchme bench.server bench-1 iow biklmnopstv\r\n"
                                 ":bench.server 005 benchme PREFIX=(ov)@+ CHANTYPES=# NETWORK=Bench "
                                 ":are supported\r\n"
                                 ":bench.server 422 benchme :MOTD File is missing\r\n");
        if (!m_lead.isEmpty()) {
            if (!sendAll(fd, welcome + m_lead)) {
                ::close(fd);
                return finish("the client stopped reading");
            }
            got.clear();
            if (!readUntil(fd, got, "PONG") || !readUntil(fd, got, "lead-end")) {
                ::close(fd);
                return finish("no PONG for the lead");
            }
            m_leadAnswered = true;
            while (!m_go && !m_stop && Clock::now() < m_deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        QByteArray payload = m_payload;
        if (!m_await.empty()) {
            // The payload answers a line of the client's (its label goes in).
            got.clear();
            if (!readLine(fd, got, m_await)) {
                ::close(fd);
                return finish("the client did not send " + m_await);
            }
            const size_t at = got.find("@label=");
            if (at != std::string::npos) {
                const size_t end = got.find_first_of(" ;", at + 7);
                payload.replace("{label}", QByteArray::fromStdString(got.substr(at + 7, end - at - 7)));
            }
        }
        const auto sent = Clock::now();
        const qint64 sentCpu = loopCpuMs();
        got.clear();
        if (!sendAll(fd, m_lead.isEmpty() ? welcome + payload : payload) || !sendSustained(fd, got) ||
            !sendAll(fd, m_ping + "\r\n")) {
            ::close(fd);
            return finish("the client stopped reading");
        }
        if (!readUntil(fd, got, "PONG :bench-end")) {
            ::close(fd);
            return finish("no PONG for the end marker");
        }
        {
            std::lock_guard<std::mutex> lock(m_writtenLock);
            m_written = got;
        }
        const auto now = Clock::now();
        m_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
        m_payloadMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - sent).count();
        m_payloadCpuMs = loopCpuMs() - sentCpu;
        if (!m_closeWith.isEmpty()) {
            sendAll(fd, m_closeWith);
            ::shutdown(fd, SHUT_WR);
        }
        // The connection stays open until the test is done with the client
        // (or it QUITs); what it writes meanwhile is kept.
        finish({});
        while (!m_stop) {
            char buf[4096];
            if (!ready(fd, POLLIN))
                continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            std::lock_guard<std::mutex> lock(m_writtenLock);
            m_after.append(buf, size_t(n));
            if (m_after.find("QUIT ") != std::string::npos && m_closeWith.isEmpty()) {
                const QByteArray error("ERROR :Closing Link: benchme (Quit)\r\n");
                [[maybe_unused]] const ssize_t w = ::send(fd, error.constData(), size_t(error.size()), MSG_NOSIGNAL);
                break;
            }
        }
        m_closed = true;
        ::close(fd);
    }

    // The sustained part: chunks until its time is over, what the client
    // writes meanwhile read (else its replies would fill the socket).
    bool sendSustained(int fd, std::string &got)
    {
        if (m_sustainMs <= 0)
            return true;
        qint64 n = 0;
        for (int round = 0; round < m_rounds; ++round) {
            if (round > 0) {
                // Caught up: the request that ended the round before is answered.
                const std::string ahead = "ahead" + std::to_string(round);
                if (!sendAll(fd, QByteArray::fromStdString(":" + ahead + "!u@h PRIVMSG benchme :\x01VERSION\x01\r\n")) ||
                    !readUntil(fd, got, "NOTICE " + ahead + " "))
                    return false;
                const qint64 rss = ProcStatusKb("VmRSS");
                std::lock_guard<std::mutex> lock(m_writtenLock);
                m_caughtUpRss.push_back(rss);
            }
            if (!sendRound(fd, got, n))
                return false;
        }
        return true;
    }
    bool sendRound(int fd, std::string &got, qint64 &n)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(m_sustainMs);
        while (Clock::now() < until && !m_stop) {
            const QByteArray chunk = m_chunk(n);
            for (qsizetype sent = 0; sent < chunk.size();) {
                pollfd p[1] = {{fd, short(POLLOUT | POLLIN), 0}};
                if (::poll(p, 1, 50) < 0 && errno != EINTR)
                    return false;
                if (Clock::now() >= m_deadline || m_stop)
                    return false;
                if (p[0].revents & POLLIN) {
                    char buf[4096];
                    const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (r == 0)
                        return false;
                    if (r > 0)
                        got.append(buf, size_t(r));
                }
                if (!(p[0].revents & POLLOUT))
                    continue;
                const ssize_t w = ::send(fd, chunk.constData() + sent, size_t(chunk.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    return false;
                if (w > 0)
                    sent += w;
            }
            m_sustained = n;
        }
        return true;
    }

    const QByteArray m_lead;
    const QByteArray m_payload;
    std::atomic<bool> m_leadAnswered{false};
    std::atomic<bool> m_go{false};
    std::atomic<bool> m_done{false};
    std::atomic<qint64> m_ms{0};
    std::atomic<qint64> m_payloadMs{0};
    std::atomic<qint64> m_payloadCpuMs{0};
    clockid_t m_loopClock = CLOCK_THREAD_CPUTIME_ID;
    mutable std::mutex m_writtenLock;
    std::string m_written;
    std::string m_after; // written after the PONG
    QByteArray m_ping = "PING :bench-end";
    int m_sustainMs = 0;
    int m_rounds = 1;
    std::vector<qint64> m_caughtUpRss;
    std::function<QByteArray(qint64 &)> m_chunk;
    std::atomic<qint64> m_sustained{0};
    QByteArray m_closeWith;
    std::atomic<bool> m_closed{false};
    std::string m_await;
    std::string m_caps;
    std::string m_failure;
};


// Ticks every 10 ms and keeps the longest gaps between two ticks, and the
// most CPU time the loop's thread spent between two ticks.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_lastCpu = ThreadCpuMs();
        m_timer.start();
    }
    qint64 longestCpu() const { return m_longestCpu; }
    void stop() { m_timer.stop(); }
    qint64 longest() const { return m_gaps.isEmpty() ? 0 : m_gaps.first().first; }
    // The longest gaps with the time each ended, for the failure message.
    std::string worst() const
    {
        std::string s;
        for (const auto &g : m_gaps)
            s += std::to_string(g.first) + " ms ending at " + std::to_string(g.second) + " ms; ";
        return s;
    }

private:
    void tick()
    {
        const qint64 cpu = ThreadCpuMs();
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_lastCpu = cpu;
        const qint64 now = m_clock.elapsed();
        const qint64 gap = now - m_last;
        m_last = now;
        m_gaps.append({gap, now});
        std::sort(m_gaps.begin(), m_gaps.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        if (m_gaps.size() > 5)
            m_gaps.removeLast();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestCpu = 0;
    QList<QPair<qint64, qint64>> m_gaps;
};

// Each channel log's lines (flushed first), by channel name.
inline QHash<QString, QStringList> channelLogs(const QString &folder)
{
    FlushAllChatLogs();
    QHash<QString, QStringList> out;
    QDirIterator it(folder + QStringLiteral("logs"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QLatin1String("/Channels/")))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            out.insert(it.fileName().section(QStringLiteral(" - "), 0, 0),
                       QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
    }
    return out;
}

// The console log's lines (flushed first).
inline QStringList consoleLog(const QString &folder)
{
    FlushAllChatLogs();
    QStringList out;
    QDirIterator it(folder + QStringLiteral("logs"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.fileName().contains(QLatin1String("/Console/")) && f.open(QIODevice::ReadOnly))
            out += QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    return out;
}

// Every line each connection received has been handled: nothing waits in
// its received-line work (a PING may be answered as soon as it is read,
// ahead of the lines before it, so its PONG does not tell).
inline bool receivedAllHandled()
{
    return !program().Connections || !program().Connections->ReceivedLinesWaiting();
}

inline frmChannel *channelWindow(const QString &name)
{
    for (ChildWindow *cw : program().OpenWindows->Windows())
        if (auto *c = qobject_cast<frmChannel *>(cw ? cw->Object() : nullptr); c && c->ChannelName == name)
            return c;
    return nullptr;
}

// The program in process on a fresh folder, logging, connecting to the port
// at start and joining #bench; prompts answered by `prompts`; mainSettings:
// more lines of its [Main Settings].
inline std::unique_ptr<frmMain> startProgram(TempProgramFolder &folder, quint16 port,
                                      const std::shared_ptr<OneAnswerPrompter> &prompts,
                                      const QByteArray &autoJoin = "#bench", const QByteArray &mainSettings = {})
{
    const QByteArray joins = autoJoin.isEmpty() ? QByteArray() : "AutoJoinListEnable=1\nAutoJoinList=" + autoJoin + "\n";
    folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=" +
                                                    QByteArray::number(port) + "\nNickname=" + Nick +
                                                    "\nAutoStartup=1\n" + joins);
    folder.write(QStringLiteral("velmora.ini"),
                 "[Main Settings]\nCheckBeforeClose=0\n" + mainSettings + "[Log Settings]\nConsoleLog=1\nChannelLog=1\nQueryLog=1\n");
    LoaderHooks hooks;
    hooks.programFolder = folder.path();
    hooks.registerIrcProtocol = [] {};
    hooks.mailBeepSound = [] { return QString(); };
    hooks.startProgram = [](const QString &, const QStringList &, const QString &) { return false; };
    hooks.createConnections = [] { return std::make_shared<colServerList>(); };
    hooks.createFavoriteServers = [] { return std::make_shared<colServerSetting>(); };
    if (Main({}, hooks) != StartResult::Continue)
        return nullptr;
    program().Prompts = prompts;
    auto window = std::make_unique<frmMain>(QStringList{}, MainWindowMenuHooks());
    window->Load();
    return window;
}
