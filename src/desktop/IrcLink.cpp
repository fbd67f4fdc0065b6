#include "desktop/IrcLink.h"

#include <QUrl>

#include <algorithm>

namespace {

IrcLinkResult refuse(const QString &why)
{
    IrcLinkResult r;
    r.refusal = why;
    return r;
}

// Blanks of every kind (U+00A0, U+3000, zero-width ones), C0 and C1 controls,
// and what the join line would read as a separator.
bool badChannelCharacter(char32_t c)
{
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == U' ' || c == U',' || c == 0xfffd)
        return true;
    if (QChar::isSpace(c))
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

// A host name or address as the /server command reads it: no blanks, no
// separators of its own, no control characters.
bool plainHost(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (QChar c : host) {
        if (!((c.unicode() < 0x80 && c.isLetterOrNumber()) || c == u'.' || c == u'-' || c == u'_'))
            return false;
    }
    return true;
}

} // namespace

bool IsIrcLink(const QString &text)
{
    return text.startsWith(QLatin1String("irc://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("ircs://"), Qt::CaseInsensitive);
}

QString LinkTextProblem(const QString &text)
{
    if (text.toUtf8().size() > MaxLinkText)
        return QStringLiteral("the text is longer than %1 bytes").arg(MaxLinkText);
    for (QChar c : text)
        if (c == u'\r' || c == u'\n' || c == QChar(0) || c == QChar(0x85) || c == QChar(0x2028) ||
            c == QChar(0x2029))
            return QStringLiteral("the text holds a line break");
    return QString();
}

IrcLinkResult ParseIrcLink(const QString &text, bool allowCommands)
{
    if (const QString problem = LinkTextProblem(text); !problem.isEmpty())
        return refuse(problem);
    if (!IsIrcLink(text)) {
        if (!allowCommands)
            return refuse(QStringLiteral("only irc:// links are accepted from other programs"));
        if (text.trimmed().isEmpty())
            return refuse(QStringLiteral("the text is empty"));
        IrcLinkResult r;
        r.accepted = true;
        r.lines << text;
        return r;
    }

    const QString rest = text.mid(text.indexOf(u':') + 3);
    const qsizetype slash = rest.indexOf(u'/');
    const QString authority = slash < 0 ? rest : rest.left(slash);
    if (authority.contains(u'@'))
        return refuse(QStringLiteral("the link carries a user name"));
    QString host = authority;
    QString port;
    if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
        host = authority.left(colon);
        port = authority.mid(colon + 1);
    }
    // An IPv6 address would need brackets that the /server line does not read.
    if (!plainHost(host))
        return refuse(QStringLiteral("the link's host is not a plain host name"));
    if (!port.isNull()) {
        const bool digits = !port.isEmpty() && port.size() <= 5 &&
                            std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const int number = digits ? port.toInt() : 0;
        if (number < 1 || number > 65535)
            return refuse(QStringLiteral("the link's port is out of range"));
    }

    // Decoded once; the checks below see what the join line would carry.
    const QString channel = slash < 0 ? QString() : QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());
    if (channel == QLatin1String("0"))
        return refuse(QStringLiteral("the link's channel is 0 (that would part every channel)"));
    if (!channel.isEmpty()) {
        for (char32_t c : channel.toUcs4())
            if (badChannelCharacter(c))
                return refuse(QStringLiteral("the link's channel holds a blank, comma or control character"));
        // The command line turns the colour notation into a control code.
        if (channel.contains(QLatin1String("\\%C")))
            return refuse(QStringLiteral("the link's channel holds a colour code"));
        if (channel.size() > 200)
            return refuse(QStringLiteral("the link's channel name is too long"));
    }

    IrcLinkResult r;
    r.accepted = true;
    // ircs:// is TLS (port 6697 unless the link names one); irc:// plain.
    const bool tls = text.startsWith(QLatin1String("ircs://"), Qt::CaseInsensitive);
    r.host = host;
    r.port = port.isNull() ? (tls ? 6697 : 6667) : port.toInt();
    r.tls = tls;
    r.channel = channel;
    r.lines << QStringLiteral("/server ") + (tls ? QStringLiteral("-ssl ") : QString()) + host +
                   (port.isNull() ? QString() : u':' + port);
    if (!channel.isEmpty())
        r.lines << QStringLiteral("/join ") + channel;
    return r;
}
