// Strict transport security on one connection: the policy it holds, written when it changes.
#include "connection/road/StsRoad.h"

#include <QDateTime>
#include <QTimer>

#include "core/ErrorLog.h"

namespace {

const QString StsRoadModule = QStringLiteral("StsRoad");

} // namespace

StsRoad::StsRoad(QObject *parent) : QObject(parent)
{
    m_write = new QTimer(this);
    m_write->setSingleShot(true);
    m_write->setInterval(1000);
    connect(m_write, &QTimer::timeout, this, [this] {
        if (m_dirty)
            Guarded(StsRoadModule, QStringLiteral("StsWrite"), [&] { write(false); });
    });
}

StsRoad::~StsRoad()
{
    Guarded(StsRoadModule, QStringLiteral("Closing"), [&] { write(true); });
}

std::optional<StsPolicies::Policy> StsRoad::Stored(const QString &host)
{
    return StsPolicies::Find(host, QDateTime::currentSecsSinceEpoch());
}

QString StsRoad::UpgradeLine(const QString &host, const StsPolicies::Policy &policy)
{
    return QStringLiteral("* ") + host + QStringLiteral(" takes TLS only (strict transport security, until ") +
           QDateTime::fromSecsSinceEpoch(policy.expiresAt).toString(QStringLiteral("yyyy-MM-dd hh:mm")) +
           QStringLiteral("): connecting over TLS on port ") + QString::number(policy.port);
}

void StsRoad::Registering(const QString &host, bool verified)
{
    // Ends the previous hold first: its last write needs the old host, port and duration, which
    // are replaced below.
    Closed();
    if (!verified)
        return;
    if (const auto policy = Stored(host); policy && policy->duration > 0) {
        // Not marked dirty, since these values came from the store: only closing writes them
        // again, and a Keep with the same three returns early.
        m_host = host;
        m_port = policy->port;
        m_duration = policy->duration;
    }
}

void StsRoad::Keep(const QString &host, quint16 port, qint64 duration)
{
    if (!m_host.isEmpty() && m_host == host && m_port == port && m_duration == duration)
        return;
    const bool removed = duration <= 0;
    m_host = host;
    m_port = port;
    m_duration = duration;
    m_dirty = true;
    // While the timer runs, the change only stays marked. Keeps at 0, 300 and 600 ms give two
    // writes: the first at once, the last one's values at 1000 ms.
    if (!m_write->isActive())
        write(false);
    // A removal still waiting for the timer keeps its host, because write does nothing without
    // one.
    if (removed && !m_dirty)
        m_host.clear(); // nothing is held any longer
}

void StsRoad::Closed()
{
    // Must come before the host is cleared, or nothing would be written.
    write(true);
    m_host.clear();
    m_dirty = false;
    m_write->stop();
}

void StsRoad::write(bool reschedule)
{
    // A closing write goes ahead even with nothing changed, as the expiry has to move; the others
    // need a change.
    if (m_host.isEmpty() || (!reschedule && !m_dirty))
        return;
    m_dirty = false;
    StsPolicies::Store(m_host, m_port, m_duration, QDateTime::currentSecsSinceEpoch(), reschedule);
    // Opens the next one-second window; if it ends with no change, the timer rests and the next
    // Keep writes at once.
    if (!reschedule)
        m_write->start();
}
