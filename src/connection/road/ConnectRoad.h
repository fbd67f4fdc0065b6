#pragma once
// The road from "connect to this entry" to a byte stream ready for
// registration, or to one failure: the route (direct, bouncer, proxy), the
// TCP connect, a proxy's hand-shake (HTTP CONNECT, SOCKS 4 and 5), the strict
// transport security upgrade, TLS and the wait for the user's answer about a
// certificate, each step with its deadline. It holds no connection and no
// window: what it has to say and its one result go through RoadLink.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "connection/road/ServerStream.h"

class CLiteTimer;
struct HostLookupResult;

// What the connect step needs of the connection's server entry.
struct ServerEntryRoad {
    QString Server_Name;
    QString BNCServer;
    QString BNCPort;
    QString ProxyServer;
    QString ProxyPort;
    qint16 ProxyType = 0;
    QString ProxyUserName;
    QString ProxyPassword;
    // TLS: the pinned SHA-256 fingerprint and the client certificate file.
    QString SSLFingerprint;
    QString SSLClientCert;
    // The SASL login (see clsServerSetting); the password is already the
    // NickServ password when the entry has none of its own.
    QString SaslAccount;
    QString SaslPassword;
    QString SaslMechanism;
    bool SaslRequired = false;
    bool SaslPlainText = false;
};

// Proxy kinds, as the settings store them.
enum class ProxyKind : qint16 { None = 0, Http = 1, Socks5 = 2, Socks4 = 3 };

// The proxy settings of [Proxy Settings], read afresh for every connect.
struct GlobalProxy {
    QString use; // "0": none (an entry may still have its own)
    QString server;
    QString port;
    QString userName;
    QString password;
    QString type; // "1" HTTP, "2" SOCKS 5, "3" SOCKS 4; anything else keeps the last kind
};

// Where the first hop goes and what is said about it.
struct RoadRoute {
    enum class Kind { Direct, Bouncer, Proxy };
    Kind kind = Kind::Direct;
    QString host; // the first hop
    QString port; // as the settings hold it
    ProxyKind proxy = ProxyKind::None;
    QString proxyUser;
    QString proxyPassword;
    // The entry's bouncer that its proxy replaced (its connect line is said
    // all the same).
    QString replacedBouncer;
    QString replacedBouncerPort;
};

// A connect as the connection asks for it.
struct RoadPlan {
    RoadRoute route;
    QString server; // the IRC server's name: a proxy goes on to it, TLS checks it
    qint32 port = 0;
    bool tls = false;
    std::optional<ServerEntryRoad> entry;
    int listIndex = 0; // the entry's place; a favourite may store a fingerprint
    // Deadlines in seconds: the TCP connect, and each hand-shake.
    int connectSeconds = 60;
    int handshakeSeconds = 60;
    QString authorityFile; // the settings' PEM bundle of trusted authorities
};

// The stream is through.
struct RoadReady {
    bool throughProxy = false;
    bool throughBouncer = false;
    bool secure = false;
    bool verifiedByAuthority = false;
    // The proxy's address as the settings name it (empty: no proxy).
    QString proxyHost;
    // What the server sent right behind the proxy's last reply: the start of
    // the IRC stream.
    QByteArray early;
};

// How the road failed.
struct RoadFailure {
    enum class Retry {
        ByRules,         // the reconnect rules decide
        ByRulesThenNone, // a socket error: the rules, and a stop asked for is forgotten after
        Always,          // the connect timed out: one attempt, whatever was stopped
        Never,           // retrying cannot help, or the user is asked
    };
    QString socketError; // "10061 : Connection refused", a TLS failure: the SocketError event
    QString message;     // a proxy's refusal, the time-out: the ServerMessage event
    Retry retry = Retry::ByRules;
    // The road had not got past the proxy: "* Proxy Connection closed".
    bool inProxy = false;
    // The road waits for the user's answer about a certificate: the
    // connection closes, and no one closed it from the other side.
    bool asking = false;
    // The proxy refused and the client closed: the refusal is all there is
    // to say.
    bool refused = false;
};

// What the road may tell its connection.
class RoadLink {
public:
    virtual ~RoadLink() = default;
    // A line for the connection's console (colorSlot indexes ColorSlots),
    // with the console's activity raised when activity is set.
    virtual void Say(const QString &text, int colorSlot, bool activity) = 0;
    // A line raised as the connection's ServerMessage.
    virtual void Tell(const QString &text) = 0;
    // Hand-shake bytes as the debug window shows them (secrets masked).
    virtual void Mirror(const QString &shown) = 0;
    // A stored strict transport security policy moved the connect to TLS on
    // this port.
    virtual void UpgradedToTls(quint16 port) = 0;
    // The stream to connect on (made at the first connect); null when none
    // can be made, which the connection has said.
    virtual ServerStream *Stream() = 0;
    // The one result: the stream is through, or the road failed. The stream
    // is the connection's again when Ready runs.
    virtual void Ready(const RoadReady &ready) = 0;
    virtual void Failed(const RoadFailure &failure) = 0;
    // The user accepted a certificate the road asked about: the connection
    // connects again, unless it is connecting already.
    virtual void ConnectAgain() = 0;
};

class ConnectRoad : public QObject, private ServerStreamEvents {
    Q_OBJECT
public:
    enum class Stage {
        Idle,       // no road: none began, it ended, or the stream is through
        Connecting, // the TCP connect to the first hop
        Proxy,      // the proxy's hand-shake
        Tls,        // the TLS hand-shake
        Asking,     // closed, waiting for the user's answer about a certificate
    };

    explicit ConnectRoad(RoadLink &link, QObject *parent = nullptr);
    ~ConnectRoad() override;

    // The route of a connect: the bouncer when asked for and the entry has
    // one, else the entry's own proxy (proxyWanted, no global proxy), else
    // the global proxy, else direct. Clears bouncer when the entry has no
    // bouncer or its proxy is used, and sets or clears proxyWanted as the
    // route goes; lastProxy is the kind a global proxy of unknown type keeps.
    static RoadRoute ChooseRoute(const QString &server, qint32 port, bool &bouncer, bool &proxyWanted,
                                 const std::optional<ServerEntryRoad> &entry, const GlobalProxy &global,
                                 ProxyKind &lastProxy);

    // The wishes for the next connect, as the connection's properties set them.
    bool TlsWanted() const { return m_tlsWanted; }
    void setTlsWanted(bool v) { m_tlsWanted = v; }
    bool ProxyWanted() const { return m_proxyWanted; }
    void setProxyWanted(bool v) { m_proxyWanted = v; }
    ProxyKind &LastProxyKind() { return m_lastProxy; }

    // Starts the road on the link's stream (its events come here until the
    // road ends). A stored policy of the server moves a plain connect that
    // is not to a bouncer to TLS first. Throws RuntimeError when the first
    // hop cannot even be tried (an invalid port, a failure the socket
    // reports at once).
    void Start(const RoadPlan &plan);
    // Ends the road without a word (a disconnect, a new connect); an open
    // question stays open: its answer still counts.
    void Stop();

    Stage stage() const { return m_stage; }
    // True while the road runs; also while it waits for the answer.
    bool Pending() const { return m_stage != Stage::Idle; }
    // The running or last road goes through a proxy (which, before the
    // stream is through, is what the connection is talking to).
    bool InProxy() const
    {
        return m_stage != Stage::Idle && m_stage != Stage::Asking && m_plan.route.kind == RoadRoute::Kind::Proxy &&
               !m_proxyDone;
    }
    bool WaitingForAnswer() const { return m_stage == Stage::Asking; }
    // The running road is to end in TLS.
    bool Secure() const { return m_plan.tls; }
    // The running road is in its proxy's hand-shake.
    bool InProxyHandshake() const { return m_stage == Stage::Proxy; }
    // The running road's first hop is a proxy.
    bool ViaProxy() const { return m_plan.route.kind == RoadRoute::Kind::Proxy; }

private:
    enum class ProxyStep { None, HttpReply, Socks5Method, Socks5Auth, Socks5Connect, Socks4Resolve, Socks4Reply };

    // ServerStreamEvents: the stream's events while the road runs.
    void onSocketConnected() override;
    void onSocketReadyRead() override;
    void onSocketDisconnected() override;
    void onSocketError() override;
    void onBytesWritten() override {}
    void onTlsReady() override;
    void onTlsCertificateRefused(const Tls::CertificateQuestion &question) override;

    void startProxy();
    void handleProxyData();
    void proxyDone(qsizetype consumed);
    void sendSocks5Connect();
    void sendSocks4Request(quint32 ip);
    void onHostLookedUp(const HostLookupResult &result);
    bool write(const QByteArray &bytes, const QString &shown);
    void startTls(bool afterProxy);
    // Said, and the road ends for good: retrying cannot mend the file.
    void clientCertificateRefused(const QString &file, const QString &reason);
    void ready(const QByteArray &early);
    void armDeadline(CLiteTimer *timer, int seconds);
    void onConnectTimeOut();
    void onHandshakeDeadline();
    void proxyFailed(const QString &reason, bool refused = false);
    void tlsFailed(const QString &reason, RoadFailure::Retry retry = RoadFailure::Retry::ByRules);
    QString tlsFailureText(const QString &reason) const;
    // Ends the road with the failure: the stream is closed first.
    void fail(RoadFailure failure);
    void closeStream();
    void stopTimers();
    void askAboutCertificate(Tls::CertificateQuestion question);
    void answered(const Tls::CertificateQuestion &question, TlsAnswer answer);

    RoadLink &m_link;
    ServerStream *m_stream = nullptr;
    RoadPlan m_plan;
    Stage m_stage = Stage::Idle;
    bool m_tlsWanted = false;
    bool m_proxyWanted = false;
    ProxyKind m_lastProxy = ProxyKind::None;
    ProxyStep m_proxyStep = ProxyStep::None;
    bool m_proxyDone = false;
    bool m_tlsAfterProxy = false;
    QByteArray m_proxyBuffer;
    int m_hostLookupId = -1;
    // Bumped by every start and stop: a refusal reported for an earlier
    // road is not asked about.
    quint32 m_generation = 0;
    CLiteTimer *m_connectTimeOut = nullptr;
    CLiteTimer *m_handshakeDeadline = nullptr;
};
