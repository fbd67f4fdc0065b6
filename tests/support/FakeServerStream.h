#pragma once
// The shared fake of the server stream (connection/road/ServerStream.h): it
// records what its owner asks of it (connects, writes, TLS starts, aborts)
// and the test plays the other side: the connect succeeds or fails, bytes
// arrive, the peer closes, TLS is accepted or its certificate refused. Every
// event is called directly, as the real stream calls them from its signals.
//
// A connection makes its own stream; after Install() every new one is a fake
// with the road of nextRoad, the newest of them in `last`:
//
//   FakeServerStream::Install();
//   server.SetConnectedState(true);
//   FakeServerStream &s = *FakeServerStream::last;
//   s.connected();                        // the TCP connect completes
//   s.receive(":srv 001 me :hi\r\n");

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "connection/road/ServerStream.h"
#include "net/ServerStreamModule.h"

// What a fake stream stands for beyond its bytes.
struct FakeStreamRoad {
    bool authorityVerified = true; // else the user's "Connect this time"
    bool loopback = true;
    bool external = false; // a client certificate went with the hand-shake
};

class FakeServerStream : public ServerStream {
public:
    using Road = FakeStreamRoad;
    static inline FakeServerStream *last = nullptr;
    static inline Road nextRoad;

    // New connections' streams are fakes from now on (with nextRoad).
    static void Install()
    {
        SetServerStreamMaker([]() -> ServerStream * {
            auto *s = new FakeServerStream;
            s->road = nextRoad;
            return s;
        });
    }
    // Streams come from the network module again.
    static void Uninstall() { SetServerStreamMaker(nullptr); }

    FakeServerStream() { last = this; }
    ~FakeServerStream() override
    {
        if (last == this)
            last = nullptr;
    }

    Road road;
    // ---- What the owner did -------------------------------------------------
    QList<QPair<QString, quint16>> connects;
    QByteArray written;
    // Each write apart, with whether it went over TLS.
    QList<QPair<QByteArray, bool>> writes;
    QList<TlsStart> tlsStarts;
    QString acceptedFingerprint;
    int aborts = 0;
    // beginTls and the check before the connect refuse with this reason (a
    // client certificate that cannot be used).
    QString refuseClientCertificate;
    QStringList certificateChecks;

    // ---- The other side ------------------------------------------------------
    void connected(quint16 peerPort = 0)
    {
        m_state = State::Connected;
        m_peerPort = peerPort ? peerPort : connects.isEmpty() ? 0 : connects.last().second;
        m_error = 0;
        if (m_events)
            m_events->onSocketConnected();
    }
    // The connect (or the connection) fails with this socket error.
    void fail(int number, const QString &text)
    {
        m_state = State::Unconnected;
        m_error = number;
        m_errorText = text;
        m_closedByPeer = false;
        if (m_events)
            m_events->onSocketError();
    }
    void receive(const QByteArray &bytes)
    {
        m_in += bytes;
        // A socket's readyRead comes in a turn of the loop of its own.
        if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance())
            Q_EMIT loop->awake();
        if (m_events)
            m_events->onSocketReadyRead();
    }
    // Bytes that wait to be read with no readyRead for them (yet).
    void receiveUnannounced(const QByteArray &bytes) { m_in += bytes; }
    // Bytes the kernel holds behind them: readNow() takes as much as the
    // read buffer has room for (all of it when it has no size); what is
    // still there when the stream closes is lost.
    void holdInKernel(const QByteArray &bytes) { m_kernel += bytes; }
    qint64 inKernel() const { return m_kernel.size(); }
    void peerCloses()
    {
        m_state = State::Unconnected;
        m_closedByPeer = true;
        if (m_events)
            m_events->onSocketDisconnected();
    }
    void tlsAccept() { tlsAccept(road.authorityVerified); }
    void tlsAccept(bool byAuthority)
    {
        m_tls = TlsState::Accepted;
        m_verified = byAuthority;
        if (m_events)
            m_events->onTlsReady();
    }
    void tlsRefuse(const Tls::CertificateQuestion &question)
    {
        m_tls = TlsState::CertificateRefused;
        if (m_events)
            m_events->onTlsCertificateRefused(question);
    }
    ServerStreamEvents *events() const { return m_events; }

    // ---- ServerStream -----------------------------------------------------------
    void setEvents(ServerStreamEvents *events) override { m_events = events; }
    void connectToHost(const QString &host, quint16 port, bool) override
    {
        connects.append({host, port});
        m_host = host;
        m_state = State::Connecting;
        m_tls = TlsState::Idle;
        m_in.clear();
        m_error = 0;
        m_closedByPeer = false;
    }
    State state() const override { return m_state; }
    qint64 bytesAvailable() const override { return m_in.size(); }
    QByteArray read(qint64 most) override
    {
        const QByteArray out = m_in.left(most);
        m_in.remove(0, out.size());
        return out;
    }
    QByteArray readAll() override { return read(m_in.size()); }
    void write(const QByteArray &bytes) override
    {
        written += bytes;
        writes.append({bytes, m_tls == TlsState::Accepted});
    }
    qint64 bytesToWrite() const override { return 0; }
    // Every write leaves at once.
    bool waitForBytesWritten(int) override
    {
        if (m_events)
            m_events->onBytesWritten();
        return true;
    }
    bool readNow(int = 0) override
    {
        const qint64 room = m_readBuffer > 0 ? m_readBuffer - m_in.size() : m_kernel.size();
        if (m_state != State::Connected || m_kernel.isEmpty() || room <= 0)
            return false;
        m_in += m_kernel.left(room);
        m_kernel.remove(0, qMin<qint64>(room, m_kernel.size()));
        return true;
    }
    void abort() override
    {
        ++aborts;
        m_state = State::Unconnected;
    }
    void disconnectFromHost() override { m_state = State::Unconnected; }
    void setReadBufferSize(qint64 bytes) override { m_readBuffer = bytes; }
    void setLowDelay() override {}
    qintptr descriptor() const override { return -1; }
    qint64 bytesWaiting() const override { return m_kernel.size(); }
    QString peerName() const override { return m_host; }
    quint16 peerPort() const override { return m_peerPort; }
    quint16 localPort() const override { return 40000; }
    StreamAddress peerAddress() const override
    {
        StreamAddress a;
        a.family = StreamAddress::Family::V4;
        a.v4 = road.loopback ? 0x7f000001u : 0x0a480001u;
        return a;
    }
    StreamAddress localAddress() const override { return peerAddress(); }
    bool hasError() const override { return m_error != 0; }
    int errorNumber() const override { return m_error; }
    bool closedByPeer() const override { return m_closedByPeer; }
    QString errorString() const override { return m_errorText; }
    bool beginTls(const TlsStart &start, QString *error) override
    {
        tlsStarts.append(start);
        if (!refuseClientCertificate.isEmpty()) {
            if (error)
                *error = refuseClientCertificate;
            return false;
        }
        m_tls = TlsState::Handshaking;
        return true;
    }
    bool checkClientCertificate(const QString &file, QString *error) override
    {
        certificateChecks.append(file);
        if (!refuseClientCertificate.isEmpty() && error)
            *error = refuseClientCertificate;
        return refuseClientCertificate.isEmpty();
    }
    void resetTls() override { m_tls = TlsState::Idle; }
    TlsState tlsState() const override { return m_tls; }
    bool tlsVerifiedByAuthority() const override { return m_tls == TlsState::Accepted && m_verified; }
    void setAcceptedFingerprint(const QString &fingerprint) override { acceptedFingerprint = fingerprint; }
    bool isEncrypted() const override { return m_tls == TlsState::Accepted; }
    QString clientCertificateFingerprint() const override { return road.external ? QStringLiteral("AB:CD") : QString(); }
    QString tlsSessionLine() const override { return QStringLiteral("* Secure connection: TLSv1.3 (test)"); }

private:
    ServerStreamEvents *m_events = nullptr;
    State m_state = State::Unconnected;
    TlsState m_tls = TlsState::Idle;
    QString m_host;
    quint16 m_peerPort = 0;
    QByteArray m_in;
    QByteArray m_kernel;
    qint64 m_readBuffer = 0;
    int m_error = 0;
    QString m_errorText;
    bool m_closedByPeer = false;
    bool m_verified = false;
};
