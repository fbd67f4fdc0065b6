#pragma once
// The one fake of ServerStream: a connection's byte stream with no socket
// under it. What the server "sends" is put into `incoming` and announced with
// deliver(); what the connection writes is kept in `written`, each write
// with whether it went over TLS. The road (TLS and how it was trusted, a
// loopback peer, a client certificate) is set by the test or fuzz target.
//
//   FakeServerStream::Install();          // every new connection gets one
//   server.SetConnectedState(true);
//   FakeServerStream &s = *FakeServerStream::last;
//   s.connect();                          // the TCP connect completes
//   s.deliver(":srv 001 me :hi\r\n");

#include <QByteArray>
#include <QList>
#include <QPair>

#include "connection/ServerStream.h"
#include "net/ServerStreamModule.h"

// The road a fake stream stands for.
struct FakeStreamRoad {
    bool tls = false;
    bool authorityVerified = false; // else the user's "Connect this time"
    bool loopback = false;
    bool external = false; // a client certificate went with the hand-shake
};

class FakeServerStream final : public ServerStream {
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

    ServerStreamEvents *events = nullptr;
    Road road;
    State st = State::Unconnected;
    QByteArray incoming;
    QList<QPair<QByteArray, bool>> written;
    bool tlsStarted = false;
    bool tlsUp = false;
    bool peerClosed = false;

    // The TCP connect completes.
    void connect()
    {
        st = State::Connected;
        if (events)
            events->onSocketConnected();
    }
    // The server sends bytes: they wait to be read, and the owner hears.
    void deliver(const QByteArray &bytes)
    {
        incoming += bytes;
        if (events)
            events->onSocketReadyRead();
    }
    // The server closes: what it sent before stays readable.
    void closeFromPeer()
    {
        st = State::Unconnected;
        peerClosed = true;
        if (events)
            events->onSocketDisconnected();
    }
    // Every byte written, TLS or not.
    QByteArray allWritten() const
    {
        QByteArray out;
        for (const auto &w : written)
            out += w.first;
        return out;
    }

    void setEvents(ServerStreamEvents *e) override { events = e; }
    void connectToHost(const QString &, quint16) override { st = State::Connecting; }
    State state() const override { return st; }
    qint64 bytesAvailable() const override { return incoming.size(); }
    QByteArray read(qint64 most) override
    {
        const QByteArray out = incoming.left(most);
        incoming.remove(0, out.size());
        return out;
    }
    QByteArray readAll() override { return read(incoming.size()); }
    void write(const QByteArray &bytes) override { written.append({bytes, tlsUp}); }
    qint64 bytesToWrite() const override { return 0; }
    bool waitForBytesWritten(int) override { return false; }
    void abort() override
    {
        st = State::Unconnected;
        incoming.clear();
    }
    void disconnectFromHost() override { abort(); }
    void setReadBufferSize(qint64) override {}
    void setLowDelay() override {}
    qintptr descriptor() const override { return -1; }
    QString peerName() const override { return QStringLiteral("irc.example"); }
    quint16 peerPort() const override { return 6697; }
    quint16 localPort() const override { return 40000; }
    StreamAddress peerAddress() const override
    {
        StreamAddress a;
        a.family = StreamAddress::Family::V4;
        a.v4 = road.loopback ? 0x7f000001u : 0x0a480001u;
        return a;
    }
    StreamAddress localAddress() const override { return peerAddress(); }
    bool hasError() const override { return false; }
    int errorNumber() const override { return 0; }
    bool closedByPeer() const override { return peerClosed; }
    QString errorString() const override { return QString(); }
    bool beginTls(const TlsStart &, QString *) override
    {
        tlsStarted = true;
        return true;
    }
    void resetTls() override { tlsStarted = tlsUp = false; }
    TlsState tlsState() const override
    {
        return tlsUp ? TlsState::Accepted : tlsStarted ? TlsState::Handshaking : TlsState::Idle;
    }
    bool tlsVerifiedByAuthority() const override { return tlsUp && road.authorityVerified; }
    void setAcceptedFingerprint(const QString &) override {}
    bool isEncrypted() const override { return tlsUp; }
    QString clientCertificateFingerprint() const override { return road.external ? QStringLiteral("AB:CD") : QString(); }
    QString tlsSessionLine() const override { return QStringLiteral("* Secure connection (fake)"); }
};
