#pragma once
// Chat logs: every line a chat window shows can go, without its codes, to a
// log file of that window under logs/<network>/{Console,Channels,Queries,
// DCCChats}/. A window keeps one ChatLogWriter for as long as it is open:
// the file stays open, lines are collected in a buffer that is written at
// least once a second, when it fills and when the writer closes (a file
// opened and closed per line would put a file open on every received line).
//
// How a window uses it: it creates one writer (std::make_shared) and attaches
// it to its chat view(s) with ChatView::AttachLog, together with a function
// that says who the window is right now (see ChatLogTarget). The renderer
// then calls Write for every line it shows. A channel window attaches the
// same writer to its text and topic views.

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QSet>
#include <memory>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <utility>
#include <vector>

struct GlobalSettings;

enum class ChatLogKind { None, Console, Channel, Query, DccChat };

// Who a window is, as its log needs to know it when a line arrives.
struct ChatLogTarget {
    ChatLogKind kind = ChatLogKind::None;
    // The window's connection is in Connections and has completed its
    // registration (clsServer::GotNetworkInfo); lines before that are not
    // logged.
    bool connectionReady = false;
    // The connection's network name when it has one (HasNetworkName), else
    // the host name of its server.
    QString network;
    // Channel: ChannelName; query: User_Name; DCC chat: the peer's nick.
    // Unused for the console.
    QString name;
    // Query: host_name (ident@host); DCC chat: the peer's IP address.
    QString address;
    // Channel: DisableLogging; console: the view belongs to no connection.
    bool disabled = false;

    bool operator==(const ChatLogTarget &) const = default;
};

// A name made safe for one folder or file name below logs/: SafeFileName,
// control characters replaced, never empty, at most maxBytes bytes of UTF-8
// (a cut name gets a short digest of the whole name, so two long names stay
// apart).
QString SafeLogName(const QString &name, int maxBytes = 120);

// A channel name, nick or address as a log file name: one-to-one, so two
// names never share a file. Characters a file name cannot hold (\ / : * ? "
// < > | and control characters), "%" itself and a leading "." are written
// as "%" and two hex digits per UTF-8 byte ("#a/b" is "#a%2Fb"). At most
// maxBytes bytes of UTF-8 (a cut name ends in "~" and a digest of the whole).
QString EscapedLogName(const QString &name, int maxBytes = 120);

// The log file for a line of the target on `today`, or "" when the target's
// lines are not logged (kind off in the settings, connection not ready,
// window switched off, no name). The network's folder keeps SafeLogName.
QString ChatLogPath(const ChatLogTarget &target, const GlobalSettings &settings, const QDate &today,
                    const QString &programFolder);
// As ChatLogPath, but when that file does not exist and one under the name
// older versions gave it (SafeLogName) does, that one, so its log goes on.
QString ChatLogPathForAppend(const ChatLogTarget &target, const GlobalSettings &settings, const QDate &today,
                             const QString &programFolder);

// The file under the name older versions gave it (SafeLogName): the one
// ChatLogPathForAppend goes on with when it exists and the newer one does not.
QString ChatLogOldPath(const ChatLogTarget &target, const GlobalSettings &settings, const QDate &today,
                       const QString &programFolder);

// The first line of a new log file ("Session Start: Wed May 01 09:05:07 2024").
QString SessionStartLine(const QDateTime &now);

// Values by file path, for the few paths one writer has open or has opened:
// thousands of windows each have a writer, and a hash's first allocation
// costs kilobytes where a list of one entry costs a few dozen bytes.
template <typename T>
class LogPathList {
public:
    T *find(const QString &path)
    {
        for (auto &entry : m_entries)
            if (entry.first == path)
                return &entry.second;
        return nullptr;
    }
    const T *find(const QString &path) const { return const_cast<LogPathList *>(this)->find(path); }
    bool contains(const QString &path) const { return find(path) != nullptr; }
    void insert(const QString &path, T value)
    {
        if (T *old = find(path))
            *old = std::move(value);
        else
            m_entries.emplace_back(path, std::move(value));
    }
    void remove(const QString &path)
    {
        std::erase_if(m_entries, [&](const auto &entry) { return entry.first == path; });
        if (m_entries.empty())
            m_entries = {}; // thousands of writers with no file open keep no room
    }
    QStringList keys() const
    {
        QStringList out;
        for (const auto &entry : m_entries)
            out.append(entry.first);
        return out;
    }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }

private:
    std::vector<std::pair<QString, T>> m_entries;
};

// The sizes files had when a writer first opened them, by path. A writer
// keeps them for every file it opened, long after the file closed, so
// thousands of windows' writers keep a 64-bit digest of each path, not the
// path: one writer opens a handful of paths, and two of them sharing a
// digest is out of reach.
class LogSizeList {
public:
    const qint64 *find(QStringView path) const;
    qint64 *find(QStringView path) { return const_cast<qint64 *>(std::as_const(*this).find(path)); }
    bool contains(QStringView path) const { return find(path) != nullptr; }
    void insert(QStringView path, qint64 size);

private:
    static quint64 digest(QStringView path);
    std::vector<std::pair<quint64, qint64>> m_entries;
};

class ChatLogWriter {
public:
    ChatLogWriter();
    ~ChatLogWriter();
    ChatLogWriter(const ChatLogWriter &) = delete;
    ChatLogWriter &operator=(const ChatLogWriter &) = delete;

    // Logs one rendered line (codes included: they are stripped here) for
    // the target, using program().Settings and program().ProgramFolder.
    // Never throws; failures go to the error log, once per file. One writer
    // may serve several targets (the console's connections): it keeps up to
    // MaxOpenFiles files open, closing the least recently used.
    void Write(const ChatLogTarget &target, const QString &line);
    // As Write, with the settings, folder and time given (tests, benchmarks).
    void Write(const ChatLogTarget &target, const QString &line, const GlobalSettings &settings,
               const QString &programFolder, const QDateTime &now);

    // Writes the buffers to their files.
    void Flush();
    // Flushes and closes every file (a later line opens its file again).
    void Close();

    // The file the last line went to ("" when none is open).
    QString OpenPath() const;
    // The files open now.
    QStringList OpenPaths() const;
    // The size a file had when this writer first opened it (-1: never):
    // what was in it before this writer's lines.
    qint64 SizeBeforeWriter(const QString &path) const
    {
        const qint64 *size = m_sizesBefore.find(path);
        return size ? *size : -1;
    }

    // Counters for benchmarks and tests: bytes handed to the file system and
    // the number of write calls that took them.
    qint64 BytesWritten() const { return m_bytesWritten; }
    qint64 WriteCalls() const { return m_writeCalls; }

    // Buffer size that forces a write before the timer runs out.
    static constexpr qsizetype BufferLimit = 16 * 1024;
    static constexpr int FlushIntervalMs = 1000;
    static constexpr int MaxOpenFiles = 16;
    // Files all writers together keep open: thousands of windows must not
    // run the process out of file handles (a file closed this way opens
    // again with its next line).
    static constexpr int MaxOpenFilesTotal = 256;

private:
    struct OpenFile {
        QFile file;
        QByteArray buffer;
        qint64 size = 0; // written so far, without the buffer
        quint64 lastUse = 0;
    };
    OpenFile *open(const QString &path, const ChatLogTarget &target, const QDateTime &now);
    void flush(const QString &path, OpenFile &f);
    void close(const QString &path);
    void trimIfNeeded(const QString &path, OpenFile &f, qint32 trimKb);
    void reportOnce(const QString &path, const QString &procedure, const QString &text);
    void failed(const QString &path, qint64 tick);

    void closed(QString path);

    LogPathList<std::shared_ptr<OpenFile>> m_files;
    // The file the last line went to while it is open.
    QString m_current;
    // When the oldest line waiting in the buffers is due to be written
    // (steady clock, ms; 0: none waits). One timer serves every writer.
    qint64 m_flushDue = 0;
    friend struct ChatLogFlushClock;

    // The path is computed once per change of target, day or settings, and
    // again when its file has closed (thousands of windows' paths are not
    // kept while their files are closed).
    ChatLogTarget m_lastTarget;
    QDate m_lastDate;
    QString m_lastFolder;
    quint32 m_lastSettingsKey = 0;
    QString m_lastPath;
    bool m_havePath = false;

    // Made on the first failure only: most writers never have one.
    struct Trouble {
        QString failedPath;
        qint64 failedAt = 0;
        QSet<QString> reported;
    };
    std::unique_ptr<Trouble> m_trouble;
    LogSizeList m_sizesBefore;
    qint64 m_bytesWritten = 0;
    qint64 m_writeCalls = 0;
};

// Cuts a log file that has grown past trimKb KB (size / 1024 rounded, halves
// to even, above trimKb) to its last trimKb x 1024 bytes, starting at the
// first whole line that begins within them (all of them when no line starts
// there): a cut inside a line left a torn line at the head of the log. FlushAllChatLogs (core/ChatLogFlush.h) writes every buffer at once.
// The file is replaced whole or left as it was. Returns the new size, or -1
// when nothing was cut.
qint64 TrimLogFile(const QString &path, qint32 trimKb);
