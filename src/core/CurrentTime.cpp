#include "core/CurrentTime.h"

namespace {
// The time of the line being handled, -1 for none.
qint64 g_lineTime = -1;
} // namespace

QDateTime CurrentLocalTime()
{
    if (g_lineTime >= 0) {
        // Made only when asked: a line whose handler shows nothing costs
        // no conversion to local time.
        static qint64 madeFor = -1;
        static QDateTime made;
        if (madeFor != g_lineTime) {
            made = QDateTime::fromMSecsSinceEpoch(g_lineTime);
            madeFor = g_lineTime;
        }
        return made;
    }
    return ReceivedLocalTime();
}

QDateTime ReceivedLocalTime()
{
    static qint64 second = -1;
    static QDateTime cached;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now / 1000 != second) {
        cached = QDateTime::currentDateTime();
        second = cached.toMSecsSinceEpoch() / 1000;
        if (second != now / 1000)
            second = -1; // read across a second boundary: read again next time
    }
    return cached;
}

LineTime::LineTime(qint64 msecsSinceEpoch) : m_previous(g_lineTime)
{
    g_lineTime = msecsSinceEpoch;
}

LineTime::~LineTime()
{
    g_lineTime = m_previous;
}
