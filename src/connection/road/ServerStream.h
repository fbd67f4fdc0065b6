#pragma once
// The byte stream to an IRC server, bouncer or proxy, and TLS on it as a
// client. The stream lives in the network module, loaded with the first
// connect, so a program that never connects maps no network library. Only
// plain data crosses: the program takes nothing of the TLS library.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "connection/road/TlsQuestion.h"

// Both interfaces' type information lives in the program (their destructors
// are its own) and is visible to the module, which hides everything else:
// a stream is then of one and the same type on both sides.
//
// What the stream tells its owner, called directly from inside the stream's
// own handling: the owner may close the stream from any of them, but must
// not delete it there. The connect road owns the stream's events until the
// stream is through, then hands them to the connection: the connect and the
// TLS events are the road's alone, and only it overrides them.
class Q_DECL_EXPORT ServerStreamEvents {
public:
    virtual void onSocketConnected() {}
    virtual void onSocketReadyRead() = 0;
    virtual void onSocketDisconnected() = 0;
    virtual void onSocketError() = 0;
    virtual void onBytesWritten() = 0;
    // The hand-shake finished and the certificate is trusted.
    virtual void onTlsReady() {}
    // The certificate is not trusted (the library refused it, or another one
    // is pinned): the road closes the stream and asks the user. The stream's
    // own error and close for it follow; the road keeps quiet about them.
    virtual void onTlsCertificateRefused(const Tls::CertificateQuestion &question) { Q_UNUSED(question) }

protected:
    virtual ~ServerStreamEvents();
};

struct StreamAddress {
    enum class Family { None, V4, V6 };
    Family family = Family::None;
    quint32 v4 = 0;
    quint8 v6[16] = {};
    QString zone;
};

class Q_DECL_EXPORT ServerStream {
public:
    // The values are the socket states' numbers the error log has always shown.
    enum class State { Unconnected = 0, HostLookup = 1, Connecting = 2, Connected = 3, Closing = 6 };

    virtual ~ServerStream();

    virtual void setEvents(ServerStreamEvents *events) = 0;

    // tls: the connect will carry TLS (beginTls, directly or after a proxy's
    // hand-shake); a plain one never loads the TLS library.
    virtual void connectToHost(const QString &host, quint16 port, bool tls) = 0;
    virtual State state() const = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 most) = 0;
    virtual QByteArray readAll() = 0;
    virtual void write(const QByteArray &bytes) = 0;
    virtual qint64 bytesToWrite() const = 0;
    virtual bool waitForBytesWritten(int ms) = 0;
    // Takes what the kernel holds for the stream into its buffer now, waiting
    // waitMs at most for something to come (readyRead is raised for it);
    // false when nothing came.
    virtual bool readNow(int waitMs = 0) = 0;
    virtual void abort() = 0;
    virtual void disconnectFromHost() = 0;
    virtual void setReadBufferSize(qint64 bytes) = 0;
    virtual void setLowDelay() = 0;
    virtual qintptr descriptor() const = 0;
    // What the kernel still holds for the stream, not read into its buffer.
    virtual qint64 bytesWaiting() const;

    virtual QString peerName() const = 0;
    virtual quint16 peerPort() const = 0;
    virtual quint16 localPort() const = 0;
    virtual StreamAddress peerAddress() const = 0;
    virtual StreamAddress localAddress() const = 0;

    virtual bool hasError() const = 0;
    // The last error as the socket error number users and scripts know
    // (10061 refused, ...).
    virtual int errorNumber() const = 0;
    // The last error is the peer's close.
    virtual bool closedByPeer() const = 0;
    virtual QString errorString() const = 0;

    struct TlsStart {
        QString host; // the IRC server's (or bouncer's) name: what the certificate must name
        quint16 port = 0;
        QString storedFingerprint;
        QString clientCertificateFile;
        // A PEM bundle of authorities the user trusts besides the system's.
        QString authorityFile;
        bool canStore = false;
    };
    // Where TLS on this connect stands. Idle -> Handshaking on beginTls;
    // Handshaking -> Accepted (onTlsReady) or CertificateRefused
    // (onTlsCertificateRefused), once each connect; resetTls and every new
    // connect go back to Idle.
    enum class TlsState {
        Idle,               // no hand-shake on this connect (a plain one, or reset)
        Handshaking,        // no verdict yet; a close or error now is a failed hand-shake
        CertificateRefused, // not trusted: nothing may be sent, the user is to be asked
        Accepted,           // encrypted and trusted: the connection may send
    };
    // Starts the hand-shake on the connected stream. False, with the reason,
    // when the client certificate is refused; nothing is started then.
    virtual bool beginTls(const TlsStart &start, QString *error) = 0;
    // Whether the client certificate file would be taken by beginTls (read
    // and refused by the same rules); false with the reason. Asked before
    // the connect: a file that cannot be used costs no connect.
    virtual bool checkClientCertificate(const QString &file, QString *error) = 0;
    // Forgets this connect's TLS state (not what the user accepted).
    virtual void resetTls() = 0;
    virtual TlsState tlsState() const = 0;
    // Accepted because the authorities verified the certificate for the host,
    // not by a stored fingerprint or the user's "Connect this time".
    virtual bool tlsVerifiedByAuthority() const = 0;
    // What the user accepted with "Connect this time" for this connection.
    virtual void setAcceptedFingerprint(const QString &fingerprint) = 0;
    virtual bool isEncrypted() const = 0;
    // The fingerprint of the client certificate this connect's hand-shake
    // sent; empty for none.
    virtual QString clientCertificateFingerprint() const = 0;
    // One line on the protocol, cipher and who vouched for the certificate.
    virtual QString tlsSessionLine() const = 0;
};

// The network module's entry, resolved by name.
#define VELMORA_NET_ENTRY "velmora5_new_server_stream"
using ServerStreamEntry = ServerStream *(*)();
