#include "desktop/LinkServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "desktop/IrcLink.h"

namespace {

// The folder is the user's own, a real folder (no link to one) that nobody
// else may enter.
bool isPrivateFolder(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0;
}

bool ownPrivateFolder(const QString &path)
{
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
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

LinkServer::LinkServer(const QString &programFolder, std::function<void(const QString &)> handler, QObject *parent)
    : QObject(parent), m_folder(programFolder), m_handler(std::move(handler))
{
}

LinkServer::~LinkServer() = default;

QString LinkServer::SocketFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath();
    return base + QStringLiteral("/velmora5-") + QString::number(::geteuid());
}

QString LinkServer::SocketPathFor(const QString &programFolder)
{
    const QByteArray id =
        QCryptographicHash::hash(QDir::cleanPath(programFolder).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return SocketFolder() + QStringLiteral("/Velmora5-frmMain-") + QString::fromLatin1(id);
}

QString LinkServer::SocketPath() const
{
    return SocketPathFor(m_folder);
}

bool LinkServer::Listen()
{
    if (!ownPrivateFolder(SocketFolder())) {
        m_error = QStringLiteral("the folder %1 is not a private folder of this user").arg(SocketFolder());
        return false;
    }
    const QString path = SocketPath();
    if (QFileInfo::exists(path)) {
        // A program that still answers keeps its socket.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            probe.disconnectFromServer();
            m_error = QStringLiteral("another Velmora5 on this program folder already listens");
            return false;
        }
        QLocalServer::removeServer(path);
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        m_error = m_server->errorString();
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    connect(m_server, &QLocalServer::newConnection, this, &LinkServer::accept);
    return true;
}

void LinkServer::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_open >= MaxConnections) {
            drop(socket);
            continue;
        }
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        QTimer::singleShot(IdleTimeoutMs, socket, [socket] { drop(socket); });
        readFrom(socket);
    }
}

void LinkServer::drop(QLocalSocket *socket)
{
    QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
}

void LinkServer::readFrom(QLocalSocket *socket)
{
    if (socket->property("answered").toBool())
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxText)
            drop(socket);
        return;
    }
    QByteArray line = socket->readLine(MaxText + 2);
    if (!line.endsWith('\n')) {
        drop(socket);
        return;
    }
    line.chop(1);
    // One text per connection: whatever follows it is not read.
    socket->setProperty("answered", true);
    socket->write("OK\n");
    socket->flush();
    socket->disconnectFromServer();
    if (m_handler)
        m_handler(QString::fromUtf8(line));
}

bool LinkServer::Forward(const QString &programFolder, const QString &text, int deadlineMs)
{
    const QString path = SocketPathFor(programFolder);
    // Only a socket in the user's own folder is trusted with a link: a
    // folder another user made first (or a link planted in its place) would
    // receive it.
    struct stat folder {}, socketFile {};
    if (::lstat(QFile::encodeName(SocketFolder()).constData(), &folder) != 0 || !isPrivateFolder(folder))
        return false;
    if (::lstat(QFile::encodeName(path).constData(), &socketFile) != 0 || !S_ISSOCK(socketFile.st_mode) ||
        socketFile.st_uid != ::geteuid())
        return false;
    if (!LinkTextProblem(text).isEmpty())
        return false;
    const QByteArray bytes = text.toUtf8();
    const QDeadlineTimer deadline(deadlineMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(bytes + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return socket.readLine().startsWith("OK");
}

LinkServer::HandOver LinkServer::HandOverLink(const QString &programFolder, const QString &lockPath,
                                              const QString &text, QString *why, int waitMs)
{
    {
        QLockFile lock(lockPath);
        if (lock.tryLock(0))
            return HandOver::NoneRunning;
    }
    if (const QString problem = LinkTextProblem(text); !problem.isEmpty()) {
        *why = problem;
        return HandOver::Refused;
    }
    // The running program may still be loading: its socket comes with its
    // window.
    const QDeadlineTimer deadline(waitMs);
    do {
        if (Forward(programFolder, text, int(std::clamp<qint64>(deadline.remainingTime(), 500, 3000))))
            return HandOver::Taken;
        QThread::msleep(200);
    } while (!deadline.hasExpired());
    *why = QStringLiteral("the Velmora5 running on this program folder did not take it");
    return HandOver::Refused;
}
