#pragma once
// Colour themes as the main settings file keeps them: [Color Themes] name =
// 56 palette numbers, optionally followed by the name of its [Extra Themes]
// entry (nine font names and sizes, then the skin number). A theme is parsed
// whole before anything of it is used, so a damaged entry changes nothing.

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

struct ParsedTheme {
    std::array<qint16, 56> colors{};
    // The [Extra Themes] entry named after the numbers; empty when none.
    QString extraName;
};

struct ExtraTheme {
    QStringList fontNames; // nine, in the font page's order
    QStringList fontSizes;
    int skin = 1;
};

// The theme's value parsed; nullopt (with the reason) when it holds fewer
// than 56 numbers, a number outside 0-31 or more than one name after them.
std::optional<ParsedTheme> ParseThemeValue(const QString &value, QString *why = nullptr);
// nullopt when fewer than 19 fields or a size or the skin is not a number.
std::optional<ExtraTheme> ParseExtraTheme(const QString &value, QString *why = nullptr);
QString ExtraThemeValue(const QStringList &fontNames, const QStringList &fontSizes, const QString &skin);

// Whether the value is numbers and commas only (no [Extra Themes] name).
bool ThemeHasExtra(const QString &value);

// The built-in fonts and skin of the "Default" theme.
QString DefaultExtraThemeValue();

// A theme name becomes a key of the settings file: refused when empty or
// holding "=", "[", "]", ",", a control character, a leading ";" or blanks
// at its ends. The refusal's text, or "" when the name is fine.
QString ThemeNameRefusal(const QString &name);
