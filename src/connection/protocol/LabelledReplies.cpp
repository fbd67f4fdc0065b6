// Labels of labelled queries: issued, awaited for a while, taken once.
#include "connection/protocol/LabelledReplies.h"

QString LabelledReplies::Issue(const ReplyRoute &route)
{
    dropExpired();
    while (m_pending.size() >= MaxPending)
        m_pending.removeFirst();
    // Short, and never the same twice on one connection object: a late reply
    // to a label of an earlier session cannot match a new one.
    Pending p;
    p.label = QStringLiteral("v") + QString::number(++m_next, 36);
    p.route = route;
    p.issued.start();
    m_pending.append(p);
    return p.label;
}

ReplyRoute LabelledReplies::Take(QByteArrayView label)
{
    if (m_pending.isEmpty() || label.isEmpty() || label.size() > 16)
        return {};
    dropExpired();
    const QLatin1StringView wanted(label.data(), label.size());
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).label == wanted)
            return m_pending.takeAt(i).route;
    }
    return {};
}

void LabelledReplies::dropExpired()
{
    while (!m_pending.isEmpty() && m_pending.first().issued.elapsed() >= m_lifetimeMs)
        m_pending.removeFirst();
}
