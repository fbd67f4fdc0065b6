#include "desktop/LinkServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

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
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        readFrom(socket);
    }
}

void LinkServer::readFrom(QLocalSocket *socket)
{
    QPointer<QLocalSocket> guard(socket);
    while (guard && socket->canReadLine()) {
        QByteArray line = socket->readLine(MaxText + 2);
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        line.chop(1);
        socket->write("OK\n");
        socket->flush();
        if (m_handler)
            m_handler(QString::fromUtf8(line));
    }
    if (guard && socket->bytesAvailable() > MaxText)
        socket->abort();
}

bool LinkServer::Forward(const QString &programFolder, const QString &text, int deadlineMs)
{
    const QString path = SocketPathFor(programFolder);
    if (!QFileInfo::exists(path))
        return false;
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > MaxText || bytes.contains('\n') || bytes.contains('\r'))
        return false;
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
