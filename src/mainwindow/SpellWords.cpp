/*
 * Picks the words of an input line worth spell-checking, and finds the dictionary to check them
 * with. SpellCandidates splits the line at blanks, drops commands, channel names and addresses,
 * and leaves the rest to wordsOfToken, which reports words by their position in the line.
 * Separately, SpellLanguageName turns a setting or locale into a language name, which
 * FindDictionary can look up in a folder list such as the one from DictionaryFolders.
 */
#include "mainwindow/SpellWords.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/GuardedFile.h"

namespace {

// Gets the token with its punctuation still on. The final dot of "end." doesn't count, since
// nothing follows it, but "notes.txt" and "3.5" are both skipped.
bool isAddress(QStringView token)
{
    if (token.contains(u"://") || token.startsWith(u"www.", Qt::CaseInsensitive) || token.contains(u'@')
        || token.startsWith(u'/') || token.startsWith(u'~'))
        return true;
    // host.name, file.ext: a dot with a letter or digit on both sides.
    for (qsizetype i = 1; i + 1 < token.size(); ++i)
        if (token[i] == u'.' && token[i - 1].isLetterOrNumber() && token[i + 1].isLetterOrNumber())
            return true;
    return false;
}

// The size test comes before the neighbours are read, so an apostrophe at either end of the text
// is never a word character.
bool isWordChar(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isLetter() || c.isMark())
        return true;
    // An apostrophe inside a word ("don't"), not one that quotes it.
    if ((c == u'\'' || c == QChar(0x2019)) && i > 0 && i + 1 < text.size())
        return text[i - 1].isLetter() && text[i + 1].isLetter();
    return false;
}

// Skips a colour code's arguments after the code character at i.
qsizetype skipColour(QStringView line, qsizetype i)
{
    ++i;
    for (int d = 0; d < 2 && i < line.size() && line[i].isDigit(); ++d)
        ++i;
    // The comma belongs to the code only if a digit follows. After the code character, "4,12text"
    // stops at the "t", but "4,text" stops at the comma, which is then ordinary text.
    if (i + 1 < line.size() && line[i] == u',' && line[i + 1].isDigit()) {
        ++i;
        for (int d = 0; d < 2 && i < line.size() && line[i].isDigit(); ++d)
            ++i;
    }
    return i;
}

// Trims the ends only: "(don't)," becomes "don't". A token of nothing but punctuation gives an
// empty string.
QString trimPunctuation(QStringView token)
{
    qsizetype a = 0, b = token.size();
    while (a < b && !token[a].isLetterOrNumber())
        ++a;
    while (b > a && !token[b - 1].isLetterOrNumber())
        --b;
    return token.mid(a, b - a).toString();
}

// One token can hold several words: "well-known" gives "well" and "known", each with its own
// position but both carrying the full token "well-known".
void wordsOfToken(QStringView line, qsizetype from, qsizetype to, QList<SpellWord> &out)
{
    const QString token = trimPunctuation(line.mid(from, to - from));
    qsizetype i = from;
    qsizetype codeEnd = -1; // where the last colour code's digits ended
    while (i < to) {
        const QChar c = line[i];
        if (c.unicode() == 3) {
            // Remembering this position lets a word directly after the code count: with colour 4
            // before "hello", the 4 is not taken as part of the word.
            i = codeEnd = skipColour(line, i);
            continue;
        }
        if (!isWordChar(line, i)) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < to && isWordChar(line, end))
            ++end;
        // A digit right before the word that ends a colour code is the code's.
        const bool before = i > from && i != codeEnd && (line[i - 1].isDigit() || line[i - 1] == u'_');
        // Words touching a digit or underscore are passed over, so "mp3" and both halves of
        // "foo_bar" give nothing. Single letters are dropped as well.
        const bool after = end < to && (line[end].isDigit() || line[end] == u'_');
        if (!before && !after && end - i > 1)
            out.append(SpellWord{i, end - i, token});
        i = end;
    }
}

} // namespace

QList<SpellWord> SpellCandidates(QStringView line, QStringView channelTypes)
{
    QList<SpellWord> out;
    qsizetype i = 0;
    bool first = true;
    // Only the command word itself is skipped; the text after it is still checked.
    const bool command = line.startsWith(u'/');
    while (i < line.size()) {
        while (i < line.size() && line[i].isSpace())
            ++i;
        const qsizetype start = i;
        while (i < line.size() && !line[i].isSpace())
            ++i;
        // Trailing blanks end here, which also guarantees that token[0] below exists.
        if (start == i)
            break;
        const QStringView token = line.mid(start, i - start);
        const bool commandWord = first && command;
        first = false;
        if (commandWord || channelTypes.contains(token[0]) || isAddress(token))
            continue;
        wordsOfToken(line, start, i, out);
    }
    return out;
}

// A blank setting falls back to the locale. "de-DE" becomes "de_DE", while "C" is too short and
// "en_US.UTF-8" has a dot, so both give an empty name, which FindDictionary answers with an empty
// path.
QString SpellLanguageName(const QString &setting, const QString &localeName)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z]{2,3}([_-][A-Za-z0-9]{2,8})*$"));
    const QString s = setting.trimmed();
    QString name = s.isEmpty() ? localeName : s;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (!plain.match(name).hasMatch())
        return QString();
    return name;
}

QString FindDictionary(const QString &language, const QStringList &folders)
{
    if (language.isEmpty())
        return QString();
    // A dictionary counts only if its affix file lies beside it. The last four characters are
    // swapped, so the path passed in must end in ".dic".
    const auto usable = [](const QString &dic) {
        QString aff = dic;
        aff.replace(aff.size() - 4, 4, QStringLiteral(".aff"));
        return GuardedFile::isRegularFile(dic) && GuardedFile::isRegularFile(aff);
    };
    // All folders are tried for the exact name before any regional variant, so "de_AT" in the last
    // folder beats "de_DE" in the first.
    for (const QString &folder : folders) {
        const QString exact = QDir(folder).filePath(language + QStringLiteral(".dic"));
        if (usable(exact))
            return exact;
    }
    // "de_AT" and "de" both reduce to "de" and then accept any "de_*.dic". Sorting by name makes
    // the choice the same on each run.
    const QString lang = language.section(QLatin1Char('_'), 0, 0);
    for (const QString &folder : folders) {
        const QStringList found = QDir(folder).entryList({lang + QStringLiteral("_*.dic")}, QDir::Files, QDir::Name);
        for (const QString &name : found) {
            const QString dic = QDir(folder).filePath(name);
            if (usable(dic))
                return dic;
        }
    }
    return QString();
}

// The order is the preference, because FindDictionary returns the first hit: folders from DICPATH
// come before the system ones. If the variable is unset, it adds no folders.
QStringList DictionaryFolders()
{
    QStringList folders;
    const QString env = QString::fromLocal8Bit(qgetenv("DICPATH"));
    for (const QString &f : env.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.append(f);
    folders << QStringLiteral("/usr/share/hunspell") << QStringLiteral("/usr/share/myspell")
            << QStringLiteral("/usr/share/myspell/dicts") << QStringLiteral("/usr/local/share/hunspell");
    return folders;
}
