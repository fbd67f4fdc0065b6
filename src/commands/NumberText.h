#pragma once
// Numbers typed as command parameters.

#include <QString>
#include <optional>

// The value of a text that reads as a number (blanks around it allowed,
// a sign, a fraction, an exponent, "&H" hexadecimal); nullopt otherwise.
std::optional<double> NumericValue(const QString &text);

// The value as a 16-bit integer, halves rounded to even; a value outside
// -32768 to 32767 is an overflow (run-time error 6).
qint16 ToInteger16(double value);
