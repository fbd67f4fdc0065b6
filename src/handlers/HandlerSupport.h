#pragma once
// Small pieces the channel handlers share.

#include <QString>

#include "core/ErrorLog.h"

// Runs body like Guarded, naming the failing step in the procedure text
// ("ChannelMessage:3"): body advances `step` as it goes.
template <class F>
bool StepGuarded(const QString &module, const QString &procedure, int &step, F &&body)
{
    try {
        body();
        return true;
    } catch (const RuntimeError &e) {
        LogError(module, procedure + QLatin1Char(':') + QString::number(step), e.number(), e.text());
    } catch (const std::exception &e) {
        LogError(module, procedure + QLatin1Char(':') + QString::number(step), 0, QString::fromUtf8(e.what()));
    }
    return false;
}

// a.b.c.d of an address number from a DCC request, a the most significant byte.
inline QString DottedAddress(quint32 a)
{
    return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 255).arg((a >> 8) & 255).arg(a & 255);
}
