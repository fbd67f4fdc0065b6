/*
 * Prepares an outgoing line in two independent ways: one function limits it to a single line, the
 * other makes a copy for display with its secrets hidden. Masking picks a rule by the command word
 * and keeps a number of leading words. Words are found by skipping runs of blanks, so extra
 * spacing does not shift which part is hidden.
 */
#include "connection/SendFilter.h"

#include <QStringList>

QString CutAtLineBreak(const QString &line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line.at(i).unicode();
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return line.left(i);
    }
    return line;
}

namespace {

const QString Hidden = QStringLiteral("********");

// Index just past the n-th blank-separated word (n from 1), or -1.
qsizetype afterWord(const QString &line, int n)
{
    // For "OPER bob pw" and n = 2 the result is 8, the blank after "bob".
    qsizetype pos = 0;
    for (int w = 0; w < n; ++w) {
        while (pos < line.size() && line.at(pos) == u' ')
            ++pos;
        if (pos >= line.size())
            return -1;
        while (pos < line.size() && line.at(pos) != u' ')
            ++pos;
    }
    return pos;
}

QString keepWords(const QString &line, int words)
{
    const qsizetype cut = afterWord(line, words);
    // With nothing after the kept words there is nothing to hide. Otherwise the mask has a fixed
    // length, so it does not tell how long the secret is.
    if (cut < 0 || cut >= line.size())
        return line;
    return line.left(cut) + u' ' + Hidden;
}

QString withoutColon(const QString &word)
{
    return word.startsWith(u':') ? word.mid(1) : word;
}

bool isNickServ(const QString &target)
{
    // The server part of a target such as "nickserv@services" is ignored.
    const QString t = target.section(u'@', 0, 0);
    return t.compare(QStringLiteral("NickServ"), Qt::CaseInsensitive) == 0;
}

bool isSecretVerb(const QString &word)
{
    static const QStringList verbs = {QStringLiteral("IDENTIFY"), QStringLiteral("REGISTER"),
                                      QStringLiteral("GHOST"), QStringLiteral("RECOVER"),
                                      QStringLiteral("RELEASE"), QStringLiteral("SETPASS")};
    for (const QString &v : verbs)
        if (word.compare(v, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString MaskSecrets(const QString &line)
{
    const QString verb = line.section(u' ', 0, 0, QString::SectionSkipEmpty).toUpper();
    if (verb == QLatin1String("PASS") || verb == QLatin1String("AUTHENTICATE"))
        return keepWords(line, 1);
    // The operator name stays readable; only what follows it is hidden.
    if (verb == QLatin1String("OPER"))
        return keepWords(line, 2);
    if (verb == QLatin1String("NICKSERV") || verb == QLatin1String("NS")) {
        if (isSecretVerb(withoutColon(line.section(u' ', 1, 1, QString::SectionSkipEmpty))))
            return keepWords(line, 2);
        return line;
    }
    if (verb == QLatin1String("PRIVMSG") || verb == QLatin1String("NOTICE")) {
        if (!isNickServ(line.section(u' ', 1, 1, QString::SectionSkipEmpty)))
            return line;
        // The text is the trailing parameter, or the third word on when a
        // hand-typed line has no colon.
        const qsizetype colon = line.indexOf(QLatin1String(" :"));
        // In "PRIVMSG NickServ :IDENTIFY pw" the match is at 16, so the text starts at 18 and the
        // result is "PRIVMSG NickServ :IDENTIFY ********". Without a colon the text starts at the
        // blank after the target, which the word helpers skip.
        const qsizetype start = colon >= 0 ? colon + 2 : afterWord(line, 2);
        if (start < 0 || start >= line.size())
            return line;
        const QString body = line.mid(start);
        if (!isSecretVerb(body.section(u' ', 0, 0, QString::SectionSkipEmpty)))
            return line;
        return line.left(start) + keepWords(body, 1);
    }
    return line;
}
