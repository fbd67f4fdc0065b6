#pragma once
// Set-up shared by the fuzz targets.

#include "core/ErrorLog.h"

#include <QStringList>

// Logged errors stay in memory: a file append for every error an input causes
// would cost far more than handling the input. Only the newest lines are kept.
inline void keepErrorLogInMemory()
{
    static QStringList lines;
    setErrorLogSink([](const QString &line) {
        if (lines.size() >= 256)
            lines.clear();
        lines << line;
    });
}
