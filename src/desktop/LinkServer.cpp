/*
 * Runs both ends of a local Unix socket that carries one line of text from a newly started program
 * to one already running. On the receiving end Listen binds the socket, accept wraps each incoming
 * descriptor in a Connection, and that object reads up to the first line feed, answers and passes
 * the text to the handler. On the sending end HandOverStart uses a lock file to decide whether
 * this start becomes the running program, and Forward delivers the text. Both ends build the path
 * from the program folder and the instance, so setInstance has to come before Listen.
 */
#include "desktop/LinkServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/Loader.h"
#include "core/SettingsSchema.h"
#include "desktop/IrcLink.h"
#include "platform/PlainSocket.h"

namespace {

// The folder is the user's own, a real folder (no link to one) that nobody
// else may enter.
bool isPrivateFolder(const struct stat &st)
{
    // The mask 0077 picks out the group and other bits: 0700 leaves 0 and passes, 0750 leaves 0050
    // and fails. Forward uses this check, which only looks; ownPrivateFolder also creates and
    // repairs.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0;
}

bool ownPrivateFolder(const QString &path)
{
    // lstat does not follow a symbolic link, so a link shows up as a link and fails the S_ISDIR
    // test below.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0) {
        if (::mkdir(native.constData(), 0700) != 0)
            return false;
        if (::lstat(native.constData(), &st) != 0)
            return false;
    }
    // Someone else's folder, or a link planted in our place, is never used.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // The umask can take bits away from the mode given to mkdir, and a folder that was already
    // there may be open wider, so 0755, for example, is brought back to 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

// Returns false for an empty path and for one that leaves no room for the closing NUL, which the
// zeroed structure supplies. On Linux sun_path has 108 bytes, so 107 is the longest path that
// passes.
bool socketAddress(const QByteArray &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Non-blocking, so that a silent peer cannot hold up the event loop, and close-on-exec, so that a
// started child does not keep the socket open. Gives -1 with errno set on failure.
int streamSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Closes the descriptor on whichever return path the owner takes. Copying is off because a second
// copy would close the same number again, which by then may belong to another file.
class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;

private:
    int m_fd;
};

// Connects without waiting; a full backlog (EAGAIN) is a program that is
// alive but busy.
int connectNow(int fd, const sockaddr_un &address)
{
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return 0;
        // Only an interrupted call is repeated; any other error goes back to the caller as its
        // errno value, with 0 meaning connected.
        if (errno != EINTR)
            return errno;
    }
}

// Waits until the socket is ready for events or the deadline passes.
bool waitReady(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // An expired deadline gives 0, so poll still looks once without waiting. A single wait is
        // cut at 60000 ms and then counts as a timeout, because n == 0 returns false.
        const int ms = int(std::clamp<qint64>(deadline.remainingTime(), 0, 60000));
        const int n = ::poll(&p, 1, ms);
        // poll also returns a positive count for an error or a hang-up; the send or recv that
        // follows then reports it.
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR || deadline.hasExpired())
            return false;
    }
}

// Reads errno, so it has to run before any call that may change it; Listen therefore builds the
// message before it closes the socket.
QString systemError(const char *call)
{
    return QString::fromLatin1(call) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// One accepted connection: reads one line, bounded, answers and closes.
class LinkServer::Connection : public QObject {
public:
    Connection(LinkServer *server, int fd) : QObject(server), m_server(server), m_fd(fd)
    {
        ++m_server->m_open;
        m_server->m_connections.append(this);
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readable(); });
        // Counted from the moment of acceptance and not restarted by incoming bytes, so a peer
        // that sends slowly but steadily is dropped as well.
        QTimer::singleShot(IdleTimeoutMs, this, [this] { drop(); });
        // The text may be waiting already, in which case the handler runs before this constructor
        // returns.
        readable();
    }
    // The count goes down here and not in drop, so an answered connection still takes one of the
    // MaxConnections places until the event loop deletes it.
    ~Connection() override
    {
        closeSocket();
        m_server->m_connections.removeOne(this);
        --m_server->m_open;
    }

private:
    void closeSocket() { CloseNotified(m_fd, m_notifier); }
    void drop()
    {
        closeSocket();
        // Deletion is deferred because drop is called from inside readable, which still uses the
        // object afterwards.
        deleteLater();
    }
    void readable()
    {
        if (m_fd < 0)
            return;
        bool ended = false;
        char chunk[512];
        while (!m_buffer.contains('\n')) {
            // Never more than one text and its line end is held.
            const qsizetype room = qsizetype(MaxText) + 2 - m_buffer.size();
            if (room <= 0)
                break;
            // Asks for no more than the room left: with 1020 bytes held the room is 6, so 6 bytes
            // are requested and not 512.
            const ssize_t n = ::recv(m_fd, chunk, size_t(std::min<qsizetype>(room, qsizetype(sizeof chunk))), 0);
            if (n > 0) {
                m_buffer.append(chunk, qsizetype(n));
                continue;
            }
            if (n == 0) {
                ended = true;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            drop();
            return;
        }
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0) {
            // Once 1025 bytes hold no line feed, the text cannot fit into MaxText whatever
            // follows. A peer that hung up early will not complete its line either. Otherwise the
            // notifier calls again when more arrives.
            if (ended || m_buffer.size() > MaxText)
                drop();
            return;
        }
        // The buffer may grow to 1026 bytes, so the line feed can sit at index 1025, one past the
        // limit. At index 1024 the text has exactly 1024 bytes and is accepted.
        if (end > MaxText) {
            drop();
            return;
        }
        // One text per connection: whatever follows it is not read.
        const QString text = QString::fromUtf8(m_buffer.constData(), end);
        ::send(m_fd, "OK\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
        // The answer is sent and the socket closed before the handler runs, so the sender does not
        // wait for the handler's work. OK therefore means received, not carried out.
        drop();
        if (m_server->m_handler)
            m_server->m_handler(text);
    }

    LinkServer *m_server;
    int m_fd;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_buffer;
};

LinkServer::LinkServer(const QString &programFolder, std::function<void(const QString &)> handler, QObject *parent)
    : QObject(parent), m_folder(programFolder), m_handler(std::move(handler))
{
}

LinkServer::~LinkServer()
{
    close();
}

// Shared by Stop and the destructor, and harmless when repeated. The list is emptied before the
// deletions start, so the removeOne in each Connection destructor does not alter the list being
// walked.
void LinkServer::close()
{
    // The connections count themselves out while this object is whole.
    qDeleteAll(std::exchange(m_connections, {}));
    if (m_fd < 0)
        return;
    // The notifier goes before the descriptor is closed, so it never watches a number that is
    // closed or reused.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    // The path is set only by a successful Listen, so a server that failed to listen does not
    // remove the socket of another program.
    if (!m_boundPath.isEmpty())
        ::unlink(m_boundPath.constData());
    m_boundPath.clear();
}

// For user 1000 with XDG_RUNTIME_DIR set to /run/user/1000 this gives
// /run/user/1000/velmora5-1000. Without a usable variable the base is the temporary folder, which
// users may share; the user number keeps their folders apart.
QString LinkServer::SocketFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath();
    return base + QStringLiteral("/velmora5-") + QString::number(::geteuid());
}

namespace {

// Shortens a text of any length to 16 hex digits, the first 8 bytes of its SHA-256, which helps
// the socket path stay within the limit socketAddress checks.
QString digestOf(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// The name every socket of a program folder begins with.
QString socketNameOfFolder(const QString &programFolder)
{
    // cleanPath drops a trailing slash, so a folder written with or without one leads to the same
    // name.
    return QStringLiteral("Velmora5-frmMain-") + digestOf(QDir::cleanPath(programFolder));
}

} // namespace

QString LinkServer::InstanceOf(const QString &programFolder, const ProfilePaths &settingsFiles)
{
    const QString folder = QDir::cleanPath(programFolder) + QLatin1Char('/');
    const QStringList own{folder + QLatin1String(Ini::MainIniFile), folder + QLatin1String(Ini::ServersIniFile),
                          folder + QLatin1String(Ini::AliasesIniFile), folder + QLatin1String(Ini::IdentifiersIniFile),
                          folder + QLatin1String(Ini::ChannelIniFile)};
    QStringList files;
    // The order has to match that of own above, as both the comparison and the digest depend on
    // it.
    for (const QString *file : {&settingsFiles.main, &settingsFiles.servers, &settingsFiles.aliases,
                                &settingsFiles.identifiers, &settingsFiles.channel})
        files << QDir::cleanPath(*file);
    // The program folder's own files keep the name a program had before
    // profiles had sockets of their own.
    return files == own ? QString() : digestOf(files.join(QLatin1Char('\n')));
}

QString LinkServer::SocketPathFor(const QString &programFolder, const QString &instance)
{
    return SocketFolder() + QLatin1Char('/') + socketNameOfFolder(programFolder) +
           (instance.isEmpty() ? QString() : QLatin1Char('-') + instance);
}

QString LinkServer::LockPathFor(const QString &programFolder, const QString &instance)
{
    // The dot in this suffix is how HandOverStart tells lock files from sockets in the same
    // folder.
    return SocketPathFor(programFolder, instance) + QStringLiteral(".lock");
}

QString LinkServer::SocketPath() const
{
    return SocketPathFor(m_folder, m_instance);
}

bool LinkServer::Listen()
{
    if (m_fd >= 0)
        return true;
    if (!ownPrivateFolder(SocketFolder())) {
        m_error = QStringLiteral("the folder %1 is not a private folder of this user").arg(SocketFolder());
        return false;
    }
    const QByteArray path = QFile::encodeName(SocketPath());
    sockaddr_un address{};
    if (!socketAddress(path, address)) {
        m_error = QStringLiteral("the socket path %1 is too long").arg(SocketPath());
        return false;
    }
    struct stat existing {};
    // bind fails on a path that exists, even when the process that made it is gone, so a leftover
    // file has to be removed first.
    if (::lstat(path.constData(), &existing) == 0) {
        // A program that still answers keeps its socket.
        const int probe = streamSocket();
        if (probe >= 0) {
            const FdCloser closer(probe);
            const int result = connectNow(probe, address);
            if (result == 0 || result == EAGAIN) {
                m_error = QStringLiteral("another Velmora5 on this program folder already listens");
                return false;
            }
        }
        ::unlink(path.constData());
    }
    const int fd = streamSocket();
    if (fd < 0) {
        m_error = systemError("socket");
        return false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        m_error = systemError("bind");
        ::close(fd);
        return false;
    }
    ::chmod(path.constData(), 0600);
    // bind has created the file by now, so a failure from here on must remove it as well as close
    // the descriptor.
    if (::listen(fd, 50) != 0) {
        m_error = systemError("listen");
        ::close(fd);
        ::unlink(path.constData());
        return false;
    }
    // A set m_fd is what marks the server as listening. It is stored only after listen succeeded,
    // so Listen can be called again after a failure.
    m_fd = fd;
    m_boundPath = path;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LinkServer::accept);
    return true;
}

void LinkServer::accept()
{
    while (m_fd >= 0) {
        const int fd = AcceptNext(m_fd, m_notifier, this);
        if (fd < 0)
            return;
        // A surplus connection is accepted and closed at once, so its sender sees the end of the
        // stream and Forward returns false without waiting out its deadline.
        if (m_open >= MaxConnections) {
            ::close(fd);
            continue;
        }
        // No pointer is kept here: the object enters itself in m_connections, has the server as
        // its parent and ends through drop.
        new Connection(this, fd);
    }
}

bool LinkServer::Forward(const QString &programFolder, const QString &text, int deadlineMs, const QString &instance)
{
    const QString path = SocketPathFor(programFolder, instance);
    // Only a socket in the user's own folder is trusted with a link: a
    // folder another user made first (or a link planted in its place) would
    // receive it.
    struct stat folder {}, socketFile {};
    if (::lstat(QFile::encodeName(SocketFolder()).constData(), &folder) != 0 || !isPrivateFolder(folder))
        return false;
    if (::lstat(QFile::encodeName(path).constData(), &socketFile) != 0 || !S_ISSOCK(socketFile.st_mode) ||
        socketFile.st_uid != ::geteuid())
        return false;
    // A line break inside the text would end the line early at the receiver, so such a text is not
    // sent.
    if (!LinkTextProblem(text).isEmpty())
        return false;
    sockaddr_un address{};
    if (!socketAddress(QFile::encodeName(path), address))
        return false;
    // An empty text becomes a lone line feed, which the receiver takes as a valid text of length
    // 0.
    const QByteArray bytes = text.toUtf8() + '\n';
    const QDeadlineTimer deadline(deadlineMs);
    const int fd = streamSocket();
    if (fd < 0)
        return false;
    const FdCloser closer(fd);
    // A full backlog refuses at once; the program may take us a moment later.
    while (const int result = connectNow(fd, address)) {
        if (result != EAGAIN || deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so sent records where the next round goes on.
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitReady(fd, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    QByteArray answer;
    // The bound of 64 bytes ends the loop even when the peer keeps sending without a line feed.
    while (!answer.contains('\n') && answer.size() < 64) {
        char chunk[64];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            answer.append(chunk, qsizetype(n));
        } else if (n == 0) {
            return false;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitReady(fd, POLLIN, deadline))
                return false;
        } else {
            return false;
        }
    }
    return answer.startsWith("OK");
}

LinkServer::HandOver LinkServer::HandOverStart(const QString &programFolder, const QString &instance, QLockFile &lock,
                                               const QString &text, QString *why, int waitMs)
{
    // Without a folder of the user's own there is no lock to trust: this
    // start runs, and its link socket says why it cannot listen.
    if (!ownPrivateFolder(SocketFolder()))
        return HandOver::NoneRunning;
    // Does not wait: success means that no program of this instance holds the lock. It stays
    // locked on the NoneRunning return below, which is what makes this start the running program.
    if (lock.tryLock(0)) {
        // A link still goes to a program of another profile on the folder,
        // as it did when a folder had one socket.
        if (IsIrcLink(text)) {
            const QString prefix = socketNameOfFolder(programFolder) + QLatin1Char('-');
            const QDir folder(SocketFolder());
            // Sockets are not regular files, and QDir lists them only with the System filter.
            for (const QString &name : folder.entryList({prefix + QLatin1Char('*')}, QDir::System | QDir::Files)) {
                const QString other = name.mid(prefix.size());
                if (other == instance || other.contains(u'.'))
                    continue;
                if (Forward(programFolder, text, 3000, other)) {
                    // This start is about to end, so it gives the lock back for the next one.
                    lock.unlock();
                    return HandOver::Taken;
                }
            }
            // The prefix above ends in a dash and misses the socket of the empty instance, so that
            // one is tried separately, unless it is this start's own.
            if (!instance.isEmpty() && Forward(programFolder, text, 3000)) {
                lock.unlock();
                return HandOver::Taken;
            }
        }
        return HandOver::NoneRunning;
    }
    if (const QString problem = LinkTextProblem(text); !problem.isEmpty()) {
        *why = problem;
        return HandOver::Refused;
    }
    // The running program may still be loading (its socket comes with its
    // window), or ending (its lock goes with it).
    const QDeadlineTimer deadline(waitMs);
    do {
        // Each attempt gets between 500 and 3000 ms: with 9000 ms left it gets 3000, with 200 left
        // still 500, so the whole wait can run somewhat past waitMs. The loop body runs at least
        // once, even for a waitMs of 0.
        if (Forward(programFolder, text, int(std::clamp<qint64>(deadline.remainingTime(), 500, 3000)), instance))
            return HandOver::Taken;
        // The lock coming free means the other program has ended, so this start takes its place
        // and keeps the lock.
        if (lock.tryLock(0))
            return HandOver::NoneRunning;
        QThread::msleep(200);
    } while (!deadline.hasExpired());
    *why = QStringLiteral("the Velmora5 running on these settings files did not take it");
    return HandOver::Refused;
}
