#pragma once
// Strict transport security on one connection's road. Before a connect, a
// stored policy turns a plain connect to its host into a TLS one. While
// connected, the policy the connection holds (a verified TLS connection's
// offer, or the stored one it connected under) is written at once when it
// changes, at most once a second, and with its expiry moved on to now +
// duration when the connection closes.

#include <QObject>
#include <QString>
#include <optional>

#include "connection/stores/StsPolicies.h"

class QTimer;

class StsRoad : public QObject {
    Q_OBJECT
public:
    explicit StsRoad(QObject *parent = nullptr);
    // The program ends with the connection open: it closes now.
    ~StsRoad() override;

    // The policy in force for host now, if any.
    static std::optional<StsPolicies::Policy> Stored(const QString &host);
    // The console line of a connect that goes over TLS under policy.
    static QString UpgradeLine(const QString &host, const StsPolicies::Policy &policy);

    // A registration starts: with verified set (a TLS connection the
    // authorities vouched for, no bouncer) a stored policy of host is held.
    void Registering(const QString &host, bool verified);
    // A verified TLS connection to host on port offered this duration.
    void Keep(const QString &host, quint16 port, qint64 duration);
    // The connection closed: a held policy's expiry moves on.
    void Closed();

private:
    void write(bool reschedule);

    QTimer *m_write = nullptr;
    QString m_host; // empty: this connection holds no policy
    quint16 m_port = 0;
    qint64 m_duration = 0;
    bool m_dirty = false;
};
