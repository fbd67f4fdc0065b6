#include "core/LogScrollback.h"

#include <algorithm>

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

#include "core/ChatView.h"
#include "core/CurrentTime.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsRecords.h"
#include "core/SettingsSchema.h"
#include "platform/GuardedFile.h"
#include "platform/IniFile.h"

namespace Scrollback {

static_assert(MaxChars == ChatView::TrimLimit, "restored lines are bounded by what the view keeps");

namespace {

// A log line is rarely longer than this; a tail that holds too few lines is
// extended backwards, never past the budget.
constexpr qint64 TypicalLineBytes = 160;
constexpr qint64 MinTail = 16 * 1024;

bool sessionLine(const QByteArray &line)
{
    return line.startsWith("Session Start: ") || line.startsWith("Session Ident: ");
}

// The chat lines of the bytes, newest first, at most `need`; the first line
// is left out unless the bytes start the file (its start was not read).
QList<QByteArray> lastLines(const QByteArray &bytes, bool fromStart, qsizetype need)
{
    QList<QByteArray> lines;
    qsizetype end = bytes.size();
    while (end > 0 && lines.size() < need) {
        const qsizetype lf = bytes.lastIndexOf('\n', end - 1);
        if (lf < 0 && !fromStart)
            break;
        const qsizetype start = lf + 1;
        qsizetype stop = end;
        while (stop > start && bytes.at(stop - 1) == '\r')
            --stop;
        if (stop > start) {
            QByteArray line = bytes.mid(start, stop - start);
            if (!sessionLine(line))
                lines.append(std::move(line));
        }
        end = lf < 0 ? 0 : lf;
    }
    return lines;
}

// The lines found in the bytes (as lastLines counts them), up to `need`.
qsizetype countLines(const QByteArray &bytes, bool fromStart, qsizetype need)
{
    return lastLines(bytes, fromStart, need).size();
}

// A line as the view would keep it.
QString restoredLine(const QByteArray &bytes)
{
    QString line = IniFile::decodeLine(bytes.size() > 4 * MaxChars ? bytes.right(4 * MaxChars) : bytes);
    if (line.size() > MaxChars) {
        qsizetype cut = MaxChars;
        if (line.at(cut - 1).isHighSurrogate())
            --cut;
        line.truncate(cut);
    }
    return line;
}

bool parseDate(QByteArrayView text, QDate &date)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (const qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return false;
    const auto number = [&](qsizetype at, qsizetype n) {
        int v = 0;
        for (qsizetype i = at; i < at + n; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    date = QDate(number(0, 4), number(5, 2), number(8, 2));
    return date.isValid();
}

struct Candidate {
    QByteArray name;
    QDate date;          // from the name; invalid for a combined log
    qint64 mtimeNs = -1; // looked at only to order files of one day
};

qint64 mtimeOf(const QByteArray &path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return 0;
    return qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Every entry of the folder for which `take` finds a date (or accepts it as a
// combined log): one pass over the folder, nothing else opened.
template <class Take>
QList<Candidate> listFolder(const QString &folder, Take take)
{
    QList<Candidate> found;
    const QByteArray native = QFile::encodeName(folder);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        QDate date;
        if (take(name, date))
            found.append(Candidate{name.toByteArray(), date});
    }
    ::closedir(dir);
    return found;
}

// Newest first: by the name's date, then (one day's files, or combined logs)
// by the time each was last written.
QStringList newest(QList<Candidate> found, const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder) + '/';
    std::sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) { return a.date > b.date; });
    for (qsizetype i = 0; i < found.size();) {
        qsizetype j = i + 1;
        while (j < found.size() && found.at(j).date == found.at(i).date)
            ++j;
        if (j - i > 1) {
            for (qsizetype k = i; k < j; ++k)
                found[k].mtimeNs = mtimeOf(native + found.at(k).name);
            std::sort(found.begin() + i, found.begin() + j,
                      [](const Candidate &a, const Candidate &b) { return a.mtimeNs > b.mtimeNs; });
        }
        if (j >= MaxFiles)
            break;
        i = j;
    }
    QStringList paths;
    for (qsizetype i = 0; i < found.size() && paths.size() < MaxFiles; ++i)
        paths.append(folder + QLatin1Char('/') + QFile::decodeName(found.at(i).name));
    return paths;
}

// A day-file name "<prefix><yyyy-MM-dd><suffix>" within the days looked back.
bool dayFile(QByteArrayView name, QByteArrayView prefix, QByteArrayView suffix, const QDate &today, QDate &date)
{
    if (name.size() != prefix.size() + 10 + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    return parseDate(name.sliced(prefix.size(), 10), date) && date <= today && date > today.addDays(-Days);
}

QStringList channelPaths(const QString &current, const QString &old, const QDate &today)
{
    const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
    const QString folder = current.left(slash);
    const QString todayText = today.toString(QStringLiteral("yyyy-MM-dd"));
    // The combined log is the one file for every day.
    if (current.lastIndexOf(todayText) <= slash) {
        if (QFile::exists(current) || old.isEmpty() || !QFile::exists(old))
            return {current};
        return {old};
    }
    // From one day's name to another's only the date changes.
    struct Form {
        QByteArray prefix, suffix;
    };
    QList<Form> forms;
    for (const QString &path : {current, old}) {
        if (path.isEmpty() || path.left(path.lastIndexOf(QLatin1Char('/'))) != folder)
            continue;
        const QString name = path.mid(slash + 1);
        const qsizetype at = name.lastIndexOf(todayText);
        if (at >= 0)
            forms.append(Form{QFile::encodeName(name.left(at)), QFile::encodeName(name.mid(at + todayText.size()))});
    }
    return newest(listFolder(folder,
                             [&](QByteArrayView name, QDate &date) {
                                 for (const Form &f : std::as_const(forms))
                                     if (dayFile(name, f.prefix, f.suffix, today, date))
                                         return true;
                                 return false;
                             }),
                  folder);
}

// A query's logs: "<nick>!<address> - <day>.txt" (or "<nick>!<address>.txt"
// combined), the nick under today's name or the older one, in any case.
QStringList queryPaths(const ChatLogTarget &target, const QString &folder, bool combined, const QDate &today)
{
    const QString nick = IrcFold(target.name);
    const QString older = IrcFold(SafeLogName(target.name, 64));
    const QString cut = IrcFold(EscapedLogName(target.name, 64));
    const QByteArrayView daySuffix(".txt");
    const auto sameNick = [&](QByteArrayView part) {
        const QString raw = IrcFold(QFile::decodeName(part.toByteArray()));
        if (raw == older || raw == cut)
            return true;
        return IrcFold(QString::fromUtf8(QByteArray::fromPercentEncoding(part.toByteArray()))) == nick;
    };
    QList<Candidate> found = listFolder(folder, [&](QByteArrayView name, QDate &date) {
        const qsizetype bang = name.indexOf('!');
        if (bang <= 0 || !name.endsWith(daySuffix))
            return false;
        // " - yyyy-MM-dd.txt" is 17 bytes.
        const bool daily = name.size() >= bang + 18 && name.sliced(name.size() - 17, 3) == QByteArrayView(" - ") &&
                           parseDate(name.sliced(name.size() - 14, 10), date);
        if (daily == combined)
            return false;
        if (daily && !(date <= today && date > today.addDays(-Days)))
            return false;
        if (!daily)
            date = QDate();
        return sameNick(name.first(bang));
    });
    return newest(std::move(found), folder);
}

} // namespace

QStringList LogPaths(const ChatLogTarget &target, const GlobalSettings &settings, const QDate &today,
                     const QString &programFolder)
{
    ChatLogTarget t = target;
    t.disabled = false;
    GlobalSettings s = settings;
    s.ChannelLog = s.QueryLog = s.ConsoleLog = s.DCCChatLog = true;
    const QString current = ChatLogPath(t, s, today, programFolder);
    if (current.isEmpty())
        return {};
    if (t.kind == ChatLogKind::Query)
        return queryPaths(t, current.left(current.lastIndexOf(QLatin1Char('/'))), s.CombineLogs, today);
    // A day the writer began under the older name goes on under it.
    QString old = ChatLogOldPath(t, s, today, programFolder);
    if (old == current)
        old.clear();
    return channelPaths(current, old, today);
}

QStringList ReadLines(const ChatLogTarget &target, int lines, const ChatLogWriter *writer,
                      const GlobalSettings &settings, const QDate &today, const QString &programFolder)
{
    if (lines <= 0)
        return {};
    QStringList newestFirst;
    qint64 budget = ByteBudget;
    qsizetype chars = 0;
    for (const QString &path : LogPaths(target, settings, today, programFolder)) {
        if (newestFirst.size() >= lines || budget <= 0 || chars >= MaxChars)
            break;
        // The window's own lines are not read back.
        const qint64 endAt = writer ? writer->SizeBeforeWriter(path) : -1;
        if (endAt == 0)
            continue;
        const qsizetype need = lines - newestFirst.size();
        // Read from the end, and further back only while lines are missing;
        // every byte read counts against the budget.
        QByteArray bytes;
        qint64 offset = -1;
        qint64 step = std::min(budget, std::max(MinTail, qint64(need) * TypicalLineBytes));
        bool refused = false;
        for (;;) {
            GuardedFile::Result r = GuardedFile::readTail(path, GuardedFile::ListCap, step, offset < 0 ? endAt : offset);
            if (r.ok() && r.bytes.contains('\0'))
                r = GuardedFile::refusal(path, QStringLiteral("holds bytes that are not text"));
            r = GuardedFile::reportedOnce(path, std::move(r));
            if (!r.ok()) {
                refused = offset < 0;
                break;
            }
            budget -= r.bytes.size();
            bytes.prepend(r.bytes);
            offset = r.offset;
            if (offset == 0 || budget <= 0 || countLines(bytes, false, need) >= need)
                break;
            step = std::min(budget, std::max<qint64>(step, bytes.size()) * 3);
        }
        if (refused)
            continue;
        for (const QByteArray &raw : lastLines(bytes, offset == 0, need)) {
            QString line = restoredLine(raw);
            // The view keeps its newest characters: older lines would go at once.
            if (!newestFirst.isEmpty() && chars + line.size() + 1 > MaxChars) {
                chars = MaxChars;
                break;
            }
            chars += line.size() + 1;
            newestFirst.append(std::move(line));
        }
    }
    std::reverse(newestFirst.begin(), newestFirst.end());
    return newestFirst;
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
