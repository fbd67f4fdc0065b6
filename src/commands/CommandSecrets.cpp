/*
 * Hides passwords in command lines, protocol lines and messages to services, working on the text
 * alone and keeping no state between calls. MaskSecretsInLine takes a line with a leading slash as
 * a command and passes other lines to maskProtocolLine. Both hand text meant for NickServ or
 * ChanServ to maskServiceText, which MaskMessageToService uses directly. The hiding itself is done
 * by keepWords, which keeps a number of leading words and covers the rest. A line that matches no
 * rule, or has nothing after the kept words, comes back unchanged.
 */
#include "commands/CommandSecrets.h"

#include <QStringList>

namespace {

// The mask has a fixed length, so it does not show how long the password is.
const QString Hidden = QStringLiteral("********");

// Position just past the n-th blank-separated word (n from 1), or -1 when
// the text has fewer words.
qsizetype afterWords(const QString &text, int n)
{
    qsizetype pos = 0;
    for (int w = 0; w < n; ++w) {
        // Blanks are skipped before each word, so doubled ones do not count as words: in "/oper
        // name pw" the second word ends at position 11.
        while (pos < text.size() && text.at(pos) == u' ')
            ++pos;
        if (pos >= text.size())
            return -1;
        while (pos < text.size() && text.at(pos) != u' ')
            ++pos;
    }
    return pos;
}

// The first n words as typed, then the rest hidden (when there is a rest).
QString keepWords(const QString &text, int n)
{
    const qsizetype cut = afterWords(text, n);
    if (cut < 0)
        return text;
    // The blanks after the last kept word stay visible: "/oper name pw" with n = 2 becomes "/oper
    // name ********". All further words disappear under one mask.
    qsizetype rest = cut;
    while (rest < text.size() && text.at(rest) == u' ')
        ++rest;
    if (rest >= text.size())
        return text;
    return text.left(rest) + Hidden;
}

// Counts from 0, unlike afterWords, keepWords and restAfter, where n is a number of words. A
// missing word gives an empty string.
QString nthWord(const QString &text, int n)
{
    return text.section(u' ', n, n, QString::SectionSkipEmpty);
}

QString firstWord(const QString &text)
{
    return nthWord(text, 0);
}

QString restAfter(const QString &text, int n)
{
    const qsizetype cut = afterWords(text, n);
    if (cut < 0)
        return QString();
    qsizetype rest = cut;
    while (rest < text.size() && text.at(rest) == u' ')
        ++rest;
    return text.mid(rest);
}

bool isService(const QString &target)
{
    // A list of targets ("NickServ,me") counts when any of them is a service.
    const QStringList targets = target.split(u',');
    for (const QString &t : targets) {
        const QString name = t.section(u'@', 0, 0).toLower();
        if (name == QLatin1String("nickserv") || name == QLatin1String("chanserv") || name == QLatin1String("ns") ||
            name == QLatin1String("cs"))
            return true;
    }
    return false;
}

// Control codes (bold, colour) in front of a verb do not change what it is.
QString bareVerb(const QString &word)
{
    QString v = word;
    // A leading colon is dropped too, so "NICKSERV :IDENTIFY pw" is still recognised by its verb.
    while (!v.isEmpty() && (v.at(0).unicode() < 32 || v.at(0) == u':'))
        v.remove(0, 1);
    while (!v.isEmpty() && v.back().unicode() < 32)
        v.chop(1);
    return v.toUpper();
}

// The text of a request to a service, masked.
QString maskServiceText(const QString &text)
{
    const QString verb = bareVerb(firstWord(text));
    static const QStringList secretVerbs = {
        QStringLiteral("IDENTIFY"), QStringLiteral("ID"),      QStringLiteral("REGISTER"), QStringLiteral("GHOST"),
        QStringLiteral("RECOVER"),  QStringLiteral("RELEASE"), QStringLiteral("SETPASS"),  QStringLiteral("LOGIN"),
    };
    // SET is secret only when PASSWORD follows; "SET EMAIL x" stays readable.
    if (verb == QLatin1String("SET")) {
        if (bareVerb(nthWord(text, 1)) == QLatin1String("PASSWORD"))
            return keepWords(text, 2);
        return text;
    }
    if (!secretVerbs.contains(verb))
        return text;
    // "IDENTIFY #channel password" keeps the channel.
    const QString second = firstWord(restAfter(text, 1));
    if (second.startsWith(u'#') || second.startsWith(u'&'))
        return keepWords(text, 2);
    // Everything after the verb goes, because the password is not always the next word: "GHOST
    // nick pw" becomes "GHOST ********", nick included.
    return keepWords(text, 1);
}

QString maskProtocolLine(const QString &line)
{
    const QString verb = firstWord(line).toUpper();
    if (verb == QLatin1String("PASS") || verb == QLatin1String("AUTHENTICATE") || verb == QLatin1String("IDENTIFY") ||
        verb == QLatin1String("AUTH"))
        return keepWords(line, 1);
    if (verb == QLatin1String("OPER"))
        return keepWords(line, 2);
    if (verb == QLatin1String("NICKSERV") || verb == QLatin1String("NS") || verb == QLatin1String("CHANSERV") ||
        verb == QLatin1String("CS")) {
        const qsizetype cut = afterWords(line, 1);
        if (cut < 0)
            return line;
        return line.left(cut) + maskServiceText(line.mid(cut));
    }
    if (verb == QLatin1String("PRIVMSG") || verb == QLatin1String("NOTICE")) {
        const QString target = firstWord(restAfter(line, 1));
        if (!isService(target))
            return line;
        const qsizetype colon = line.indexOf(QLatin1String(" :"));
        // The text begins after " :", or right behind the target when there is no colon. "PRIVMSG
        // NickServ :IDENTIFY pw" therefore passes "IDENTIFY pw" on.
        const qsizetype start = colon >= 0 ? colon + 2 : afterWords(line, 2);
        if (start < 0 || start >= line.size())
            return line;
        return line.left(start) + maskServiceText(line.mid(start));
    }
    return line;
}

} // namespace

QString MaskMessageToService(const QString &target, const QString &text)
{
    return isService(target) ? maskServiceText(text) : text;
}

QString MaskSecretsInLine(const QString &line)
{
    if (!line.startsWith(u'/'))
        return maskProtocolLine(line);
    const QString word = firstWord(line).toLower();
    // A doubled slash counts as one for the comparison only; the result keeps what was typed.
    const QString command = word.startsWith(QLatin1String("//")) ? word.mid(1) : word;
    const qsizetype cut = afterWords(line, 1);
    const QString head = cut < 0 ? line : line.left(cut);
    const QString params = restAfter(line, 1);
    // head, gap and params joined give the line exactly, so masking params alone keeps the typed
    // spacing.
    const QString gap = cut < 0 ? QString() : line.mid(cut, line.size() - cut - params.size());

    if (command == QLatin1String("/raw") || command == QLatin1String("/quote"))
        return head + gap + maskProtocolLine(params);
    if (command == QLatin1String("/pass") || command == QLatin1String("/identify") || command == QLatin1String("/auth") ||
        command == QLatin1String("/authenticate"))
        return keepWords(line, 1);
    if (command == QLatin1String("/oper"))
        return keepWords(line, 2);
    if (command == QLatin1String("/nickserv") || command == QLatin1String("/ns") ||
        command == QLatin1String("/chanserv") || command == QLatin1String("/cs"))
        return head + gap + maskServiceText(params);
    if (command == QLatin1String("/msg") || command == QLatin1String("/query") ||
        command == QLatin1String("/notice") || command == QLatin1String("/squery")) {
        const QString target = firstWord(params);
        if (!isService(target))
            return line;
        const qsizetype textStart = afterWords(line, 2);
        if (textStart < 0)
            return line;
        qsizetype rest = textStart;
        while (rest < line.size() && line.at(rest) == u' ')
            ++rest;
        return line.left(rest) + maskServiceText(line.mid(rest));
    }
    // Lines that carry another command line.
    if (command == QLatin1String("/scid")) {
        const qsizetype start = afterWords(line, 2);
        if (start < 0)
            return line;
        qsizetype rest = start;
        while (rest < line.size() && line.at(rest) == u' ')
            ++rest;
        // /scid takes a command without its slash, so one is added for the check. Without it
        // "/scid 2 msg NickServ IDENTIFY pw" would be read as a protocol line and stay readable.
        // The added slash shows in the result only when something was hidden.
        QString inner = line.mid(rest);
        if (!inner.startsWith(u'/'))
            inner.prepend(u'/');
        const QString masked = MaskSecretsInLine(inner);
        return masked == inner ? line : line.left(rest) + masked;
    }
    if (command == QLatin1String("/timer")) {
        // The carried command starts at the fifth word and goes through the whole check again, so
        // a /scid inside a /timer is followed too. Each round gets a shorter text, which ends the
        // recursion.
        const qsizetype start = afterWords(line, 4);
        if (start < 0)
            return line;
        qsizetype rest = start;
        while (rest < line.size() && line.at(rest) == u' ')
            ++rest;
        return line.left(rest) + MaskSecretsInLine(line.mid(rest));
    }
    return line;
}
