#pragma once
// The marks the identifier language uses inside a text while it evaluates it,
// and the small text rules it shares. The marks are private-use characters, so
// no typed or received character ("ô", "ÿ") is ever taken for one.

#include <QChar>
#include <QString>
#include <QStringList>

namespace IdentifierMarks {
// A written "\|" in a popup or menu item, protected from the split at "|";
// the evaluator turns it back into "|".
inline constexpr QChar Bar{0xE0F4};
// The join word "$+": the mark and the blanks next to it disappear.
inline constexpr QChar Join{0xE0FF};
// Starts each word of a value an identifier produced: such a word is never
// taken for an identifier, a parameter or a user identifier name.
inline constexpr QChar Literal{0xE0F0};
} // namespace IdentifierMarks

// A value as literal text: "$", "#", "(", ")" and "," become private-use
// stand-ins and every word is marked literal, so no later pass and no outer
// argument split reads it as language. Join marks in the value are dropped.
QString ProtectValue(const QString &value);
// The text as the user sees it: stand-ins back, literal marks removed.
QString UnprotectText(const QString &text);
// True when the word holds a literal mark.
bool IsLiteralWord(const QString &word);

// The text without blanks (only blanks) at both ends.
QString TrimBlanks(const QString &text);

// The numeric test of the identifiers: optional blanks, an optional sign,
// digits with an optional decimal point and fraction.
bool IsNumericText(const QString &text);
// The number rounded half to even; throws RuntimeError 13 when the text is no
// number and 6 when it does not fit the given width in bits (16 or 32).
qint32 ToWholeNumber(const QString &text, int bits);

// A text for an error-log line: cut to a few dozen characters, with every word
// after a password keyword (identify, pass, oper, ...) replaced by "*".
QString TextForLog(const QString &text);
