// What other users say in a channel: messages, actions and notices, with the
// sender's rank colour, the own-nick and text highlights, and the URL and
// trigger captures of messages.
#include "connection/server/clsServer.h"
#include "core/ChatServices.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "handlers/ListWindowLink.h"
#include "handlers/HandlerSupport.h"
#include "handlers/HighlightMatch.h"
#include "handlers/clsServerHandler.h"
#include "windows/DesktopNotices.h"
#include "windows/frmChannel.h"

namespace {
const QString HandlerChannelTextModule = QStringLiteral("clsServerHandler");
const QChar ChannelTextColorChar(3);

int nickSlot(const clsUser *u)
{
    if (!u)
        return 24;
    if (u->Sopped)
        return 58;
    if (u->owner)
        return 57;
    if (u->Admin)
        return 56;
    if (u->Opped)
        return 27;
    if (u->HalfOpped)
        return 26;
    if (u->Voiced)
        return 25;
    return 24;
}

void appendNumber(QString &s, int n)
{
    if (n < 0 || n > 999) {
        s += QString::number(n);
        return;
    }
    if (n >= 100)
        s += QChar(u'0' + n / 100);
    if (n >= 10)
        s += QChar(u'0' + n / 10 % 10);
    s += QChar(u'0' + n % 10);
}

// How a message or action is shown: its level, its line colour and what a
// matched entry adds.
struct Highlighting {
    int level = Activity::Message;
    int lineColor = 0;
    const TextHighlight *entry = nullptr;
};

Highlighting highlighting(const QString &text, const QString &ownNick, int plainSlot)
{
    const Program &p = program();
    Highlighting h;
    const int matched = p.Settings.EnableHighlite ? LastHighlightMatch(text, ownNick, p.Highlights) : -1;
    const bool mentioned = p.Settings.NickHighlite && !ownNick.isEmpty() && text.contains(ownNick);
    if (mentioned)
        h.level = Activity::OwnNick;
    if (matched >= 0) {
        h.entry = &p.Highlights[matched];
        h.lineColor = h.entry->Color;
    } else {
        h.lineColor = mentioned ? p.ColorSlots[33] : p.ColorSlots[size_t(plainSlot)];
    }
    return h;
}

void alert(const TextHighlight *entry)
{
    if (!entry)
        return;
    ChatServices &chat = chatServices();
    if (!entry->WavFile.isEmpty() && chat.PlaySound)
        chat.PlaySound(entry->WavFile);
    if (entry->Flash && chat.FlashMainWindow)
        chat.FlashMainWindow();
}
// A shown line that mentions the own nick or matches a highlight entry.
void notifyHighlight(const Highlighting &h, frmChannel *w, const QString &nick, const QString &text)
{
    if (h.entry || h.level == Activity::OwnNick)
        NotifyDesktop(NoticeKind::Highlight, w, nick, text);
}

// A target addressed to the members of a rank ("@#chan", "+#chan" where the
// server allows it) names the channel after the rank characters; prefix
// receives them. Messages and actions sent so are shown in the channel too:
// they were addressed to us, and a look-up under the whole target lost them.
QString channelOfTarget(const QString &target, const ServerTables &tables, QString *prefix = nullptr)
{
    qsizetype i = 0;
    while (i < target.size() && i < 8 && !tables.isChannelType(target[i]))
        ++i;
    if (i == 0 || i >= target.size() || i == 8)
        return target;
    if (prefix)
        *prefix = target.left(i);
    return target.mid(i);
}
} // namespace

void clsServerHandler::Server_ChannelMessage(QString &strChannel, QString &strNick, QString &strHost,
                                             QString &strMessage)
{
    int step = 1;
    bool shown = false;
    Guarded(HandlerChannelTextModule, QStringLiteral("ChannelMessage"), [&] {
        const bool done = StepGuarded(HandlerChannelTextModule, QStringLiteral("ChannelMessage"), step, [&] {
            frmChannel *w = ChannelWindow(channelOfTarget(strChannel, m_server->Tables()));
            if (!w)
                return;
            typingEnded(w, strNick);
            step = 2;
            const int nick = program().ColorSlots[size_t(nickSlot(w->Users().Find(strNick)))];
            step = 3;
            const Highlighting h = highlighting(strMessage, m_server->ServerSetting(9), 0);
            step = 4;
            w->setEventTrigger(h.level);
            step = 5;
            if (!rawHookHides(QStringLiteral("CHANNEL"), strNick, strHost, strChannel + QLatin1Char(' ') + strMessage)) {
                // Every channel line is built here: one allocation, not one
                // per piece.
                QString line;
                line.reserve(strNick.size() + strMessage.size() + 16);
                line += QLatin1Char('<');
                line += ChannelTextColorChar;
                appendNumber(line, nick);
                line += strNick;
                line += ChannelTextColorChar;
                appendNumber(line, h.lineColor);
                line += QLatin1String("> ");
                line += strMessage;
                w->AddText(line, h.lineColor);
                notifyHighlight(h, w, strNick, strMessage);
            }
            step = 6;
            alert(h.entry);
            shown = true;
        });
        if (!done || !shown)
            return;
        CaptureChannelMessage(CollectionKey(), strChannel, strMessage);
        raiseEvent(QStringLiteral("ONTEXT"), {strMessage, strChannel, strNick, strHost});
    });
}

void clsServerHandler::Server_ChannelAction(QString &strChannel, QString &strNick, QString &strHost,
                                            QString &strMessage)
{
    Guarded(HandlerChannelTextModule, QStringLiteral("ChannelAction:0"), [&] {
        frmChannel *w = ChannelWindow(channelOfTarget(strChannel, m_server->Tables()));
        if (!w)
            return;
        typingEnded(w, strNick);
        // The own nick in an action is a nick highlight whatever the setting
        // says, and no highlight entry (sound, flash) follows.
        const QString own = m_server->ServerSetting(9);
        Highlighting h;
        if (!own.isEmpty() && strMessage.contains(own)) {
            h.level = Activity::OwnNick;
            h.lineColor = program().ColorSlots[33];
        } else {
            h = highlighting(strMessage, own, 1);
        }
        w->setEventTrigger(h.level);
        if (!rawHookHides(QStringLiteral("ACTION"), strNick, strHost, strChannel + QLatin1Char(' ') + strMessage)) {
            w->AddText(QStringLiteral("* ") + strNick + QLatin1Char(' ') + strMessage, h.lineColor);
            notifyHighlight(h, w, strNick, QStringLiteral("* ") + strNick + QLatin1Char(' ') + strMessage);
        }
        alert(h.entry);
        raiseEvent(QStringLiteral("ONACTION"), {strMessage, strChannel, strNick, strHost});
    });
}

void clsServerHandler::Server_ChannelNotice(QString &strChannel, QString &strNick, QString &strHost,
                                            QString &strMessage)
{
    Q_UNUSED(strHost)
    Guarded(HandlerChannelTextModule, QStringLiteral("ChannelNotice"), [&] {
        QString prefix;
        const QString channel = channelOfTarget(strChannel, m_server->Tables(), &prefix);
        frmChannel *w = ChannelWindow(channel);
        if (!w)
            return;
        typingEnded(w, strNick);
        const QString head = strNick.isEmpty() ? QStringLiteral(" -") : QStringLiteral(" -") + strNick + QLatin1Char(':');
        w->AddText(head + prefix + channel + QStringLiteral("- ") + strMessage, program().ColorSlots[3]);
        const QString &own = m_server->ServerSetting(9);
        w->setEventTrigger(!own.isEmpty() && strMessage.contains(own) ? Activity::OwnNick : Activity::Message);
    });
}
