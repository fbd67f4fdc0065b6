/*
 * The lock file decides which Updater of a folder is first, and a local socket named after that
 * folder lets a later start reach it. Acquire takes the lock before it touches the socket name.
 */
#include "updater/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

// The folder must end with a slash, as the lock's name is simply appended.
SingleInstance::SingleInstance(const QString &programFolder, QObject *parent)
    : QObject(parent), m_lock(std::make_unique<QLockFile>(programFolder + QStringLiteral("Updater.lock")))
{
    // The canonical path gives different spellings of one folder the same socket name.
    const QByteArray folder = QDir(programFolder).canonicalPath().toUtf8();
    m_name = QStringLiteral("velmora-updater-") +
             QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Acquire()
{
    if (!m_lock->tryLock(0)) {
        QLocalSocket other;
        other.connectToServer(m_name);
        if (other.waitForConnected(2000)) {
            other.write("raise\n");
            other.waitForBytesWritten(2000);
            other.disconnectFromServer();
        }
        return false;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Removes a socket left by a crash; holding the lock means no running instance loses its own.
    QLocalServer::removeServer(m_name);
    m_server->listen(m_name);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // The connection alone raises the window; the bytes sent are not read.
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            emit Raise();
        }
    });
    return true;
}
