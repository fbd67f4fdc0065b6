// A channel's modes and topic: MODE lines (member ranks, key, limit, bans
// and the other channel modes) and the state replies of a joined channel
// (modes, creation time, topic and its setter), and topic changes.
#include <QDateTime>
#include <QLocale>

#include "connection/protocol/ServerTables.h"
#include "connection/server/clsServer.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/GuardedAt.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "handlers/ChannelModeParse.h"
#include "handlers/InfoWindowsLink.h"
#include "handlers/clsServerHandler.h"
#include "windows/MainWindowLink.h"
#include "windows/frmChannel.h"

namespace {
const QString HandlerChannelModesModule = QStringLiteral("clsServerHandler");

// "nick!user@host" -> nick and "user@host"; a text without both "!" and "@"
// is all nick.
struct MaskParts {
    QString nick;
    QString rest;
};
MaskParts splitMask(const QString &text)
{
    const qsizetype bang = text.indexOf(QLatin1Char('!'));
    if (bang >= 0 && text.contains(QLatin1Char('@')))
        return {text.left(bang), text.mid(bang + 1)};
    return {text, QString()};
}

QString setterNick(const QString &setter)
{
    const qsizetype bang = setter.indexOf(QLatin1Char('!'));
    return bang >= 0 ? setter.left(bang) : setter;
}

// The rank flag a prefix letter drives and the script event it raises.
const char *setRankFlag(clsUser &u, QChar letter, const QString &prefix, bool on)
{
    switch (letter.unicode()) {
    case 'a':
        if (prefix == QLatin1String("!"))
            u.Sopped = on;
        else
            u.Admin = on;
        return "ONADMIN";
    case 'q':
        u.owner = on;
        return "ONOWNER";
    case 'o':
        u.Opped = on;
        return "ONOP";
    case 'h':
        u.HalfOpped = on;
        return "ONHALFOP";
    case 'v':
        u.Voiced = on;
        return "ONVOICE";
    case 'u':
        u.UserMode = on;
        return "ONUSERMODE";
    default:
        return nullptr;
    }
}

// Where the mode handler stands, for its error-log line: the step, the
// table index last used, the place in the mode word (or in the list being
// applied), then the parameter cursor and the count of parameters claimed.
// Letters take their parameters by the server's tables, never on a guess to
// be taken back, so the count is the cursor.
struct ModeWhere {
    int step = 1;
    int tableIndex = -1;
    int position = 0;
    int cursor = 0;
    QString module() const
    {
        return QStringLiteral("clsServerHandler:%1:%2:%3:%4:%5").arg(step).arg(tableIndex).arg(position).arg(cursor).arg(cursor);
    }
};

// The channel-mode table's index of a letter, without entering it.
int channelModeIndex(const ServerTables &tables, QChar letter)
{
    if (const auto *modes = tables.channelModes())
        for (qsizetype i = 0; i < modes->size(); ++i)
            if (modes->at(i).letter == letter)
                return int(i);
    return -1;
}

// The mode text with the parameters that k took hidden ("+kl ******** 5"),
// blanks as they came: a channel key stays out of the error log.
QString withKeysHidden(const QString &mode, const QList<ModeChange> &changes)
{
    QList<int> keys;
    for (const ModeChange &c : changes)
        if (c.letter == u'k' && c.paramIndex >= 0)
            keys << c.paramIndex;
    if (keys.isEmpty())
        return mode;
    QStringList words = mode.split(QLatin1Char(' '));
    int param = -2; // the first word is the mode word
    for (QString &word : words) {
        if (word.isEmpty())
            continue;
        if (++param >= 0 && keys.contains(param))
            word = QStringLiteral("********");
    }
    return words.join(QLatin1Char(' '));
}

QString dateTimeText(const QString &unixTime)
{
    bool ok = false;
    const qint64 seconds = unixTime.trimmed().toLongLong(&ok);
    if (!ok)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    const QDateTime when = CTimeToDate(seconds);
    const QLocale locale = QLocale::system();
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), longTimeFormat(locale));
}
} // namespace

void clsServerHandler::userModeEvent(frmChannel *window, int prefixIndex, const QString &nick, bool on,
                                     const QString &setter)
{
    if (nick.isEmpty())
        return;
    clsUser *u = window->Users().Find(nick);
    if (!u)
        return;
    const ServerTables &tables = m_server->Tables();
    const QString letter = tables.UserMode(prefixIndex);
    if (!letter.isEmpty()) {
        if (const char *event = setRankFlag(*u, letter[0], tables.UserModePref(prefixIndex), on)) {
            const MaskParts by = splitMask(setter);
            raiseEvent(QLatin1String(event), {on, nick, u->Ident() + QLatin1Char('@') + u->HostMask(), by.nick,
                                              by.rest, window->ChannelName});
        }
    }
    window->RefreshUser(nick);
}

void clsServerHandler::banEvent(const QString &channel, const QString &mask, const QString &setter)
{
    const MaskParts m = splitMask(mask);
    raiseEvent(QStringLiteral("ONBAN"), {m.nick, m.rest, splitMask(setter).nick, setter, channel});
}

void clsServerHandler::Server_ChannelMode(QString &strChannel, QString &strModeSetter, QString &strMode)
{
    const QString channel = strChannel, setter = strModeSetter;
    // The last parameter may come as a trailing one (":bob").
    QString mode = strMode;
    if (mode.startsWith(QLatin1Char(':')))
        mode.remove(0, 1);
    if (const qsizetype trailing = mode.indexOf(QStringLiteral(" :")); trailing >= 0)
        mode.remove(trailing + 1, 1);
    ModeWhere where;
    QList<ModeChange> changes;
    // The error log's procedure text: the channel, the mode text, the setter
    // and the parameters, a key hidden; made only when a line is written.
    const auto procedure = [&] {
        const QString shown = withKeysHidden(mode, changes);
        const QString words = shown.trimmed();
        const qsizetype blank = words.indexOf(QLatin1Char(' '));
        return QStringLiteral("Server_ChannelMode:") + channel + QLatin1Char(':') + shown + QLatin1Char(':') + setter +
               QLatin1Char(':') + (blank < 0 ? QString() : words.mid(blank + 1));
    };
    // A letter short of its parameter, or a limit that is no number, is
    // logged (the first of a line) and passed over, and the line is still
    // shown and raised: ending the handler there left the ranks given so
    // far applied with no line saying so.
    bool faultLogged = false;
    const auto fault = [&](qint32 number, const QString &text) {
        if (!faultLogged)
            LogError(where.module(), procedure(), number, text);
        faultLogged = true;
    };
    GuardedAtModule([&] { return where.module(); }, procedure, [&] {
        frmChannel *w = ChannelWindow(channel);
        if (!w)
            return;
        where.step = 2;
        ServerTables &tables = m_server->Tables();
        const ModeSyntax syntax = ModeSyntax::FromTables(tables);
        changes = ParseModeText(mode, syntax);
        // A server's change (the parser passes the channel as its setter)
        // takes ranks at once; a user's takes them after the line is read.
        const bool byServer = setter.compare(channel, Qt::CaseInsensitive) == 0;

        // While reading: ranks given (and a server's ranks taken), bans set.
        where.step = 3;
        for (const ModeChange &c : changes) {
            where.position = c.position;
            if (c.paramIndex >= 0)
                where.cursor = c.paramIndex + 1;
            if (c.kind == ModeClass::Prefix)
                where.tableIndex = syntax.prefixIndex(c.letter);
            if (c.missing) {
                fault(9, QStringLiteral("Subscript out of range: no parameter left for ") +
                             QLatin1Char(c.set ? '+' : '-') + c.letter);
                continue;
            }
            if (c.kind == ModeClass::Prefix && (c.set || byServer))
                userModeEvent(w, syntax.prefixIndex(c.letter), c.param, c.set, setter);
            else if (c.kind == ModeClass::List && c.set && c.letter == u'b')
                banEvent(channel, c.param, setter);
        }
        const auto isChannelFlag = [](ModeClass k) {
            return k == ModeClass::Always || k == ModeClass::SetOnly || k == ModeClass::Flag;
        };
        // Removals in line order, then the settings, so a line that removes
        // and sets one mode ends with it set. The place is the one in the
        // list being applied.
        where.step = 4;
        where.position = 0;
        for (const ModeChange &c : changes) {
            if (c.set)
                continue;
            ++where.position;
            if (c.kind == ModeClass::Prefix && !byServer && !c.missing) {
                where.tableIndex = syntax.prefixIndex(c.letter);
                userModeEvent(w, where.tableIndex, c.param, false, setter);
            } else if (isChannelFlag(c.kind)) {
                where.tableIndex = tables.ChannelModeIndexByChar(QString(c.letter));
                w->SetModeOn(where.tableIndex, false);
                if (c.letter == u'k')
                    w->strKey.clear();
                else if (c.letter == u'l')
                    w->intLimit = 0;
            }
        }
        where.step = 5;
        where.position = 0;
        for (const ModeChange &c : changes) {
            if (!c.set)
                continue;
            ++where.position;
            if (c.missing || !isChannelFlag(c.kind))
                continue;
            if (c.letter == u'l') {
                bool ok = false;
                const qint32 limit = c.param.toInt(&ok);
                if (!ok) {
                    where.tableIndex = channelModeIndex(tables, c.letter);
                    fault(13, QStringLiteral("Type mismatch: the limit ") + c.param + QStringLiteral(" is not a number"));
                    continue;
                }
                w->intLimit = limit;
            } else if (c.letter == u'k') {
                w->strKey = c.param;
            }
            where.tableIndex = tables.ChannelModeIndexByChar(QString(c.letter));
            w->SetModeOn(where.tableIndex, true);
        }

        where.step = 6;
        Guarded(HandlerChannelModesModule, QStringLiteral("Server_ChannelMode:info"), [&] {
            // The information windows hear of it through their own link, as
            // they hear of the replies.
            if (InfoWindowsLink *info = infoWindows())
                info->ChannelModeChanged(m_server.get(), channel);
        });
        where.step = 7;
        const QString line =
            QStringLiteral("* ") + setterNick(setter) + QStringLiteral(" sets mode ") + mode + QStringLiteral(" for ") + channel;
        if (program().Settings.ChannelMode) {
            w->AddText(line, slotColor(7));
            w->setEventTrigger(Activity::Other);
        } else {
            consoleText(line, 7);
            consoleActivity(Activity::Other);
        }
        where.step = 8;
        w->UpdateChannel();
        where.step = 9;
        raiseEvent(QStringLiteral("ONMODE"), {channel, setterNick(setter), mode});
    });
}

// ---- State replies of a joined channel --------------------------------------------

void clsServerHandler::Server_ServerChannelModes(QString &strChannel, QString &strModes, QString &strExtraMode)
{
    Guarded(HandlerChannelModesModule, QStringLiteral("ServerChannelModes"), [&] {
        frmChannel *w = ChannelWindow(strChannel);
        if (!w || strModes == QLatin1String("+"))
            return;
        const QString modes = StripColon(strModes);
        w->AddText(QStringLiteral("* Channel Modes are: ") + modes + QLatin1Char(' ') + strExtraMode, slotColor(9));
        w->ClearModes();
        // A limit the reply no longer names is gone (the caption would show it).
        if (!modes.contains(QLatin1Char('l')))
            w->intLimit = 0;
        ServerTables &tables = m_server->Tables();
        const ModeSyntax syntax = ModeSyntax::FromTables(tables);
        const QStringList params = strExtraMode.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        qsizetype next = 0;
        // Parameters are taken by the server's own mode table, not by k and l
        // alone: a +j or +f parameter standing first gave its text to the key
        // and the limit. A sign is no mode letter to enter in the table.
        for (qsizetype i = 1; i < modes.size(); ++i) {
            const QChar c = modes[i];
            if (c == u'+' || c == u'-')
                continue;
            w->SetModeOn(tables.ChannelModeIndexByChar(QString(c)), true);
            const ModeClass kind = syntax.classOf(c);
            if (kind != ModeClass::Always && kind != ModeClass::SetOnly)
                continue;
            // A reply without the parameter (a key hidden from non-members)
            // leaves the stored value, and so does a limit that is no number;
            // the letters after it are still set and the caption refreshed,
            // where stopping there left the flags half set and the caption stale.
            if (next >= params.size())
                continue;
            const QString &param = params[next++];
            if (c == u'l') {
                bool ok = false;
                const qint32 limit = param.toInt(&ok);
                if (ok)
                    w->intLimit = limit;
            } else if (c == u'k') {
                w->strKey = param;
            }
        }
        w->UpdateChannel();
        w->setEventTrigger(Activity::Other);
    });
}

void clsServerHandler::Server_ServerChannelCreate(QString &strChannel, QString &strTime)
{
    Guarded(HandlerChannelModesModule, QStringLiteral("ServerChannelCreate"), [&] {
        frmChannel *w = ChannelWindow(strChannel);
        if (!w)
            return;
        const QString when = dateTimeText(strTime);
        w->AddText(QStringLiteral("* Channel created on ") + when, slotColor(9));
        w->ChannelCreatedOn = when;
    });
}

void clsServerHandler::Server_ServerChannelTopic(QString &strChannel, QString &strTopic)
{
    Guarded(HandlerChannelModesModule, QStringLiteral("ServerChannelTopic"), [&] {
        frmChannel *w = ChannelWindow(strChannel);
        if (!w)
            return;
        w->AddText(QStringLiteral("* Topic is: ") + strTopic, slotColor(9));
        w->setTopic(strTopic);
        // 331 (no topic set) arrives as "<None>".
        if (strTopic == QLatin1String("<None>"))
            w->setHasTopic(false);
    });
}

void clsServerHandler::Server_ServerChannelTopicTime(QString &strChannel, QString &strNick, QString &strTime)
{
    Guarded(HandlerChannelModesModule, QStringLiteral("ServerChannelTopicTime"), [&] {
        frmChannel *w = ChannelWindow(strChannel);
        if (!w)
            return;
        const QString when = dateTimeText(strTime);
        w->AddText(QStringLiteral("* Topic set by ") + strNick + QStringLiteral(" on ") + when, slotColor(9));
        w->TopicSetBy = strNick;
        w->TopicSetAt = when;
        w->setTopicToolTip(QStringLiteral("Set by ") + strNick + QStringLiteral(" on ") + when);
    });
}

void clsServerHandler::Server_ChannelTopicChange(QString &strChannel, QString &strSetter, QString &strNewTopic)
{
    Guarded(HandlerChannelModesModule, QStringLiteral("ChannelTopicChange"), [&] {
        frmChannel *w = ChannelWindow(strChannel);
        if (!w)
            return;
        w->AddText(QStringLiteral("* ") + strSetter + QStringLiteral(" sets topic to: '") + strNewTopic +
                       QLatin1Char('\''),
                   slotColor(8));
        w->setTopic(strNewTopic);
        w->TopicSetBy = strSetter;
        w->TopicSetAt = QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
        w->setTopicToolTip(QStringLiteral("Set by ") + strSetter + QStringLiteral(" on ") + w->TopicSetAt);
        w->setEventTrigger(Activity::Other);
    });
}
