#include "core/CurrentTime.h"

QDateTime CurrentLocalTime()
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
