// The server stream on Qt Network's TLS socket: what the network module
// gives the program.
#include <QHostAddress>
#include <QSslSocket>
#include <cstring>
#include <optional>
#include <unistd.h>

#include "connection/road/ServerStream.h"
#include "net/TlsSession.h"
#include "net/TlsTrust.h"
#include "platform/TcpConnect.h"

namespace {

int socketErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10050;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    default: return 10000 + int(error) + 1;
    }
}

StreamAddress plainAddress(const QHostAddress &address)
{
    StreamAddress out;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        out.family = StreamAddress::Family::V4;
        out.v4 = address.toIPv4Address();
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        out.family = StreamAddress::Family::V6;
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(out.v6, bytes.c, sizeof out.v6);
        out.zone = address.scopeId();
    }
    return out;
}

// The program connects (TcpConnect: one SYN per address, whatever the peer
// answers) and hands the connected descriptor to a socket: a TLS socket for
// a connect that will carry TLS, a plain one otherwise, so that a plain
// connect never loads the TLS library (several megabytes once initialised).
// Each connect gets a socket of its own: one that carried TLS cannot be
// handed a plain connection again.
class QtServerStream final : public ServerStream {
public:
    QtServerStream()
        : m_connect(&m_home, [this](int fd) { connected(fd); },
                    [this](const TcpConnectFailure &failure) { connectFailed(failure); })
    {
        freshSocket(false);
    }
    ~QtServerStream() override
    {
        m_events = nullptr;
        m_connect.abort();
        m_socket->abort();
    }

    void setEvents(ServerStreamEvents *events) override { m_events = events; }

    void connectToHost(const QString &host, quint16 port, bool tls) override
    {
        m_connect.abort();
        freshSocket(tls);
        m_failure.reset();
        m_host = host;
        // The server's time-out bounds the connect.
        m_connect.start(host, port);
    }
    State state() const override
    {
        switch (m_connect.stage()) {
        case TcpConnect::Stage::Lookup: return State::HostLookup;
        case TcpConnect::Stage::Connecting: return State::Connecting;
        case TcpConnect::Stage::Idle: break;
        }
        switch (m_socket->state()) {
        case QAbstractSocket::ConnectedState: return State::Connected;
        case QAbstractSocket::ClosingState: return State::Closing;
        default: return State::Unconnected;
        }
    }
    qint64 bytesAvailable() const override { return m_socket->bytesAvailable(); }
    // A socket closed under a pending read (an abort while its readyRead
    // was queued) has nothing more: not read, which Qt would only warn of.
    QByteArray read(qint64 most) override { return m_socket->isOpen() ? m_socket->read(most) : QByteArray(); }
    QByteArray readAll() override { return m_socket->isOpen() ? m_socket->readAll() : QByteArray(); }
    void write(const QByteArray &bytes) override { m_socket->write(bytes); }
    qint64 bytesToWrite() const override { return m_socket->bytesToWrite(); }
    bool waitForBytesWritten(int ms) override { return m_socket->waitForBytesWritten(ms); }
    bool readNow(int waitMs = 0) override
    {
        return m_socket->state() == QAbstractSocket::ConnectedState && m_socket->waitForReadyRead(waitMs);
    }
    void abort() override
    {
        m_connect.abort();
        m_socket->abort();
    }
    void disconnectFromHost() override
    {
        m_connect.abort();
        m_socket->disconnectFromHost();
    }
    void setReadBufferSize(qint64 bytes) override
    {
        m_readBufferSize = bytes;
        m_socket->setReadBufferSize(bytes);
    }
    void setLowDelay() override { m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); }
    qintptr descriptor() const override { return m_socket->socketDescriptor(); }

    // The name connected to, as given (the socket only knows the address).
    QString peerName() const override { return m_host; }
    quint16 peerPort() const override { return m_socket->peerPort(); }
    quint16 localPort() const override { return m_socket->localPort(); }
    StreamAddress peerAddress() const override { return plainAddress(m_socket->peerAddress()); }
    StreamAddress localAddress() const override { return plainAddress(m_socket->localAddress()); }

    bool hasError() const override { return m_failure || m_socket->error() != QAbstractSocket::UnknownSocketError; }
    int errorNumber() const override { return m_failure ? m_failure->number : socketErrorNumber(m_socket->error()); }
    bool closedByPeer() const override { return !m_failure && m_socket->error() == QAbstractSocket::RemoteHostClosedError; }
    QString errorString() const override { return m_failure ? m_failure->text : m_socket->errorString(); }

    // TLS belongs to a connect that was started with it (m_tlsSocket); the
    // session, made with the first such connect, goes on to the next one.
    bool beginTls(const TlsStart &start, QString *error) override
    {
        if (!m_tlsSocket) {
            if (error)
                *error = QStringLiteral("the connect was started without TLS");
            return false;
        }
        return m_tls->begin(start, error);
    }
    bool checkClientCertificate(const QString &file, QString *error) override
    {
        return Tls::LoadClientIdentity(file.trimmed(), error).has_value();
    }
    void resetTls() override
    {
        if (m_tls)
            m_tls->reset();
    }
    TlsState tlsState() const override { return m_tlsSocket ? m_tls->state() : TlsState::Idle; }
    bool tlsVerifiedByAuthority() const override
    {
        return m_tlsSocket && m_tls->state() == TlsState::Accepted && m_tls->basis() == Tls::Basis::Authority;
    }
    // Only a TLS connect's certificate can have been accepted: without a
    // session there was none.
    void setAcceptedFingerprint(const QString &fingerprint) override
    {
        if (m_tls)
            m_tls->setAcceptedFingerprint(fingerprint);
    }
    bool isEncrypted() const override { return m_tlsSocket && m_tlsSocket->isEncrypted(); }
    QString clientCertificateFingerprint() const override
    {
        return m_tlsSocket ? Tls::Fingerprint(m_tls->clientCertificate()) : QString();
    }
    QString tlsSessionLine() const override { return m_tlsSocket ? m_tls->sessionLine() : QString(); }

private:
    void freshSocket(bool tls)
    {
        if (m_socket) {
            // Called from inside the old socket's signals too (a reconnect
            // right away): it goes silent now and away later.
            QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
            m_socket->abort();
            m_socket->deleteLater();
        }
        m_tlsSocket = nullptr;
        if (!tls) {
            m_socket = new QTcpSocket(&m_home);
        } else {
            m_tlsSocket = new QSslSocket(&m_home);
            m_socket = m_tlsSocket;
            // One session from the first TLS connect on: it keeps the
            // fingerprint the user accepted from one socket to the next.
            if (m_tls) {
                m_tls->attach(m_tlsSocket);
            } else {
                m_tls = new TlsSession(m_tlsSocket, &m_home);
                QObject::connect(m_tls, &TlsSession::Ready, &m_home, [this] { call(&ServerStreamEvents::onTlsReady); });
                QObject::connect(m_tls, &TlsSession::CertificateRefused, &m_home,
                                 [this](const Tls::CertificateQuestion &question) {
                                     if (m_events)
                                         m_events->onTlsCertificateRefused(question);
                                 });
            }
        }
        if (m_readBufferSize > 0)
            m_socket->setReadBufferSize(m_readBufferSize);
        QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket,
                         [this] { call(&ServerStreamEvents::onSocketReadyRead); });
        QObject::connect(m_socket, &QTcpSocket::disconnected, m_socket,
                         [this] { call(&ServerStreamEvents::onSocketDisconnected); });
        QObject::connect(m_socket, &QTcpSocket::errorOccurred, m_socket,
                         [this] { call(&ServerStreamEvents::onSocketError); });
        QObject::connect(m_socket, &QTcpSocket::bytesWritten, m_socket,
                         [this] { call(&ServerStreamEvents::onBytesWritten); });
    }
    void connected(int fd)
    {
        if (!m_socket->setSocketDescriptor(fd)) {
            ::close(fd);
            m_failure = Failure{socketErrorNumber(m_socket->error()), m_socket->errorString()};
            call(&ServerStreamEvents::onSocketError);
            return;
        }
        call(&ServerStreamEvents::onSocketConnected);
    }
    // Each failed connect is one error event, as the socket's own errors are.
    void connectFailed(const TcpConnectFailure &failure)
    {
        switch (failure.kind) {
        case TcpConnectFailure::Kind::NameNotFound:
            m_failure = Failure{socketErrorNumber(QAbstractSocket::HostNotFoundError), QStringLiteral("Host not found")};
            break;
        case TcpConnectFailure::Kind::DeadlinePassed:
        case TcpConnectFailure::Kind::Socket:
            m_failure = Failure{SocketErrorNumber(failure.error), SocketErrorText(failure.error)};
            break;
        }
        call(&ServerStreamEvents::onSocketError);
    }

    void call(void (ServerStreamEvents::*event)())
    {
        if (m_events)
            (m_events->*event)();
    }

    struct Failure {
        int number = 0;
        QString text;
    };

    // Holds the sockets (each with its TLS state), the connect's notifiers
    // and timers: declared first, it goes last.
    QObject m_home;
    QTcpSocket *m_socket = nullptr;
    // The same socket when this connect carries TLS, else null.
    QSslSocket *m_tlsSocket = nullptr;
    // Made with the first TLS connect: before it, nothing loads the library.
    TlsSession *m_tls = nullptr;
    TcpConnect m_connect;
    std::optional<Failure> m_failure;
    QString m_host;
    qint64 m_readBufferSize = 0;
    ServerStreamEvents *m_events = nullptr;
};

} // namespace

extern "C" Q_DECL_EXPORT ServerStream *velmora5_new_server_stream()
{
    return new QtServerStream;
}
