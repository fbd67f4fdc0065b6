#pragma once
// Helpers the connection's sources share: the run-time errors a step raises
// when a value does not convert or a word is missing (the frame and the
// error traps log them by number), the conversions that raise them, and the
// exact comparison of a received word with an ASCII name.

#include <QString>
#include <QStringView>
#include <cstring>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"

namespace ConnectionParse {

[[noreturn]] inline void typeMismatch()
{
    throw RuntimeError(13, QStringLiteral("Type mismatch"));
}

[[noreturn]] inline void subscriptError()
{
    throw RuntimeError(9, QStringLiteral("Subscript out of range"));
}

// A settings value as a 32-bit number, read as the settings files are.
inline qint32 toLong(const QString &text)
{
    const auto v = IniLong(text);
    if (!v)
        typeMismatch();
    return *v;
}

// A received word as a 32-bit number; blanks around it are allowed.
inline qint32 toInt32(QStringView text)
{
    bool ok = false;
    const qint32 v = text.trimmed().toInt(&ok);
    if (!ok)
        typeMismatch();
    return v;
}

// True when the word is exactly name (case-sensitive, as servers send
// commands).
inline bool is(QStringView word, const char *name)
{
    const auto len = qsizetype(std::strlen(name));
    if (word.size() != len)
        return false;
    for (qsizetype i = 0; i < len; ++i)
        if (word[i] != QLatin1Char(name[i]))
            return false;
    return true;
}

} // namespace ConnectionParse
