#include "core/LogScrollback.h"

#include <algorithm>

#include "core/CurrentTime.h"
#include "core/Program.h"
#include "core/SettingsRecords.h"
#include "core/SettingsSchema.h"
#include "platform/GuardedFile.h"
#include "platform/IniFile.h"

namespace Scrollback {

namespace {

// A log line is rarely longer than this; a tail that holds too few lines is
// read again four times as long, up to MaxTail per file.
constexpr qint64 TypicalLineBytes = 160;
constexpr qint64 MinTail = 16 * 1024;
constexpr qint64 MaxTail = 4 * 1024 * 1024;

bool sessionLine(const QByteArray &line)
{
    return line.startsWith("Session Start: ") || line.startsWith("Session Ident: ");
}

// The last `need` chat lines of the bytes; the first line is cut unless the
// bytes start the file.
QList<QByteArray> lastLines(const QByteArray &bytes, bool fromStart, qsizetype need, qsizetype *found)
{
    QList<QByteArray> lines;
    qsizetype at = 0;
    if (!fromStart) {
        const qsizetype lf = bytes.indexOf('\n');
        at = lf < 0 ? bytes.size() : lf + 1;
    }
    while (at < bytes.size()) {
        qsizetype lf = bytes.indexOf('\n', at);
        if (lf < 0)
            lf = bytes.size();
        QByteArray line = bytes.mid(at, lf - at);
        while (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && !sessionLine(line))
            lines.append(std::move(line));
        at = lf + 1;
    }
    *found = lines.size();
    if (lines.size() > need)
        lines.remove(0, lines.size() - need);
    return lines;
}

} // namespace

QStringList LogPaths(const ChatLogTarget &target, const GlobalSettings &settings, const QDate &today,
                     const QString &programFolder)
{
    ChatLogTarget t = target;
    t.disabled = false;
    GlobalSettings s = settings;
    s.ChannelLog = s.QueryLog = s.ConsoleLog = s.DCCChatLog = true;
    QStringList paths;
    for (int day = 0; day < Days; ++day) {
        const QString path = ChatLogPathForAppend(t, s, today.addDays(-day), programFolder);
        if (path.isEmpty())
            break;
        // Combined logs: every day has the one file.
        if (!paths.isEmpty() && path == paths.first())
            break;
        paths.append(path);
    }
    return paths;
}

QStringList ReadLines(const ChatLogTarget &target, int lines, const ChatLogWriter *writer,
                      const GlobalSettings &settings, const QDate &today, const QString &programFolder)
{
    if (lines <= 0)
        return {};
    QList<QList<QByteArray>> files; // newest first
    qsizetype have = 0;
    for (const QString &path : LogPaths(target, settings, today, programFolder)) {
        if (have >= lines)
            break;
        // The window's own lines are not read back.
        const qint64 endAt = writer ? writer->SizeBeforeWriter(path) : -1;
        if (endAt == 0)
            continue;
        const qsizetype need = lines - have;
        qint64 tail = std::max(MinTail, qint64(need) * TypicalLineBytes);
        for (;;) {
            GuardedFile::Result r = GuardedFile::readTail(path, GuardedFile::ListCap, tail, endAt);
            if (r.ok() && r.bytes.contains('\0'))
                r = GuardedFile::refusal(path, QStringLiteral("holds bytes that are not text"));
            r = GuardedFile::reportedOnce(path, std::move(r));
            if (!r.ok())
                break;
            qsizetype found = 0;
            QList<QByteArray> got = lastLines(r.bytes, r.offset == 0, need, &found);
            if (found >= need || r.offset == 0 || tail >= MaxTail) {
                have += got.size();
                files.append(std::move(got));
                break;
            }
            tail *= 4;
        }
    }
    QStringList out;
    out.reserve(have);
    for (auto file = files.crbegin(); file != files.crend(); ++file)
        for (const QByteArray &line : *file)
            out.append(IniFile::decodeLine(line));
    return out;
}

QStringList ReadLines(const ChatLogTarget &target, int lines, const ChatLogWriter *writer)
{
    const Program &p = program();
    return ReadLines(target, lines, writer, p.Settings, CurrentLocalTime().date(), p.ProgramFolder);
}

int LinesToRestore()
{
    const QString &path = program().MainIniPath;
    const qint32 n = path.isEmpty() ? QString::fromLatin1(Ini::Log::RestoreLines.defaultValue).toInt()
                                    : ReadInt32Key(path, Ini::Log::RestoreLines);
    // The view keeps its newest 30,000 characters: more would go at once.
    return std::clamp<qint32>(n, 0, MaxLines);
}

} // namespace Scrollback
