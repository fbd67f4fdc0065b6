#pragma once
// The last lines of a channel's or query's logs, shown above the first lines
// of its window when it opens (the window's view is built): read from the end
// of its log files, today's first and then earlier days', as the log writer
// names them. Each file goes through the guarded reader: a file that is no
// regular file, larger than the cap of logs shown whole or holds bytes that
// are not text is skipped and named once in the error log.

#include <QDate>
#include <QString>
#include <QStringList>

#include "core/ChatLog.h"

struct GlobalSettings;

namespace Scrollback {

// The separator shown under the restored lines.
inline constexpr const char *Separator = "--- restored from the log ---";
// Days looked back for earlier logs.
inline constexpr int Days = 366;

// The log files of the target, newest first, whether they exist or not;
// empty when the target has no logs (no connection registered, no name).
// The target's log switches are ignored: what was logged is shown.
QStringList LogPaths(const ChatLogTarget &target, const GlobalSettings &settings, const QDate &today,
                     const QString &programFolder);

// Up to `lines` last lines of the target's logs, oldest first, as they were
// written (session lines left out). `writer`, when given, is the window's own
// log: what it has written is not read back (those lines are on their way to
// the window already).
QStringList ReadLines(const ChatLogTarget &target, int lines, const ChatLogWriter *writer,
                      const GlobalSettings &settings, const QDate &today, const QString &programFolder);
// The same with program().Settings, ProgramFolder and the local date.
QStringList ReadLines(const ChatLogTarget &target, int lines, const ChatLogWriter *writer);

// The RestoreLines setting, 0 to MaxLines.
inline constexpr int MaxLines = 10000;
int LinesToRestore();

} // namespace Scrollback
