#pragma once
// The one way the programs read the files of their folders (settings, lists,
// popups, aliases, scripts, skins, pictures): a path is looked at before it is
// opened and only a regular file is opened, without blocking (a FIFO or a
// device named like a settings file must not hang or flood the program), and
// read up to a cap for its kind. A refused file is reported in one line that
// names it and the cap; the caller leaves it as it is.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <QFile>
#include <functional>
#include <optional>

namespace GuardedFile {

// Caps by kind. Real files of each kind stay far below them; the caps keep a
// file of junk from costing seconds and hundreds of MB.
inline constexpr qint64 SettingsCap = 4LL * 1024 * 1024; // INI files
inline constexpr qint64 TextCap = 4LL * 1024 * 1024;     // line lists: aliases, identifiers, server list, popups
inline constexpr qint64 ScriptCap = 1LL * 1024 * 1024;   // script sources (parsed into much more)
inline constexpr qint64 PictureCap = 16LL * 1024 * 1024; // skin bitmaps, emoticons, icons
inline constexpr qint64 SoundCap = 16LL * 1024 * 1024;   // alert sounds
// Saved channel lists and logs shown whole: a big network's list runs to
// several MB.
inline constexpr qint64 ListCap = 32LL * 1024 * 1024;

enum class Status {
    Ok,
    Missing, // no such file, or it cannot be opened for reading
    Refused, // not a regular file, or larger than the cap
};

struct Result {
    Status status = Status::Missing;
    QByteArray bytes;
    QString problem; // for Refused: why, naming the file and the cap
    // What the opened file was (from the descriptor that was read).
    qint64 size = -1;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    // readTail: where in the file the bytes start.
    qint64 offset = 0;
    bool ok() const { return status == Status::Ok; }
};

// Reads the whole file. Nothing is reported.
Result read(const QString &path, qint64 cap);

// read(), with a refusal reported through the reporter (once for a path as it
// stands: the same refused file read again is not reported again).
Result readReported(const QString &path, qint64 cap);

// The last `tailBytes` bytes before `endAt` (the file's end when negative or
// past it), checked as read() checks the whole file against the cap: a log
// is shown from its end without reading all of it.
Result readTail(const QString &path, qint64 cap, qint64 tailBytes, qint64 endAt = -1);

// A refusal of the caller's own finding in what it read (no text).
Result refusal(const QString &path, const QString &why);
// Reports a refused result as readReported does (once for the path as it
// stands; any other result forgets the path) and passes it on.
Result reportedOnce(const QString &path, Result r);

// For files read as a stream, with no cap (a file sent, a log trimmed, a
// program mapped): opens the file into `file` only when it is a regular file,
// without blocking. On failure `problem` (when given) says why: empty when
// the file is missing or cannot be opened, the refusal line otherwise.
// Nothing is reported.
bool openStream(QFile &file, const QString &path, QIODevice::OpenMode mode = QIODevice::ReadOnly,
                QString *problem = nullptr);

// Whether the path names a regular file (links followed); nothing is opened.
bool isRegularFile(const QString &path);

// The bytes the system knows the path by. A name whose bytes are not UTF-8
// comes to the program with U+FFFD in their place (a folder, a program
// argument): such a part that names nothing as it stands is the one entry of
// its folder that reads the same. Every function here opens through it, so
// such a file is read and written where it is, never beside it under a new
// name. `ambiguous`, when given, is set when more than one entry reads the
// same (the functions here refuse such a path).
QByteArray nativePath(const QString &path, bool *ambiguous = nullptr);

// The write side. Every file the programs write goes through here: a FIFO,
// socket, device or folder at the path (or a link to one) is refused without
// blocking and never written to, and so is any path whose real place (links
// followed, a folder linked included; for a file not made yet, its folder's)
// lies in /dev, /proc or /sys. The path is looked at first (a device is not
// even opened), then opened non-blocking and what was opened is checked. A
// refusal is reported once for the path as it stands, as refused reads are.
enum class WriteMode {
    Append,  // at the end; created when missing
    Replace, // emptied once it is known to be a regular file; created when missing
    Update,  // kept as it is, written from its start (seek to write elsewhere); created when missing
    New,     // created; an existing file is left alone (a failure, not a refusal)
};

struct WriteOptions {
    WriteMode mode = WriteMode::Append;
    // The mode of a file created here; an existing file keeps its own.
    QFileDevice::Permissions createMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A link at the path is refused rather than followed.
    bool noLinks = false;
    // Refusals are reported (off for the error log itself).
    bool report = true;
};

struct WriteResult {
    bool ok = false;
    // The path is no regular file (or a link where none may be).
    bool refused = false;
    // The file did not exist before this open.
    bool created = false;
    // A failed open's errno (0 for a refusal).
    int error = 0;
    // Why not: the refusal line, or the system's text for the error.
    QString problem;
    explicit operator bool() const { return ok; }
};

// Opens the path for writing into `fd` (-1 when it fails).
WriteResult openForWriting(int &fd, const QString &path, const WriteOptions &options = {});
// The same into a QFile, which then owns the descriptor (WriteOnly, Append
// for WriteMode::Append, plus `extra`).
WriteResult openForWriting(QFile &file, const QString &path, const WriteOptions &options = {},
                         QIODevice::OpenMode extra = {});

// For a file replaced whole through a temporary file and a rename
// (QSaveFile): whether the path is missing or a regular file (links
// followed). A refusal is reported as above; `problem` gets its line.
bool mayReplace(const QString &path, QString *problem = nullptr, bool report = true);

// Replaces the file's bytes whole through a temporary file beside it and a
// rename, so a crash or a full disk never leaves half a file, where
// mayReplace allows it. A link is followed and stays a link; a link loop is
// refused. `mode`, when given, is the file's mode afterwards; otherwise an
// existing file keeps its mode and a new one takes the usual 0666 less the
// umask.
WriteResult replaceWhole(const QString &path, const QByteArray &bytes,
                         std::optional<QFileDevice::Permissions> mode = std::nullopt, bool report = true);

// The place check of the writers above on its own, for a caller that makes
// the folders of a file before it writes it (a folder made in /dev is as
// wrong as a file): refused, and reported as above, where they would refuse
// the path for its place.
WriteResult checkPlace(const QString &path, bool report = true);

// Writes every byte to the descriptor (again after an interruption); false
// with errno set when it cannot (a write that takes nothing is ENOSPC).
bool writeAll(int fd, const char *data, qsizetype size);

// The refusal line of a file that is not written.
QString writeRefusalLine(const QString &path, const QString &why);

// Where refusals go (qWarning by default; the program sends them to its error
// log). Returns the previous reporter.
std::function<void(const QString &)> setReporter(std::function<void(const QString &)> report);

// The cap written for people ("4 MB").
QString capText(qint64 cap);

// The refusal line for a file (used by readers with their own bookkeeping).
QString refusalLine(const QString &path, const QString &why);

} // namespace GuardedFile
