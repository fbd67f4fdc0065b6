/*
 * Turns the comma-separated theme values into structs and back, and vets a theme name before it is
 * used as a key. The two parsers fill a local result and return it only when each field they use
 * has passed, so a caller gets a whole theme or none. The extraName found by ParseThemeValue names
 * the entry whose value ParseExtraTheme reads, and ExtraThemeValue writes that same 19-field
 * layout.
 */
#include "settings/SettingsThemes.h"

#include <QRegularExpression>

std::optional<ParsedTheme> ParseThemeValue(const QString &value, QString *why)
{
    // Returns nullopt whatever the text, so each failing check can refuse in one return statement;
    // a null why just drops the reason.
    const auto refuse = [&](const QString &text) -> std::optional<ParsedTheme> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    const QStringList fields = value.split(QLatin1Char(','));
    if (fields.size() < 56)
        return refuse(QStringLiteral("the theme holds %1 colours, not 56").arg(fields.size()));
    if (fields.size() > 57)
        return refuse(QStringLiteral("the theme holds more than 56 colours and a name"));
    ParsedTheme theme;
    for (int i = 0; i < 56; ++i) {
        bool ok = false;
        const int n = fields[i].trimmed().toInt(&ok);
        // The index in the message counts from 0, and the field is quoted untrimmed, as it stands
        // in the value.
        if (!ok || n < 0 || n > 31)
            return refuse(QStringLiteral("colour %1 of the theme is \"%2\"").arg(i).arg(fields[i]));
        theme.colors[size_t(i)] = qint16(n);
    }
    if (fields.size() == 57)
        theme.extraName = fields[56];
    return theme;
}

std::optional<ExtraTheme> ParseExtraTheme(const QString &value, QString *why)
{
    const QStringList fields = value.split(QLatin1Char(','));
    if (fields.size() < 19) {
        if (why)
            *why = QStringLiteral("the fonts of the theme hold %1 fields, not 19").arg(fields.size());
        return std::nullopt;
    }
    ExtraTheme extra;
    // Names and sizes alternate: for k = 2 the name is field 4 and the size field 5. The ninth
    // pair ends at field 17, which leaves field 18 for the skin.
    for (int k = 0; k < 9; ++k) {
        bool ok = false;
        // Only ok matters here; the size itself is kept as text.
        fields[2 * k + 1].trimmed().toInt(&ok);
        if (!ok) {
            if (why)
                *why = QStringLiteral("font size \"%1\" of the theme is not a number").arg(fields[2 * k + 1]);
            return std::nullopt;
        }
        extra.fontNames << fields[2 * k];
        extra.fontSizes << fields[2 * k + 1].trimmed();
    }
    bool ok = false;
    extra.skin = fields[18].trimmed().toInt(&ok);
    if (!ok) {
        if (why)
            *why = QStringLiteral("the skin of the theme is \"%1\"").arg(fields[18]);
        return std::nullopt;
    }
    return extra;
}

QString ExtraThemeValue(const QStringList &fontNames, const QStringList &fontSizes, const QString &skin)
{
    QString text;
    // value(k) yields an empty string past the end of a list, so a short list still gives 18
    // fields before the skin.
    for (int k = 0; k < 9; ++k)
        text += fontNames.value(k) + QLatin1Char(',') + fontSizes.value(k) + QLatin1Char(',');
    return text + skin;
}

bool ThemeHasExtra(const QString &value)
{
    static const QRegularExpression numbers(QStringLiteral("^[0-9,]*$"));
    // One character other than a digit or comma is enough: "1,2,Mine" gives true, "1,2" and an
    // empty value give false.
    return !value.isEmpty() && !numbers.match(value).hasMatch();
}

QString DefaultExtraThemeValue()
{
    return QStringLiteral("Arial,8,Arial,8,Arial,8,Arial,8,Arial,8,Arial,9,Arial,8,Arial,8,Arial,8,1");
}

QString ThemeNameRefusal(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("Enter a Theme Name");
    if (name.trimmed() != name)
        return QStringLiteral("A Theme Name may not begin or end with blanks");
    if (name.startsWith(QLatin1Char(';')))
        return QStringLiteral("A Theme Name may not begin with \";\"");
    for (const QChar c : name) {
        // A comma would cut the name in two where it stands as field 57 of a theme, making 58
        // fields.
        if (c == QLatin1Char('=') || c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char(','))
            return QStringLiteral("A Theme Name may not hold \"%1\"").arg(c);
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("A Theme Name may not hold control characters");
    }
    return QString();
}
