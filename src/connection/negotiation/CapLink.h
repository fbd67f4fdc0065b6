#pragma once
// What the capability negotiation and the SASL login need of their
// connection, and nothing more. The connection implements it; tests drive
// the negotiation and the login through a fake one.

#include <QString>
#include <functional>
#include <optional>

// The login a server entry asks for; the password is already the NickServ
// password when the entry has none of its own.
struct SaslSettings {
    QString Account;
    QString Password;
    QString Mechanism;
    bool Required = false;
    bool PlainText = false;
};

// Facts of the road, fixed when a registration starts.
struct CapRoad {
    bool throughProxy = false;
    QString proxyHost; // the proxy's name or address as the settings give it
    bool throughBouncer = false;
    std::optional<SaslSettings> sasl; // none: no server entry behind the connection
};

class CapLink {
public:
    virtual ~CapLink() = default;

    // One line to the server; writing may end the connection.
    virtual void Send(const QString &line) = 0;
    // A line in the connection's console, in the error colour or not.
    virtual void Say(const QString &text, bool error) = 0;
    // False once the connection ended.
    virtual bool Connected() const = 0;
    virtual CapRoad Road() const = 0;
    // The host name the connection was made for.
    virtual QString Host() const = 0;
    // TLS with the server's certificate accepted.
    virtual bool Secure() const = 0;
    // Secure, and trusted by the authorities rather than by the user.
    virtual bool VerifiedByAuthority() const = 0;
    virtual bool HasClientCertificate() const = 0;
    // The socket's peer (the proxy, through one) is this machine.
    virtual bool PeerLoopback() const = 0;
    // "sts=duration" from a verified TLS connection: keep the host's policy
    // for that long (0 drops it).
    virtual void KeepStsPolicy(qint64 duration) = 0;
    // "sts=port" from a plain connection: connect again over TLS, once the
    // line being handled is through.
    virtual void ReconnectOverTls(quint16 port) = 0;
    // A login the entry requires failed: the connection ends, no reconnect.
    virtual void EndForLogin() = 0;
    // Runs a timer's body as an entry point of the connection, so that the
    // connection is not released under it.
    virtual void Entered(const std::function<void()> &body) = 0;
};
