#pragma once
// The last lines of a channel's or query's logs, shown above the first lines
// of its window when it opens (the window's view is built): read from the end
// of its newest log files, as the log writer names them. Each file goes
// through the guarded reader: a file that is no regular file, larger than the
// cap of logs shown whole or holds bytes that are not text is skipped and
// named once in the error log.
//
// The work is bounded whatever the logs hold: the log folder is listed once,
// at most MaxFiles of the newest files are opened, at most ByteBudget bytes
// are read in all (from their ends), each line is cut to what the view keeps,
// and no more lines are given than the view keeps.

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
// The newest files read from, and the bytes read from them in all.
inline constexpr int MaxFiles = 4;
inline constexpr qint64 ByteBudget = 256 * 1024;
// The characters a view keeps (ChatView::TrimLimit): a longer line is cut,
// and older lines beyond them are not given.
inline constexpr qsizetype MaxChars = 30000;

// The log files of the target that exist, newest first, at most MaxFiles:
// found by one look at the target's log folder. A channel's files carry its
// name as the writer gives it now or as older versions gave it; a query's
// carry its nick (any case, any address after the "!", under either name), so
// a query opened by "/query nick" finds the logs of the nick whatever hosts
// it had. With combined logs, the combined files. Empty when the target has
// no logs (no connection registered, no name).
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
