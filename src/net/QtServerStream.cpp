// The server stream on Qt Network's TLS socket: what the network module
// gives the program.
#include <QHostAddress>
#include <QSocketNotifier>
#include <QSslSocket>
#include <cstring>
#include <optional>

#include "connection/ServerStream.h"
#include "net/ConnectWatch.h"
#include "net/TlsLink.h"
#include "net/TlsTrust.h"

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

class QtServerStream final : public ServerStream {
public:
    QtServerStream()
        : m_connectWatch([this] { return connectingDescriptor(); },
                         [this](const ConnectWatch::Failure &failure) { connectFailed(failure); }),
          m_tls(&m_socket)
    {
        // One socket kind for every road: plain entries never start encryption.
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_tls, [this] { call(&ServerStreamEvents::onSocketConnected); });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_tls, [this] { call(&ServerStreamEvents::onSocketReadyRead); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_tls,
                         [this] { call(&ServerStreamEvents::onSocketDisconnected); });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_tls, [this] { call(&ServerStreamEvents::onSocketError); });
        QObject::connect(&m_socket, &QTcpSocket::bytesWritten, &m_tls, [this] { call(&ServerStreamEvents::onBytesWritten); });
        QObject::connect(&m_tls, &TlsLink::Ready, &m_tls, [this] { call(&ServerStreamEvents::onTlsReady); });
        QObject::connect(&m_tls, &TlsLink::Untrusted, &m_tls, [this] { call(&ServerStreamEvents::onTlsUntrusted); });
        QObject::connect(&m_socket, &QAbstractSocket::stateChanged, &m_tls, [this](QAbstractSocket::SocketState state) {
            if (state != QAbstractSocket::ConnectingState)
                m_connectWatch.stop();
            else // after a name look-up the descriptor comes right after the signal
                QMetaObject::invokeMethod(&m_tls, [this] { m_connectWatch.watch(); }, Qt::QueuedConnection);
        });
    }
    ~QtServerStream() override
    {
        m_events = nullptr;
        m_socket.abort();
    }

    void setEvents(ServerStreamEvents *events) override { m_events = events; }

    void connectToHost(const QString &host, quint16 port) override
    {
        m_failure.reset();
        m_socket.connectToHost(host, port);
        m_connectWatch.watch();
    }
    State state() const override
    {
        switch (m_socket.state()) {
        case QAbstractSocket::HostLookupState: return State::HostLookup;
        case QAbstractSocket::ConnectingState: return State::Connecting;
        case QAbstractSocket::ConnectedState: return State::Connected;
        case QAbstractSocket::ClosingState: return State::Closing;
        default: return State::Unconnected;
        }
    }
    qint64 bytesAvailable() const override { return m_socket.bytesAvailable(); }
    QByteArray read(qint64 most) override { return m_socket.read(most); }
    QByteArray readAll() override { return m_socket.readAll(); }
    void write(const QByteArray &bytes) override { m_socket.write(bytes); }
    qint64 bytesToWrite() const override { return m_socket.bytesToWrite(); }
    bool waitForBytesWritten(int ms) override { return m_socket.waitForBytesWritten(ms); }
    void abort() override { m_socket.abort(); }
    void disconnectFromHost() override { m_socket.disconnectFromHost(); }
    void setReadBufferSize(qint64 bytes) override { m_socket.setReadBufferSize(bytes); }
    void setLowDelay() override { m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); }
    qintptr descriptor() const override { return m_socket.socketDescriptor(); }

    QString peerName() const override { return m_socket.peerName(); }
    quint16 peerPort() const override { return m_socket.peerPort(); }
    quint16 localPort() const override { return m_socket.localPort(); }
    StreamAddress peerAddress() const override { return plainAddress(m_socket.peerAddress()); }
    StreamAddress localAddress() const override { return plainAddress(m_socket.localAddress()); }

    bool hasError() const override { return m_failure || m_socket.error() != QAbstractSocket::UnknownSocketError; }
    int errorNumber() const override { return m_failure ? m_failure->number : socketErrorNumber(m_socket.error()); }
    bool closedByPeer() const override { return !m_failure && m_socket.error() == QAbstractSocket::RemoteHostClosedError; }
    QString errorString() const override { return m_failure ? m_failure->text : m_socket.errorString(); }

    bool beginTls(const TlsStart &start, QString *error) override { return m_tls.begin(start, error); }
    void resetTls() override { m_tls.reset(); }
    bool tlsHandshaking() const override { return m_tls.handshaking(); }
    bool tlsAccepted() const override { return m_tls.accepted(); }
    bool tlsVerifiedByAuthority() const override { return m_tls.accepted() && m_tls.basis() == Tls::Basis::Authority; }
    bool tlsQuestionPending() const override { return m_tls.questionPending(); }
    Tls::CertificateQuestion tlsQuestion() const override { return m_tls.question(); }
    void setAcceptedFingerprint(const QString &fingerprint) override { m_tls.setAcceptedFingerprint(fingerprint); }
    bool isEncrypted() const override { return m_socket.isEncrypted(); }
    QString clientCertificateFingerprint() const override { return Tls::Fingerprint(m_tls.clientCertificate()); }
    QString tlsSessionLine() const override { return m_tls.sessionLine(); }

private:
    qintptr connectingDescriptor() const
    {
        if (m_socket.state() != QAbstractSocket::ConnectingState)
            return -1;
        // Neither the TLS socket nor the plain one it connects through (its
        // child) tells its descriptor before it is connected; the notifier
        // that waits for the connect (below the plain socket) has it. Without
        // one nothing is watched, and the engine's own way stays.
        const auto *plain = m_socket.findChild<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly);
        if (!plain)
            return -1;
        for (const QSocketNotifier *n : plain->findChildren<QSocketNotifier *>())
            if (n->type() == QSocketNotifier::Write && n->isEnabled())
                return n->socket();
        return -1;
    }
    // A connect the engine would have started again: it ends here, as a
    // failed connect.
    void connectFailed(const ConnectWatch::Failure &failure)
    {
        m_socket.abort();
        m_failure = failure;
        call(&ServerStreamEvents::onSocketError);
    }

    void call(void (ServerStreamEvents::*event)())
    {
        if (m_events)
            (m_events->*event)();
    }

    QSslSocket m_socket;
    ConnectWatch m_connectWatch;
    std::optional<ConnectWatch::Failure> m_failure;
    // Declared after the socket: it goes first, with its connections to it.
    TlsLink m_tls;
    ServerStreamEvents *m_events = nullptr;
};

} // namespace

extern "C" Q_DECL_EXPORT ServerStream *velmora5_new_server_stream()
{
    return new QtServerStream;
}
