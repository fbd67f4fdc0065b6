/*
 * Maps a hive, key and value name to a section and entry of one INI file, and reads or writes it
 * through IniFile. Readers and writers build these names with the same section and valueKey, so a
 * value is found again under the name it was stored with. Binary data travels as tagged hex text,
 * which binary decodes after calling text. The setters create the folder first; no value is kept
 * in memory here.
 */
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/IniFile.h"

namespace Registry {
namespace {

QString hivePrefix(Hive hive)
{
    switch (hive) {
    case Hive::ClassesRoot: return QStringLiteral("HKCR");
    case Hive::CurrentUser: return QStringLiteral("HKCU");
    case Hive::LocalMachine: return QStringLiteral("HKLM");
    case Hive::Users: return QStringLiteral("HKU");
    case Hive::DynData: return QStringLiteral("HKDD");
    case Hive::CurrentConfig: return QStringLiteral("HKCC");
    case Hive::None: break;
    }
    // Hive::None has no prefix, so the public functions turn it away before they build a section
    // name.
    return QString();
}

// Escapes the characters the INI layout gives a meaning to.
QString escape(const QString &text, QLatin1StringView special)
{
    QString out;
    for (const QChar c : text) {
        // Both callers list "%" as special, so a name that already holds an escape sequence cannot
        // collide with an escaped name.
        if (special.contains(c) || c.unicode() < 32)
            out += QStringLiteral("%%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

// One INI section per key: "HKCR/irc/Shell/open". Separators are
// normalised so "a\\b" and "a/b/" are the same key.
QString section(Hive hive, const QString &key)
{
    QString k = key;
    k.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Dropping empty parts removes leading, trailing and doubled separators. The separator itself
    // needs no escape, as no part can contain one after the split.
    QStringList parts = k.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Blanks around a part go before escaping, so "a / b" and "a/b" name the same key.
    for (QString &p : parts)
        p = escape(p.trimmed(), QLatin1StringView("%[]"));
    // An empty key leaves the hive alone as the section, for example "HKCU".
    parts.prepend(hivePrefix(hive));
    return parts.join(QLatin1Char('/'));
}

// The key's default value has the empty name and is stored as "@"; other
// names are escaped so that "=", ";" and blanks at the ends survive.
QString valueKey(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("@");
    // "@" is escaped so that a value really named "@" stays apart from the default value. This
    // runs before the blanks are replaced, or the "%" of "%20" would be escaped in turn.
    QString k = escape(name, QLatin1StringView("%=@;[]\"\t"));
    // A name of one blank becomes "%20" here and no longer matches the test for a trailing blank.
    if (k.startsWith(QLatin1Char(' ')))
        k = QStringLiteral("%20") + k.mid(1);
    if (k.endsWith(QLatin1Char(' ')))
        k = k.left(k.size() - 1) + QStringLiteral("%20");
    return k;
}

// Values are quoted so blanks and quotes at their ends survive the INI layer.
QString quoted(const QString &v)
{
    return QLatin1Char('"') + v + QLatin1Char('"');
}

bool ensureFolder()
{
    // mkpath also succeeds when the folder already exists.
    return QDir().mkpath(QFileInfo(storePath()).absolutePath());
}

} // namespace

QString storePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Velmora5/registry.ini");
}

// The reverse of hivePrefix; blanks around the name are ignored.
Hive hiveFromName(const QString &name)
{
    const QString n = name.trimmed().toUpper();
    if (n == QLatin1String("HKCU"))
        return Hive::CurrentUser;
    if (n == QLatin1String("HKLM"))
        return Hive::LocalMachine;
    if (n == QLatin1String("HKU"))
        return Hive::Users;
    if (n == QLatin1String("HKDD"))
        return Hive::DynData;
    if (n == QLatin1String("HKCC"))
        return Hive::CurrentConfig;
    if (n == QLatin1String("HKCR"))
        return Hive::ClassesRoot;
    return Hive::None;
}

bool setText(Hive hive, const QString &key, const QString &name, const QString &data)
{
    if (hive == Hive::None || !ensureFolder())
        return false;
    QString clean = data;
    // An entry takes one line in the file, so each line-break character becomes a blank: "a\r\nb"
    // is stored with two blanks between the letters.
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return IniFile::write(storePath(), section(hive, key), valueKey(name), quoted(clean));
}

bool setBinary(Hive hive, const QString &key, const QString &name, const QByteArray &bytes)
{
    if (hive == Hive::None || !ensureFolder())
        return false;
    // The bytes 0x0a 0xff are stored as "hex:0a,ff", and an empty array as "hex:" alone.
    return IniFile::write(storePath(), section(hive, key), valueKey(name),
                          quoted(QStringLiteral("hex:") + QString::fromLatin1(bytes.toHex(','))));
}

std::optional<QString> text(Hive hive, const QString &key, const QString &name, qint32 *status)
{
    if (hive == Hive::None) {
        if (status)
            *status = UnknownHive;
        return std::nullopt;
    }
    auto v = IniFile::value(storePath(), section(hive, key), valueKey(name));
    // The caller may leave status null; the empty optional already tells that nothing was found.
    if (status)
        *status = v ? Success : NotFound;
    return v;
}

std::optional<QByteArray> binary(Hive hive, const QString &key, const QString &name)
{
    auto v = text(hive, key, name);
    // The prefix alone marks binary data; a value without it gives nullopt, not its characters as
    // bytes.
    if (!v || !v->startsWith(QLatin1String("hex:")))
        return std::nullopt;
    // Skips the four characters of the prefix. With nothing after them the result is an empty
    // array, which differs from nullopt.
    return QByteArray::fromHex(v->mid(4).remove(QLatin1Char(',')).toLatin1());
}

bool deleteValue(Hive hive, const QString &key, const QString &name)
{
    // The value is looked up first because the result tells whether it existed; a missing one
    // returns false without a write.
    if (hive == Hive::None || !IniFile::value(storePath(), section(hive, key), valueKey(name)))
        return false;
    return IniFile::write(storePath(), section(hive, key), valueKey(name), std::nullopt);
}

} // namespace Registry
