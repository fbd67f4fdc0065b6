#pragma once
// The program's access to its settings files: read one key, read a section,
// replace a section, write one key, numbered lists, and the conversions that
// readers apply to what they read.

#include <QString>
#include <QStringList>
#include <optional>

// The stored value (whole, however long: a cut at 254 characters lost the
// tail of long comma lists), or the default when the file, the section or
// the key is missing. A key present with an empty value gives "".
QString ReadINI(const QString &path, const QString &section, const QString &key, const QString &defaultValue = QString());

// The section's lines ("key=value", file order, values as stored) joined
// with one NUL between them, or "" when the section is missing or empty.
// Never cut (a cut at 8192 characters lost the section's last lines).
QString ReadINISection(const QString &path, const QString &section);

// Replaces every line of the section with the NUL-separated lines of text,
// creating file and section as needed; nullopt removes the whole section.
bool WriteINISection(const QString &path, const QString &section, const std::optional<QString> &text);

// Writes one key: CR and LF become blanks, exactly "True" / "False" become
// "1" / "0"; nullopt removes the key. A value that ReadINI would otherwise
// give back changed (blanks at its ends, or wrapped in quotes) is stored
// inside one more pair of quotes, so it reads back as written.
bool WriteINI(const QString &path, const QString &section, const QString &key, const std::optional<QString> &value);

// WriteINI without the "True"/"False" to "1"/"0" step: the key writer of the
// first-start wizard and the profile chooser.
bool WriteINIText(const QString &path, const QString &section, const QString &key, const std::optional<QString> &value);

// The value as stored by WriteINI: wrapped in quotes when the reader's
// blank and quote stripping would change it, else unchanged.
QString ProtectINIValue(const QString &value);

// Comma lists inside one value, as the original format writes them: items
// joined by ',' (a disabled item starts with ';'). An item holding a comma
// used to come back as two items; now such a character is preceded by
// INIListEscape (U+E000, a private-use character that files written in the
// old 8-bit format never contain, so every old file reads as before). The
// escape also precedes a literal escape and, where the list marks disabled
// items, the leading ';' of an enabled item. A value of the escape alone is a
// list of one empty item. Lists with nothing to escape are written exactly as
// the original format.
inline constexpr char16_t INIListEscape = 0xE000;
QString EscapeINIListItem(const QString &text, bool escapeLeadingSemicolon = false);
QString UnescapeINIListItem(const QString &raw);
// Pieces between unescaped commas, still escaped (so a caller can tell an
// escaped leading ';' from a disabled mark), and the inverse.
QStringList SplitINIListRaw(const QString &value);
QString JoinINIListRaw(const QStringList &pieces);
// Whole items, escaped and unescaped item by item.
QStringList SplitINIList(const QString &value);
QString JoinINIList(const QStringList &items);
// An item starting with ';' is a disabled entry.
bool IsDisabledINIItem(const QString &item);

// A numbered list: keys n<first>, n<first+1>, ... up to the first missing or
// empty one.
QStringList ReadINIList(const QString &path, const QString &section, int first = 1);

// Removes the section and writes it anew at the end of the file: the items as
// n<first>.. in order, followed by the given fixed keys (key=value lines), so
// no stale key survives. One write: a failure leaves the old list whole.
bool WriteINIList(const QString &path, const QString &section, const QStringList &items, int first = 1,
                  const QStringList &fixedLines = {});

// Conversions of a read value; nullopt when the text does not convert
// (callers then keep their default).
std::optional<bool> IniFlag(const QString &text);       // a number (not 0 = true) or True/False in any case
std::optional<qint16> IniInteger(const QString &text);  // rounds halves to even
std::optional<qint32> IniLong(const QString &text);
std::optional<double> IniDouble(const QString &text);

// Reads and converts in one step, falling back to the default when the key is
// missing or does not convert.
bool ReadINIFlag(const QString &path, const QString &section, const QString &key, bool defaultValue);
qint16 ReadINIInteger(const QString &path, const QString &section, const QString &key, qint16 defaultValue);
qint32 ReadINILong(const QString &path, const QString &section, const QString &key, qint32 defaultValue);
double ReadINIDouble(const QString &path, const QString &section, const QString &key, double defaultValue);
