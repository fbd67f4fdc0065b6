// Lines on their way out: cut at line breaks and at the bytes a line may hold, secrets masked.
#include "connection/protocol/SendFilter.h"

#include <QList>

#include <algorithm>

#include "core/TextHelpers.h"

QString CutAtLineBreak(const QString &line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line.at(i).unicode();
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return line.left(i);
    }
    return line;
}

QStringList SplitMessageText(const QString &text, qsizetype maxBytes)
{
    maxBytes = std::max<qsizetype>(maxBytes, 4);
    // Most lines: no character takes more than 3 bytes per UTF-16 unit.
    if (text.size() * 3 <= maxBytes)
        return {text};
    QStringList pieces;
    qsizetype from = 0;
    while (true) {
        // At least one character a piece, so the cutting always ends.
        const qsizetype fits = std::max<qsizetype>(Utf8FittingLength(QStringView(text).mid(from), maxBytes), 1);
        const qsizetype end = from + fits;
        if (end >= text.size()) {
            pieces.append(text.mid(from));
            return pieces;
        }
        const qsizetype blank = text.lastIndexOf(QLatin1Char(' '), end);
        if (blank > from && blank >= end - (end - from) / 4) {
            pieces.append(text.mid(from, blank - from));
            from = blank + 1;
        } else {
            pieces.append(text.mid(from, end - from));
            from = end;
        }
    }
}

namespace {

const QString Hidden = QStringLiteral("********");

struct Span {
    qsizetype start;
    qsizetype end;
};

QList<Span> splitWords(const QString &line)
{
    QList<Span> words;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && line.at(i) == u' ')
            ++i;
        if (i >= line.size())
            break;
        const qsizetype start = i;
        while (i < line.size() && line.at(i) != u' ')
            ++i;
        words.append({start, i});
    }
    return words;
}

QString wordAt(const QString &line, const QList<Span> &words, qsizetype index)
{
    if (index < 0 || index >= words.size())
        return QString();
    return line.mid(words[index].start, words[index].end - words[index].start);
}

// The line through word `index`, then the mask in place of everything after
// it; the line itself when nothing follows.
QString keepThrough(const QString &line, const QList<Span> &words, qsizetype index)
{
    if (index < 0 || index + 1 >= words.size())
        return line;
    return line.left(words[index].end) + u' ' + Hidden;
}

QString withoutColon(const QString &word)
{
    return word.startsWith(u':') ? word.mid(1) : word;
}

// The word without IRC formatting codes (bold, colour with its numbers,
// plain, reverse, italic, underline, strike-through, monospace).
QString withoutFormatting(const QString &word)
{
    QString out;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = word.at(i).unicode();
        if (c == 3) {
            int digits = 0;
            while (digits < 2 && i + 1 < word.size() && word.at(i + 1).isDigit()) {
                ++i;
                ++digits;
            }
            if (digits > 0 && i + 2 < word.size() && word.at(i + 1) == u',' && word.at(i + 2).isDigit()) {
                i += 2;
                if (i + 1 < word.size() && word.at(i + 1).isDigit())
                    ++i;
            }
            continue;
        }
        if (c < 0x20)
            continue;
        out += word.at(i);
    }
    return out;
}

bool isChannelName(const QString &word)
{
    return !word.isEmpty() && QStringLiteral("#&!+").contains(word.at(0));
}

// NickServ, ChanServ and the other "...Serv" services, QuakeNet's Q,
// Undernet's X, and any "name@server" service address.
bool isService(const QString &target)
{
    if (target.contains(u'@'))
        return true;
    const QString name = target.toLower();
    return name == QLatin1String("q") || name == QLatin1String("x") || name.endsWith(QLatin1String("serv"));
}

bool anyService(const QString &targets)
{
    for (const QString &t : targets.split(u',', Qt::SkipEmptyParts))
        if (isService(t))
            return true;
    return false;
}

// A command to a service whose verb is word `b`.
QString maskServiceBody(const QString &line, const QList<Span> &w, qsizetype b)
{
    const QString verb = withoutFormatting(withoutColon(wordAt(line, w, b))).toUpper();
    const QString arg1 = withoutFormatting(wordAt(line, w, b + 1));
    if (verb == QLatin1String("IDENTIFY") || verb == QLatin1String("ID") || verb == QLatin1String("REGISTER"))
        return keepThrough(line, w, isChannelName(arg1) ? b + 1 : b);
    if (verb == QLatin1String("LOGIN") || verb == QLatin1String("AUTH"))
        return keepThrough(line, w, w.size() - b >= 3 ? b + 1 : b);
    if (verb == QLatin1String("GHOST") || verb == QLatin1String("RECOVER") || verb == QLatin1String("RELEASE") ||
        verb == QLatin1String("SETPASS"))
        return keepThrough(line, w, b);
    if (verb == QLatin1String("SET") || verb == QLatin1String("SASET")) {
        for (qsizetype k = b + 1; k <= b + 2 && k < w.size(); ++k)
            if (withoutFormatting(wordAt(line, w, k)).toUpper() == QLatin1String("PASSWORD"))
                return keepThrough(line, w, k);
    }
    return line;
}

// Mode letters that take a parameter when nothing better is known: the list
// modes, the key, the member ranks (always), and the limit, join throttle,
// flood and redirect modes (when set).
bool modeTakesParameter(QChar mode, bool adding)
{
    if (QStringLiteral("beIkovhqa").contains(mode))
        return true;
    return adding && QStringLiteral("ljfL").contains(mode);
}

// Hides the parameter of every k in the mode word at `modes`.
QString maskModeKeys(const QString &line, const QList<Span> &w, qsizetype modes)
{
    const QString letters = wordAt(line, w, modes);
    if (!letters.contains(u'k'))
        return line;
    QList<qsizetype> hide;
    bool adding = true;
    qsizetype param = modes + 1;
    for (QChar c : letters) {
        if (c == u'+' || c == u'-') {
            adding = c == u'+';
            continue;
        }
        if (!modeTakesParameter(c, adding))
            continue;
        if (c == u'k' && param < w.size())
            hide.append(param);
        ++param;
    }
    QString out = line;
    for (qsizetype i = hide.size() - 1; i >= 0; --i) {
        const Span &s = w[hide[i]];
        out.replace(s.start, s.end - s.start, Hidden);
    }
    return out;
}

} // namespace

QString OutgoingTags(QStringView tags, bool clientTags)
{
    QString out;
    for (const QStringView tag : tags.split(u';', Qt::SkipEmptyParts)) {
        if (tag.startsWith(u'=') || (!clientTags && tag.startsWith(u'+')))
            continue;
        if (!out.isEmpty())
            out += u';';
        out += tag;
    }
    // Cut, a tag's value would mean something else: all go rather than some.
    if (out.toUtf8().size() > ClientTagBytes)
        return QString();
    return out;
}

QString MaskSecrets(const QString &line)
{
    const QList<Span> w = splitWords(line);
    if (w.isEmpty())
        return line;
    // A received line starts with the sender.
    const qsizetype cmd = line.startsWith(u':') ? 1 : 0;
    const QString verb = wordAt(line, w, cmd).toUpper();
    if (verb == QLatin1String("PASS") || verb == QLatin1String("AUTHENTICATE"))
        return keepThrough(line, w, cmd);
    if (verb == QLatin1String("OPER"))
        return keepThrough(line, w, cmd + 1);
    if (verb == QLatin1String("JOIN"))
        return keepThrough(line, w, cmd + 1);
    if (verb == QLatin1String("MODE"))
        return maskModeKeys(line, w, cmd + 2);
    if (verb == QLatin1String("324"))
        return maskModeKeys(line, w, cmd + 3);
    if (verb == QLatin1String("NICKSERV") || verb == QLatin1String("NS") || verb == QLatin1String("CHANSERV") ||
        verb == QLatin1String("CS"))
        return maskServiceBody(line, w, cmd + 1);
    // The raw IDENTIFY of some servers, and AUTH (IRCX: mechanism, sequence
    // and data; elsewhere account and password).
    if (verb == QLatin1String("IDENTIFY") || verb == QLatin1String("AUTH"))
        return maskServiceBody(line, w, cmd);
    if (verb == QLatin1String("PRIVMSG") || verb == QLatin1String("NOTICE") || verb == QLatin1String("SQUERY")) {
        if (!anyService(wordAt(line, w, cmd + 1)))
            return line;
        // The text is the trailing parameter, or the third word on when a
        // hand-typed line has no colon.
        return maskServiceBody(line, w, cmd + 2);
    }
    return line;
}

namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber();
}

QString hideValue(QString text, const QString &secret)
{
    const bool wholeWordOnly = secret.size() < 4;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(secret, from);
        if (at < 0)
            return text;
        const qsizetype end = at + secret.size();
        if (wholeWordOnly && ((at > 0 && isWordChar(text.at(at - 1))) || (end < text.size() && isWordChar(text.at(end))))) {
            from = at + 1;
            continue;
        }
        text.replace(at, secret.size(), Hidden);
        from = at + Hidden.size();
    }
}

// Length of the mirror's head: "BNC=", or a connection key followed by "-:"
// or "=". 0 when the text has none.
qsizetype headLength(const QString &text)
{
    if (text.startsWith(QLatin1String("BNC=")))
        return 4;
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isDigit())
        ++i;
    if (i == 0 || i >= text.size())
        return 0;
    if (text.at(i) == u'=')
        return i + 1;
    if (text.at(i) == u'-' && i + 1 < text.size() && text.at(i + 1) == u':')
        return i + 2;
    return 0;
}

} // namespace

QString MaskDebugText(const QString &text, const QStringList &secrets)
{
    const qsizetype head = headLength(text);
    QString out = text.left(head);
    qsizetype pos = head;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        out += MaskSecrets(text.mid(pos, end - pos));
        qsizetype next = end;
        if (next < text.size() && text.at(next) == u'\r')
            ++next;
        if (next < text.size() && text.at(next) == u'\n')
            ++next;
        out += text.mid(end, next - end);
        pos = next;
    }
    for (const QString &secret : secrets) {
        if (!secret.isEmpty())
            out = hideValue(out, secret);
    }
    return out;
}
