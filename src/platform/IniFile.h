#pragma once
// INI files with Windows profile-string semantics: case-insensitive section
// and key names, first match wins, blanks around names and values and one
// pair of surrounding quotes stripped on reading, ';' comment lines kept.
// Files are read as UTF-8 (per line, Windows-1252 for lines that are not
// valid UTF-8), or as UTF-16 when they start with its byte order mark, and
// written in the encoding they had (unchanged Windows-1252 lines keep their
// bytes; new text is UTF-8) through a temporary file and a rename, so a
// failed or interrupted write leaves the old file whole. New files are
// created readable by the owner only (they may hold passwords).
//
// Reads are served from a per-path cache that is checked against the file's
// size, modification time and inode (and, while the file's time is too recent
// to tell changes apart, against its bytes), so many reads and writes of one
// file parse it once.
//
// Only regular text files of at most MaxFileSize bytes are read: a path that
// is a device, a FIFO (or a link to one), a larger file or a file holding NUL
// bytes (no text) reads as empty, is reported in one line and is never
// written over.

#include <QString>
#include <QStringList>
#include "platform/GuardedFile.h"
#include <functional>
#include <memory>
#include <optional>

namespace IniFile {

inline constexpr qint64 MaxFileSize = GuardedFile::SettingsCap;

// The stored value, or nullopt when the file, section or key is missing.
// A key present with nothing after '=' gives "".
std::optional<QString> value(const QString &path, const QString &section, const QString &key);

// value() with a default for a missing key.
QString read(const QString &path, const QString &section, const QString &key, const QString &defaultValue);

// The section's lines ("key=value", in file order; blank and comment lines
// left out; values as stored, quotes included, blanks at the ends trimmed),
// or an empty list when the section is missing.
QStringList sectionLines(const QString &path, const QString &section);

// True when the file holds the section.
bool hasSection(const QString &path, const QString &section);

// Names of all sections, in file order (first spelling of each).
QStringList sectionNames(const QString &path);

// Keys of a section, in file order (first occurrence of each).
QStringList keyNames(const QString &path, const QString &section);

// Writes one key: replaces the first occurrence in place (the key keeps the
// spelling it has in the file), else appends it at the end of its section,
// creating section and file as needed. nullopt removes the key. The value is
// written as given (callers prepare it), except that CR, LF and NUL in names
// and values become blanks so nothing can start a line of its own.
// A write that would leave the file's text as it is touches nothing.
// Returns false when the file could not be written.
bool write(const QString &path, const QString &section, const QString &key, const std::optional<QString> &value);

// Replaces every line of the section with `lines`, creating the section at
// the end of the file when missing. nullopt removes the section, header
// included (every block of that name, when a hand-edited file repeats it).
// Returns false when the file could not be written.
bool writeSection(const QString &path, const QString &section, const std::optional<QStringList> &lines);

// Removes the section (every block of that name) and writes it anew at the
// end of the file holding `lines`, in one write, so a failure leaves the old
// section whole. Empty `lines` only remove it. Returns false when the file
// could not be written.
bool replaceSectionAtEnd(const QString &path, const QString &section, const QStringList &lines);

// The file as it stood when the snapshot was taken: any number of lookups
// look at the file once (a reader of many keys, such as the favourite server
// list, takes one snapshot per read instead of checking the file per key).
// Lookups follow value(), sectionLines(), hasSection() and sectionNames().
class Snapshot {
public:
    Snapshot();
    ~Snapshot();
    Snapshot(const Snapshot &);
    Snapshot &operator=(const Snapshot &);
    std::optional<QString> value(const QString &section, const QString &key) const;
    QString read(const QString &section, const QString &key, const QString &defaultValue) const;
    QStringList sectionLines(const QString &section) const;
    bool hasSection(const QString &section) const;
    QStringList sectionNames() const;

private:
    friend Snapshot snapshot(const QString &path);
    struct Data;
    std::shared_ptr<const Data> m_data;
};
Snapshot snapshot(const QString &path);

// A write that fails (a full disk, a folder that cannot be written to)
// loses nothing: the change waits, reads see it, and it goes into the file
// with the next write of any settings file or with savePending() (the
// program calls it at exit). Each failed write is handed to the save
// reporter with the path and the system's reason.
// True when nothing waits any more.
bool savePending();
// Whether changes wait for the path (for any file when it is empty).
bool hasPending(const QString &path = QString());
// Where failed writes are said (warnNotSaved by default; the program sends
// them to its error log and the console). Returns the previous reporter.
std::function<void(const QString &, const QString &)>
setSaveReporter(std::function<void(const QString &path, const QString &why)> report);
// The default: one qWarning line.
void warnNotSaved(const QString &path, const QString &why);

// Forgets every change that waits (tests that leave unwritable paths).
void discardPending();

// Drops the read cache (tests that rewrite files behind the cache's back
// within one clock tick; the cache also checks size and inode). Waiting
// changes stay.
void clearCache();

// Where the one line about a refused file goes (qWarning by default; the
// program sends it to its error log). Returns the previous reporter.
std::function<void(const QString &)> setProblemReporter(std::function<void(const QString &)> report);

// Which files hold secrets: those are written owner-only (0600) whatever
// mode they had before. Without a rule only new files are made owner-only.
// Returns the previous rule.
std::function<bool(const QString &)> setPrivateFileRule(std::function<bool(const QString &)> rule);

// Decodes one line of bytes: UTF-8 when valid, else Windows-1252.
QString decodeLine(const QByteArray &bytes);
// The lines of a text (each ended by LF, CR or CR LF), each decoded as by
// decodeLine.
QStringList decodeLines(const QByteArray &bytes);

} // namespace IniFile
