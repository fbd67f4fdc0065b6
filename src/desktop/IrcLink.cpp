#include "desktop/IrcLink.h"

#include <QUrl>

namespace {

IrcLinkResult refuse(const QString &why)
{
    IrcLinkResult r;
    r.refusal = why;
    return r;
}

bool badChannelCharacter(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c == u' ' || c == u',' || c.category() == QChar::Separator_Line ||
           c.category() == QChar::Separator_Paragraph;
}

// A host name or address as the /server command reads it: no blanks, no
// separators of its own, no control characters.
bool plainHost(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (QChar c : host) {
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_'))
            return false;
    }
    return true;
}

} // namespace

bool IsIrcLink(const QString &text)
{
    // Case-sensitive, as the shell hands links over: "IRC://" is plain text.
    return text.startsWith(QLatin1String("irc://")) || text.startsWith(QLatin1String("ircs://"));
}

IrcLinkResult ParseIrcLink(const QString &text, bool allowCommands)
{
    if (!IsIrcLink(text)) {
        if (!allowCommands)
            return refuse(QStringLiteral("only irc:// links are accepted from other programs"));
        if (text.trimmed().isEmpty())
            return refuse(QStringLiteral("the text is empty"));
        for (QChar c : text)
            if (c == u'\r' || c == u'\n' || c == QChar(0))
                return refuse(QStringLiteral("the command holds a line break"));
        IrcLinkResult r;
        r.accepted = true;
        r.lines << text;
        return r;
    }

    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return refuse(QStringLiteral("the link is not a valid address"));
    if (!url.userInfo().isEmpty())
        return refuse(QStringLiteral("the link carries a user name"));
    const QString host = url.host(QUrl::FullyDecoded);
    // An IPv6 address would need brackets that the /server line does not read.
    if (!plainHost(host))
        return refuse(QStringLiteral("the link's host is not a plain host name"));
    const int port = url.port(6667);
    if (port < 1 || port > 65535)
        return refuse(QStringLiteral("the link's port is out of range"));

    QString channel = url.path(QUrl::FullyDecoded);
    if (channel.startsWith(u'/'))
        channel.remove(0, 1);
    // irc://host/#chan arrives with the channel in the fragment.
    if (channel.isEmpty() && url.hasFragment())
        channel = QLatin1Char('#') + url.fragment(QUrl::FullyDecoded);
    // Further segments and the query are options (",needkey" style) that
    // this program does not act on.
    const qsizetype slash = channel.indexOf(u'/');
    if (slash >= 0)
        channel.truncate(slash);
    if (channel == QLatin1String("0"))
        return refuse(QStringLiteral("the link's channel is 0 (that would part every channel)"));
    if (!channel.isEmpty()) {
        if (!QStringLiteral("#&+!").contains(channel.front()))
            channel.prepend(u'#');
        for (QChar c : channel)
            if (badChannelCharacter(c))
                return refuse(QStringLiteral("the link's channel holds a blank, comma or control character"));
        if (channel.size() < 2 || channel.size() > 200)
            return refuse(QStringLiteral("the link's channel name is empty or too long"));
    }

    IrcLinkResult r;
    r.accepted = true;
    r.lines << QStringLiteral("/server ") + host + u':' + QString::number(port);
    if (!channel.isEmpty())
        r.lines << QStringLiteral("/join ") + channel;
    return r;
}
