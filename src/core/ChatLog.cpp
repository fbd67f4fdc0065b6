#include "core/ChatLog.h"

#include <list>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QCoreApplication>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <chrono>
#include <deque>
#include <algorithm>
#include <cmath>

#include "core/ChatLogFlush.h"
#include "core/ChatText.h"
#include "core/CurrentTime.h"
#include "core/ErrorLog.h"
#include "core/PrivateFiles.h"
#include "core/Program.h"
#include "core/SettingsRecords.h"
#include "core/TextHelpers.h"
#include "platform/Clock.h"
#include "platform/GuardedFile.h"

namespace {

const QString kModule = QStringLiteral("modAddtext");

// An address as a file name keeps its dots and colons (an IP address); any
// other character that could reach outside the folder becomes "_".
QString safeAddress(const QString &address)
{
    QString out = address;
    for (QChar &c : out) {
        const bool ok = c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char(':');
        if (!ok || c.unicode() > 0x7F)
            c = QLatin1Char('_');
    }
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("_");
    return CutToUtf8Bytes(out, 64);
}

// Use order across all writers, and the files each writer has open.
quint64 &useCounter()
{
    static quint64 counter = 0;
    return counter;
}

// Every writer's open files, least recently used first, and where each file
// (by its OpenFile) stands in that order.
struct OpenEntry {
    ChatLogWriter *writer;
    QString path;
};
using OpenOrder = std::list<OpenEntry>;
OpenOrder &openOrder()
{
    static OpenOrder order;
    return order;
}
QHash<const void *, OpenOrder::iterator> &orderOf()
{
    static QHash<const void *, OpenOrder::iterator> places;
    return places;
}
void joinOrder(const void *file, ChatLogWriter *writer, const QString &path)
{
    orderOf().insert(file, openOrder().insert(openOrder().end(), OpenEntry{writer, path}));
}
void touchOrder(const void *file)
{
    if (const auto it = orderOf().constFind(file); it != orderOf().cend())
        openOrder().splice(openOrder().end(), openOrder(), *it);
}
void leaveOrder(const void *file)
{
    if (const auto it = orderOf().constFind(file); it != orderOf().cend()) {
        openOrder().erase(*it);
        orderOf().erase(it);
    }
}

quint32 settingsKey(const GlobalSettings &s)
{
    return quint32(s.ConsoleLog) | quint32(s.ChannelLog) << 1 | quint32(s.QueryLog) << 2
        | quint32(s.DCCChatLog) << 3 | quint32(s.CombineLogs) << 4;
}

} // namespace

QString SafeLogName(const QString &name, int maxBytes)
{
    QString out = SafeFileName(name);
    for (QChar &c : out)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('_');
    if (out.isEmpty())
        out = QStringLiteral("_");
    if (out.toUtf8().size() > maxBytes) {
        const QByteArray digest =
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
        out = CutToUtf8Bytes(out, maxBytes - 9) + QLatin1Char('~') + QString::fromLatin1(digest);
    }
    return out;
}

namespace {
// legacy: the names the logs had before names were escaped (every unsafe
// character one "_"), to find the files written then.
QString chatLogPath(const ChatLogTarget &t, const GlobalSettings &s, const QDate &today, const QString &programFolder,
                    bool legacy)
{
    const auto fileName = [legacy](const QString &name, int maxBytes) {
        return legacy ? SafeLogName(name, maxBytes) : EscapedLogName(name, maxBytes);
    };
    if (!t.connectionReady || t.disabled || programFolder.isEmpty())
        return QString();
    QString sub;
    QString base;
    switch (t.kind) {
    case ChatLogKind::Console:
        if (!s.ConsoleLog)
            return QString();
        sub = QStringLiteral("Console");
        break;
    case ChatLogKind::Channel:
        if (!s.ChannelLog || t.name.isEmpty())
            return QString();
        sub = QStringLiteral("Channels");
        base = fileName(t.name, 120);
        break;
    case ChatLogKind::Query:
        if (!s.QueryLog || t.name.isEmpty())
            return QString();
        sub = QStringLiteral("Queries");
        // A user whose host is not known yet has nothing after the "!".
        base = fileName(t.name, 64) + QLatin1Char('!') + (t.address.isEmpty() ? QString() : fileName(t.address, 100));
        break;
    case ChatLogKind::DccChat:
        if (!s.DCCChatLog || t.name.isEmpty())
            return QString();
        sub = QStringLiteral("DCCChats");
        base = fileName(t.name, 64) + QLatin1Char('!') + safeAddress(t.address);
        break;
    case ChatLogKind::None:
        return QString();
    }
    QString file;
    const QString date = today.toString(QStringLiteral("yyyy-MM-dd"));
    if (t.kind == ChatLogKind::Console)
        file = s.CombineLogs ? QStringLiteral("Console.txt") : date + QStringLiteral(".txt");
    else
        file = base + (s.CombineLogs ? QString() : QStringLiteral(" - ") + date) + QStringLiteral(".txt");
    return programFolder + QStringLiteral("logs/") + SafeLogName(t.network) + QLatin1Char('/') + sub
        + QLatin1Char('/') + file;
}

} // namespace

QString ChatLogPath(const ChatLogTarget &t, const GlobalSettings &s, const QDate &today, const QString &programFolder)
{
    return chatLogPath(t, s, today, programFolder, false);
}

QString ChatLogOldPath(const ChatLogTarget &t, const GlobalSettings &s, const QDate &today, const QString &programFolder)
{
    return chatLogPath(t, s, today, programFolder, true);
}

QString ChatLogPathForAppend(const ChatLogTarget &t, const GlobalSettings &s, const QDate &today,
                             const QString &programFolder)
{
    const QString path = chatLogPath(t, s, today, programFolder, false);
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const QString old = chatLogPath(t, s, today, programFolder, true);
    return old != path && QFileInfo::exists(old) ? old : path;
}

QString EscapedLogName(const QString &name, int maxBytes)
{
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|%");
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
        const QString point = pair ? name.mid(i, 2) : QString(c);
        if (pair)
            ++i;
        const QChar::Category cat = pair ? QChar::Other_NotAssigned : c.category();
        const bool escape = unsafe.contains(c) || cat == QChar::Other_Control || cat == QChar::Other_Format ||
                            cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph ||
                            cat == QChar::Other_Surrogate || (out.isEmpty() && c == QLatin1Char('.'));
        if (!escape) {
            out += point;
            continue;
        }
        const QByteArray utf8 = point.toUtf8();
        for (const char b : utf8)
            out += QLatin1Char('%') + QString::number(quint8(b), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    if (out.isEmpty())
        out = QStringLiteral("%00");
    if (out.toUtf8().size() > maxBytes) {
        const QByteArray digest =
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
        QString cut = CutToUtf8Bytes(out, maxBytes - 9);
        // Never half an escape.
        const qsizetype percent = cut.lastIndexOf(QLatin1Char('%'));
        if (percent >= 0 && percent > cut.size() - 3)
            cut.truncate(percent);
        out = cut + QLatin1Char('~') + QString::fromLatin1(digest);
    }
    return out;
}

QString SessionStartLine(const QDateTime &now)
{
    const QLocale locale;
    return QStringLiteral("Session Start: ") + locale.toString(now, QStringLiteral("ddd MMM dd HH:mm:ss yyyy"));
}

namespace {
// The writers alive now, so that one call can flush them all. Only the
// writers themselves add and remove entries.
QSet<ChatLogWriter *> &liveWriters()
{
    static QSet<ChatLogWriter *> writers;
    return writers;
}
} // namespace

void FlushAllChatLogs()
{
    for (ChatLogWriter *writer : std::as_const(liveWriters()))
        writer->Flush();
}

// The writers' flush clock: the first line of an empty buffer starts a
// writer's clock, so no line waits longer than the interval. One timer for
// all of them, as a window's writer of its own cost each of thousands of
// windows a timer object; and when the first writer is due every waiting one
// writes, so fifty busy logs wake the program once an interval, not fifty
// times.
struct ChatLogFlushClock {
    struct Waiting {
        ChatLogWriter *writer;
        qint64 due;
    };
    std::deque<Waiting> queue;
    QPointer<QTimer> timer;

    static ChatLogFlushClock &get()
    {
        static ChatLogFlushClock clock;
        return clock;
    }
    static qint64 now()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void start(ChatLogWriter *writer)
    {
        writer->m_flushDue = now() + ChatLogWriter::FlushIntervalMs;
        queue.push_back({writer, writer->m_flushDue});
        if (!timer || !timer->isActive())
            arm();
    }
    void arm()
    {
        if (queue.empty())
            return;
        if (!timer) {
            // Without an application there is no event loop to run it: the
            // lines wait for Flush or Close.
            if (!QCoreApplication::instance())
                return;
            timer = new QTimer(QCoreApplication::instance());
            timer->setSingleShot(true);
            // A coarse timer may ring a twentieth early.
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer, &QTimer::timeout, timer, [] { get().ring(); });
        }
        timer->start(int(std::clamp<qint64>(queue.front().due - now(), 0, ChatLogWriter::FlushIntervalMs)));
    }
    static bool waits(const Waiting &w)
    {
        // A writer that flushed or went meanwhile no longer waits.
        return liveWriters().contains(w.writer) && w.writer->m_flushDue == w.due;
    }
    void ring()
    {
        // Only a writer that still waits sets the time for the others.
        while (!queue.empty() && !waits(queue.front()))
            queue.pop_front();
        if (!queue.empty() && queue.front().due > now()) {
            arm();
            return;
        }
        const std::deque<Waiting> waiting = std::exchange(queue, {});
        for (const Waiting &w : waiting)
            if (waits(w))
                w.writer->Flush();
        arm();
    }
};

ChatLogWriter::ChatLogWriter()
{
    liveWriters().insert(this);
}

ChatLogWriter::~ChatLogWriter()
{
    liveWriters().remove(this);
    Close();
}

QString ChatLogWriter::OpenPath() const
{
    return m_files.contains(m_current) ? m_current : QString();
}

quint64 LogSizeList::digest(QStringView path)
{
    return quint64(qHash(path, 0));
}

const qint64 *LogSizeList::find(QStringView path) const
{
    const quint64 d = digest(path);
    for (const auto &[key, size] : m_entries)
        if (key == d)
            return &size;
    return nullptr;
}

void LogSizeList::insert(QStringView path, qint64 size)
{
    if (qint64 *held = find(path))
        *held = size;
    else
        m_entries.emplace_back(digest(path), size);
}

void ChatLogWriter::closed(QString path)
{
    if (m_current == path)
        m_current.clear();
    if (m_havePath && m_lastPath == path) {
        m_havePath = false;
        m_lastPath.clear();
    }
}

QStringList ChatLogWriter::OpenPaths() const
{
    QStringList paths = m_files.keys();
    paths.sort();
    return paths;
}

void ChatLogWriter::Write(const ChatLogTarget &target, const QString &line)
{
    const Program &p = program();
    // The day the line came, never the day a server's time tag names.
    Write(target, line, p.Settings, p.ProgramFolder, ReceivedLocalTime());
}

void ChatLogWriter::Write(const ChatLogTarget &target, const QString &line, const GlobalSettings &settings,
                          const QString &programFolder, const QDateTime &now)
{
    try {
        const QDate today = now.date();
        const quint32 key = settingsKey(settings);
        if (!m_havePath || !(target == m_lastTarget) || today != m_lastDate || key != m_lastSettingsKey
            || programFolder != m_lastFolder) {
            m_lastPath = ChatLogPathForAppend(target, settings, today, programFolder);
            m_lastTarget = target;
            m_lastDate = today;
            m_lastSettingsKey = key;
            m_lastFolder = programFolder;
            m_havePath = true;
        }
        const QString path = m_lastPath;
        if (path.isEmpty())
            return;
        OpenFile *f = nullptr;
        if (const auto *kept = m_files.find(path))
            f = kept->get();
        else
            f = open(path, target, now);
        if (!f)
            return;
        m_current = path;
        f->lastUse = ++useCounter();
        touchOrder(f);
        f->buffer += ParseRTFData(line).toUtf8();
        f->buffer += "\r\n";
        if (f->buffer.size() >= BufferLimit)
            flush(path, *f);
        else if (!m_flushDue)
            ChatLogFlushClock::get().start(this);
        if ((target.kind == ChatLogKind::Console || target.kind == ChatLogKind::Channel) && settings.TrimLogs > 0)
            trimIfNeeded(path, *f, settings.TrimLogs);
    } catch (...) {
        reportOnce(m_lastPath, QStringLiteral("ParseRTFData:4:0:") + m_lastPath, QStringLiteral("log write failed"));
    }
}

ChatLogWriter::OpenFile *ChatLogWriter::open(const QString &path, const ChatLogTarget &target, const QDateTime &now)
{
    // A file that cannot be opened is tried again at most once a second, and
    // reported once, not on every line.
    const qint64 tick = TickCount();
    if (m_trouble && path == m_trouble->failedPath && tick - m_trouble->failedAt < 1000)
        return nullptr;
    // Thousands of windows share the process's file handles: the file of
    // any writer that waited longest gives its handle up.
    if (openOrder().size() >= size_t(MaxOpenFilesTotal)) {
        const OpenEntry victim = openOrder().front();
        victim.writer->close(victim.path);
    }
    if (m_files.size() >= MaxOpenFiles) {
        auto oldest = m_files.begin();
        for (auto it = m_files.begin(); it != m_files.end(); ++it)
            if (it->second->lastUse < oldest->second->lastUse)
                oldest = it;
        const QString victim = oldest->first;
        close(victim);
    }
    // Thousands of windows log into a few folders: each is made (and checked)
    // once, until a file in it cannot be opened.
    static QSet<QString> madeFolders;
    const QString folder = QFileInfo(path).absolutePath();
    if (!madeFolders.contains(folder)) {
        // A log folder linked into /dev (or /proc, /sys) gets no folder and
        // no file there; the guard names the log once. In a folder made
        // before, the open below checks the place itself.
        if (!GuardedFile::checkPlace(path)) {
            failed(path, tick);
            return nullptr;
        }
        if (!MakePrivatePath(folder)) {
            failed(path, tick);
            reportOnce(path, QStringLiteral("ParseRTFData:4:0:") + path, QStringLiteral("Path not found"));
            return nullptr;
        }
    }
    madeFolders.insert(folder);
    auto f = std::make_shared<OpenFile>();
    // A FIFO, device or folder named like the log is refused without
    // blocking (and named once by the guard); the line is not written.
    GuardedFile::WriteResult opened = GuardedFile::openForWriting(f->file, path, {}, QIODevice::Unbuffered);
    if (!opened && !opened.refused && madeFolders.remove(folder) && MakePrivatePath(folder)) { // it went meanwhile
        madeFolders.insert(folder);
        opened = GuardedFile::openForWriting(f->file, path, {}, QIODevice::Unbuffered);
    }
    if (!opened) {
        failed(path, tick);
        if (!opened.refused)
            reportOnce(path, QStringLiteral("ParseRTFData:4:0:") + path, opened.problem);
        return nullptr;
    }
    const bool existed = !opened.created;
    if (m_trouble) {
        if (m_trouble->failedPath == path)
            m_trouble->failedPath.clear();
        m_trouble->reported.remove(path);
    }
    f->size = f->file.size();
    if (!m_sizesBefore.contains(path))
        m_sizesBefore.insert(path, existed ? f->size : 0);
    if (!existed) {
        f->buffer += SessionStartLine(now).toUtf8() + "\r\n";
        if (target.kind == ChatLogKind::Channel)
            f->buffer += QStringLiteral("Session Ident: %1\r\n").arg(target.name).toUtf8();
    }
    joinOrder(f.get(), this, path);
    m_files.insert(path, f);
    return f.get();
}

void ChatLogWriter::flush(const QString &path, OpenFile &f)
{
    if (f.buffer.isEmpty() || !f.file.isOpen())
        return;
    // A write cut short (the disk filled, the file reached its size limit)
    // sets no error: the rest is tried once more, and that write, failing,
    // gives the system's reason (else the text would be "Unknown error").
    qint64 written = 0;
    while (written < f.buffer.size()) {
        const qint64 n = f.file.write(f.buffer.constData() + written, f.buffer.size() - written);
        ++m_writeCalls;
        if (n <= 0)
            break;
        written += n;
    }
    if (written > 0) {
        m_bytesWritten += written;
        f.size += written;
    }
    if (written != f.buffer.size())
        reportOnce(path, QStringLiteral("ParseRTFData:6:1:") + path, f.file.errorString());
    f.buffer.clear();
}

void ChatLogWriter::Flush()
{
    m_flushDue = 0;
    for (auto &[path, file] : m_files)
        flush(path, *file);
}

void ChatLogWriter::close(const QString &path)
{
    const auto *kept = m_files.find(path);
    if (!kept)
        return;
    const std::shared_ptr<OpenFile> f = *kept;
    flush(path, *f);
    f->file.close();
    leaveOrder(f.get());
    m_files.remove(path);
    closed(path);
}

void ChatLogWriter::Close()
{
    m_flushDue = 0;
    const QStringList paths = m_files.keys();
    for (const QString &path : paths)
        close(path);
}

void ChatLogWriter::trimIfNeeded(const QString &path, OpenFile &f, qint32 trimKb)
{
    const qint64 size = f.size + f.buffer.size();
    if (std::nearbyint(double(size) / 1024.0) <= double(trimKb))
        return;
    flush(path, f);
    f.file.close();
    const qint64 before = f.size;
    TrimLogFile(path, trimKb);
    if (GuardedFile::openForWriting(f.file, path, {}, QIODevice::Unbuffered)) {
        f.size = f.file.size();
        // The cut came off the front, older lines first.
        if (qint64 *sizeBefore = m_sizesBefore.find(path))
            *sizeBefore = std::max<qint64>(0, *sizeBefore - (before - f.size));
    } else {
        const QString gone = path;
        leaveOrder(&f);
        m_files.remove(gone);
        closed(gone);
    }
}

void ChatLogWriter::failed(const QString &path, qint64 tick)
{
    if (!m_trouble)
        m_trouble = std::make_unique<Trouble>();
    m_trouble->failedPath = path;
    m_trouble->failedAt = tick;
}

void ChatLogWriter::reportOnce(const QString &path, const QString &procedure, const QString &text)
{
    if (!m_trouble)
        m_trouble = std::make_unique<Trouble>();
    if (m_trouble->reported.contains(path))
        return;
    m_trouble->reported.insert(path);
    LogError(kModule, procedure, 75, text);
}

qint64 TrimLogFile(const QString &path, qint32 trimKb)
{
    if (trimKb <= 0)
        return -1;
    // Trimmed as a stream, so uncapped; only a regular file is opened (and
    // so rewritten).
    QFile in;
    QString problem;
    if (!GuardedFile::openStream(in, path, QIODevice::ReadOnly, &problem)) {
        LogError(kModule, QStringLiteral("TrimLogFile:1"), problem.isEmpty() ? 53 : 75,
                 problem.isEmpty() ? QStringLiteral("No such file or directory") : problem);
        return -1;
    }
    const qint64 size = in.size();
    // Halves round to even, as the size test always has.
    if (std::nearbyint(double(size) / 1024.0) <= double(trimKb))
        return -1;
    const qint64 keep = qint64(trimKb) * 1024;
    qint64 from = size - keep;
    if (!in.seek(from)) {
        LogError(kModule, QStringLiteral("TrimLogFile:2"), 62, in.errorString());
        return -1;
    }
    // Start at the first line that begins inside the kept part: the byte
    // before it must end a line. A kept part without a line end stays whole.
    qint64 start = from;
    if (from > 0) {
        if (!in.seek(from - 1))
            return -1;
        qint64 at = from - 1;
        bool found = false;
        while (!found && at < size) {
            const QByteArray chunk = in.read(64 * 1024);
            if (chunk.isEmpty())
                break;
            const qsizetype lf = chunk.indexOf('\n');
            if (lf >= 0) {
                start = at + lf + 1;
                found = true;
            }
            at += chunk.size();
        }
        if (!found || start >= size)
            start = from;
    }
    from = start;
    if (!in.seek(from))
        return -1;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        LogError(kModule, QStringLiteral("TrimLogFile:3"), 75, out.errorString());
        return -1;
    }
    qint64 total = 0;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1024 * 1024);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            LogError(kModule, QStringLiteral("TrimLogFile:4"), 61, out.errorString());
            return -1;
        }
        total += chunk.size();
    }
    if (!out.commit()) {
        LogError(kModule, QStringLiteral("TrimLogFile:5"), 61, out.errorString());
        return -1;
    }
    return total;
}
