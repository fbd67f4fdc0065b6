#include "core/ErrorLog.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "core/PrivateFiles.h"
#include "core/SettingsNotSaved.h"
#include "core/Program.h"
#include "platform/GuardedFile.h"
#include "platform/IniFile.h"

namespace {
void showOutOfMemoryBox()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || qEnvironmentVariableIsSet("VELMORA_NO_MODAL"))
        return;
    QMessageBox::critical(nullptr, QStringLiteral("Velmora Error"),
                          QStringLiteral("Velmora Error - Out of Memory, Close Velmora and restart."));
}

OutOfMemoryBoxHook &outOfMemoryBox()
{
    static OutOfMemoryBoxHook hook = showOutOfMemoryBox;
    return hook;
}

// One error is one line of the log, whatever its texts hold: received text
// can carry NUL, ESC and other control characters that would break the line
// or act on a terminal showing the log.
bool breaksLine(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QString oneLine(QString text)
{
    // Most texts hold nothing to replace: they are not copied then.
    if (std::none_of(text.cbegin(), text.cend(), breaksLine))
        return text;
    for (QChar &c : text)
        if (breaksLine(c))
            c = QLatin1Char(' ');
    return text;
}

// A line of the log stays readable however long the texts are.
constexpr qsizetype kMaxLineLength = 2000;

// A settings file the INI layer refuses (a device, a huge file) is named in
// the error log once the log has a folder, on standard error before.
[[maybe_unused]] const bool iniProblemsLogged = [] {
    IniFile::setProblemReporter([](const QString &line) {
        if (program().ProgramFolder.isEmpty())
            qWarning("%s", qPrintable(line));
        else
            LogError(QStringLiteral("IniFile"), QStringLiteral("Load"), 0, line);
    });
    // A settings file that could not be written: the error log and the
    // console say so.
    IniFile::setSaveReporter(ReportSettingsNotSaved);
    // The other files the program reads (lists, popups, scripts, pictures)
    // and every file it writes.
    GuardedFile::setReporter([](const QString &line) {
        if (program().ProgramFolder.isEmpty())
            qWarning("%s", qPrintable(line));
        else
            LogError(QStringLiteral("GuardedFile"), QStringLiteral("Open"), 0, line);
    });
    return true;
}();
} // namespace

namespace {

// The format without its time zone: every run of "t" that stands alone as a
// word goes, with the blanks before it. Scanned by hand: the first channel a
// connection joins asks for it (its creation time), and a regular expression
// would load and compile the expression engine then.
QString withoutTimeZone(const QString &format)
{
    const auto word = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    QString out;
    out.reserve(format.size());
    for (qsizetype i = 0; i < format.size();) {
        if (format[i] == QLatin1Char('t') && (i == 0 || !word(format[i - 1]))) {
            qsizetype end = i;
            while (end < format.size() && format[end] == QLatin1Char('t'))
                ++end;
            if (end == format.size() || !word(format[end])) {
                while (!out.isEmpty() && out.back().isSpace())
                    out.chop(1);
                i = end;
                continue;
            }
        }
        out += format[i++];
    }
    return out.trimmed();
}

} // namespace

QString longTimeFormat(const QLocale &locale)
{
    // The locale's long time, without the time zone name Qt adds to it. Every
    // logged error asks for it: the last answer is kept.
    thread_local QString lastFormat;
    thread_local QString lastResult;
    const QString format = locale.timeFormat(QLocale::LongFormat);
    if (format != lastFormat || lastResult.isNull()) {
        lastResult = withoutTimeZone(format);
        lastFormat = format;
    }
    return lastResult;
}

OutOfMemoryBoxHook setOutOfMemoryBoxHook(OutOfMemoryBoxHook hook)
{
    OutOfMemoryBoxHook previous = std::move(outOfMemoryBox());
    outOfMemoryBox() = hook ? std::move(hook) : OutOfMemoryBoxHook(showOutOfMemoryBox);
    return previous;
}

namespace {

// Repeats: a line written within the last minute is counted instead of
// written again; when its minute is over (or the log is flushed) one line
// says how often it came. The lines being watched are kept in the order they
// were first written, so the expired ones are found at the front.
constexpr qint64 RepeatWindowMs = 60 * 1000;
constexpr qsizetype MaxWatchedLines = 1024;

struct Watched {
    qint64 writtenAt = 0;
    int repeats = 0;
};

struct ErrorLogState {
    QString path;
    QHash<QString, Watched> watched;
    std::deque<QString> order;
    QElapsedTimer clock;
    QPointer<QTimer> timer;
};

ErrorLogState &state()
{
    static ErrorLogState s;
    if (!s.clock.isValid())
        s.clock.start();
    return s;
}

QString stamped(const QString &body)
{
    // A burst of errors falls within one second: the local time is looked up
    // and formatted once for it.
    thread_local qint64 lastSecond = -1;
    thread_local QLocale lastLocale;
    thread_local QString lastStamp;
    const QLocale locale;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != lastSecond || locale != lastLocale || lastStamp.isNull()) {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(second);
        lastStamp = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                    locale.toString(now.time(), longTimeFormat(locale));
        lastSecond = second;
        lastLocale = locale;
    }
    return lastStamp + body;
}

QString capped(const QString &line, qsizetype max = kMaxLineLength)
{
    if (line.size() <= max)
        return line;
    qsizetype cut = max - 3;
    if (line.at(cut - 1).isHighSurrogate())
        --cut;
    return line.left(cut) + QStringLiteral("...");
}

ErrorLogSink &errorLogSink()
{
    static ErrorLogSink sink;
    return sink;
}

// Lines that could not be written (the disk was full): they go first, in
// order, once a line can be written again, at the latest at the flush on
// exit. Past the bound only their number is kept.
constexpr size_t MaxHeldLines = 256;
struct HeldLines {
    std::deque<QByteArray> lines;
    int lost = 0;
};

HeldLines &heldLines()
{
    static HeldLines h;
    return h;
}

// Appends the bytes whole or not at all, first moving a full log aside to
// errors.txt.1.
bool writeWholeLine(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (info.exists() && info.size() + bytes.size() > ErrorLogMaxBytes) {
        const QString old = path + QStringLiteral(".1");
        QFile::remove(old);
        QFile::rename(path, old);
    }
    // A log that is no regular file is not written (and cannot name itself).
    int fd = -1;
    GuardedFile::WriteOptions options;
    options.report = false;
    if (!GuardedFile::openForWriting(fd, path, options))
        return false;
    struct stat st {};
    const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    const bool whole = GuardedFile::writeAll(fd, bytes.constData(), bytes.size());
    // No cut line stays behind for the next to run on from.
    if (!whole && before >= 0) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, before);
    }
    ::close(fd);
    return whole;
}

// Writes the held lines; true when none is left.
bool writeHeld(const QString &path)
{
    HeldLines &h = heldLines();
    while (!h.lines.empty()) {
        if (!writeWholeLine(path, h.lines.front()))
            return false;
        h.lines.pop_front();
    }
    if (h.lost > 0) {
        const QString note = QStringLiteral(":Module: ErrorLog Function: Append Error Number:0 : "
                                            "%1 more lines could not be written while the log could not grow")
                                 .arg(h.lost);
        if (!writeWholeLine(path, stamped(note).toUtf8() + "\r\n"))
            return false;
        h.lost = 0;
    }
    return true;
}

// While lines are held they are tried again now and then, so a log whose
// disk has room again says what happened without waiting for the next error.
constexpr int HeldRetryMs = 5000;
void writeHeldLater(const QString &path);

// Appends one line.
void append(const QString &path, const QString &line)
{
    if (errorLogSink()) {
        errorLogSink()(capped(line));
        return;
    }
    QByteArray bytes = capped(line).toUtf8() + "\r\n";
    if (writeHeld(path) && writeWholeLine(path, bytes))
        return;
    HeldLines &h = heldLines();
    if (h.lines.size() < MaxHeldLines)
        h.lines.push_back(std::move(bytes));
    else
        ++h.lost;
    writeHeldLater(path);
}

void writeHeldLater(const QString &path)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setInterval(HeldRetryMs);
    }
    timer->disconnect();
    QObject::connect(timer, &QTimer::timeout, [path] {
        try {
            if (!errorLogSink() && !writeHeld(path))
                writeHeldLater(path);
        } catch (...) {
        }
    });
    if (!timer->isActive())
        timer->start();
}

void writeRepeats(const QString &path, const QString &body, int repeats)
{
    if (repeats <= 0)
        return;
    const QString count = QStringLiteral(" (repeated %1 times)").arg(repeats);
    append(path, capped(stamped(body), kMaxLineLength - count.size()) + count);
}

// Says the count of every watched line whose minute is over (all with
// everything set), and forgets them.
void expire(ErrorLogState &s, bool everything)
{
    const qint64 now = s.clock.elapsed();
    while (!s.order.empty()) {
        const auto it = s.watched.find(s.order.front());
        if (it != s.watched.end()) {
            if (!everything && now - it->writtenAt < RepeatWindowMs && s.order.size() <= size_t(MaxWatchedLines))
                break;
            writeRepeats(s.path, it.key(), it->repeats);
            s.watched.erase(it);
        }
        s.order.pop_front();
    }
}

void armTimer(ErrorLogState &s)
{
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    if (!s.timer) {
        s.timer = new QTimer(QCoreApplication::instance());
        s.timer->setSingleShot(true);
        QObject::connect(s.timer, &QTimer::timeout, [] {
            ErrorLogState &st = state();
            try {
                expire(st, false);
            } catch (...) {
            }
            if (!st.order.empty())
                armTimer(st);
        });
    }
    if (!s.timer->isActive())
        s.timer->start(int(RepeatWindowMs / 4));
}

// The received line being handled, while one is.
struct RemoteLine {
    QStringView text;
    RemoteLineMask mask = nullptr;
    bool active = false;
};
RemoteLine &remoteLine()
{
    static RemoteLine line;
    return line;
}

} // namespace

RemoteLineScope::RemoteLineScope(QStringView line, RemoteLineMask mask)
    : m_previous(remoteLine().text), m_previousMask(remoteLine().mask), m_previousActive(remoteLine().active)
{
    remoteLine() = {line, mask, true};
}

RemoteLineScope::~RemoteLineScope()
{
    remoteLine() = {m_previous, m_previousMask, m_previousActive};
}

QString RemoteLineExcerpt(QStringView line)
{
    if (line.size() <= RemoteLineExcerptLength)
        return oneLine(line.toString());
    qsizetype cut = RemoteLineExcerptLength;
    if (line.at(cut - 1).isHighSurrogate())
        --cut;
    return oneLine(line.left(cut).toString()) + QStringLiteral("...");
}

ErrorLogSink setErrorLogSink(ErrorLogSink sink)
{
    return std::exchange(errorLogSink(), std::move(sink));
}

void FlushErrorLog() noexcept
{
    try {
        ErrorLogState &s = state();
        if (!s.path.isEmpty()) {
            expire(s, true);
            if (!errorLogSink())
                writeHeld(s.path);
        }
    } catch (...) {
    }
}

void LogError(const QString &module, const QString &procedure, qint32 number, const QString &text) noexcept
{
    // Each step on its own: a failing step is skipped and the next runs.
    try {
        if (text.toLower() == QLatin1String("out of memory") && outOfMemoryBox())
            outOfMemoryBox()();
    } catch (...) {
    }
    try {
        // Errors of outside components carry this text and are noise.
        if (text.contains(QLatin1String("Automation error")))
            return;
        // Before the program folder is known there is no log to write to
        // (a relative path would land wherever the program was started).
        if (program().ProgramFolder.isEmpty())
            return;
        ErrorLogState &s = state();
        const QString path = program().ProgramFolder + QStringLiteral("logs/errors.txt");
        if (path != s.path) {
            if (!s.path.isEmpty())
                expire(s, true);
            // Lines held for another folder's log stay out of this one.
            heldLines() = HeldLines{};
            s.path = path;
        }
        QString body;
        body.reserve(module.size() + procedure.size() + text.size() + 64);
        body += QLatin1String(":Module: ");
        body += oneLine(module);
        body += QLatin1String(" Function: ");
        body += oneLine(procedure);
        body += QLatin1String(" Error Number:");
        body += QString::number(number);
        body += QLatin1String(" : ");
        body += oneLine(text);
        // A failure a received line caused names a short piece of it.
        if (const RemoteLine &remote = remoteLine(); remote.active) {
            const QString excerpt = remote.mask ? RemoteLineExcerpt(remote.mask(remote.text.toString()))
                                                : RemoteLineExcerpt(remote.text);
            if (!body.contains(excerpt))
                body += QStringLiteral(" (line: ") + excerpt + QLatin1Char(')');
        }
        body = capped(body);
        expire(s, false);
        if (const auto it = s.watched.find(body); it != s.watched.end()) {
            ++it->repeats;
            armTimer(s);
            return;
        }
        append(path, stamped(body));
        s.watched.insert(body, Watched{s.clock.elapsed(), 0});
        s.order.push_back(body);
        armTimer(s);
    } catch (...) {
    }
}
