// What the negotiated capabilities tell of other users: away state
// (away-notify), services account (account-notify, extended-join,
// account-tag), real name
// (extended-join) and a new address (chghost), kept in each channel's member
// records and shown in the nick list and the user information window; and
// invite-notify's invitations of others.
#include <QPointer>

#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "handlers/InfoWindowsLink.h"
#include "handlers/clsServerHandler.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

namespace {
const QString HandlerMemberNoticesModule = QStringLiteral("clsServerHandler");
using Field = ParserWindows::UserInfoField;
} // namespace

// Runs change on the nick's record in each channel window that has the member, and redraws the
// nick there only when change returns true. The windows are held as QPointer, so one destroyed
// while an earlier one is handled reads as null and is passed over, as is a record no longer
// found.
template <class F>
void clsServerHandler::forMember(const QString &nick, F &&change)
{
    for (const QPointer<frmChannel> &w : channelsWithMember(nick)) {
        clsUser *u = w ? w->Users().Find(nick) : nullptr;
        if (u && change(*u))
            w->RefreshUser(nick);
    }
}

void clsServerHandler::MemberAway(clsServer &server, const QString &nick, bool away, const QString &reason)
{
    Guarded(HandlerMemberNoticesModule, QStringLiteral("MemberAway"), [&] {
        forMember(nick, [&](clsUser &u) {
            // An unchanged state returns false, so a repeated notice redraws no nick list. The
            // information window below is updated all the same.
            if (u.Away == away)
                return false;
            u.Away = away;
            return true;
        });
        if (!UserInfoShows(server, nick))
            return;
        if (!away) {
            SetUserInfo(Field::NotAway, QString());
            return;
        }
        SetUserInfo(Field::Away, QStringLiteral("True"));
        // Without a reason the away message field is not written.
        if (!reason.isEmpty())
            SetUserInfo(Field::AwayMessage, reason);
    });
}

// An empty account means logged out: the member records store it empty, while the information
// window shows "Not Logged In".
void clsServerHandler::MemberAccount(clsServer &server, const QString &nick, const QString &account)
{
    Guarded(HandlerMemberNoticesModule, QStringLiteral("MemberAccount"), [&] {
        forMember(nick, [&](clsUser &u) {
            // account-tag repeats it on every line.
            if (u.Account() != account)
                u.setAccount(account);
            return false; // the nick list does not show it
        });
        if (UserInfoShows(server, nick))
            SetUserInfo(Field::LoggedInAs, account.isEmpty() ? QStringLiteral("Not Logged In") : account);
    });
}

void clsServerHandler::MemberRealName(clsServer &server, const QString &nick, const QString &realName)
{
    Guarded(HandlerMemberNoticesModule, QStringLiteral("MemberRealName"), [&] {
        forMember(nick, [&](clsUser &u) {
            u.setRealName(realName);
            // The record takes the new name, but false spares the nick list a redraw.
            return false;
        });
        if (UserInfoShows(server, nick))
            SetUserInfo(Field::Full_Name, realName);
    });
}

// Carries a new ident and host to the places that keep them: the connection's own settings if the
// nick is ours, the member records, an open query and the information window. Ident "joe" and host
// "h" are stored apart in the records but joined as "joe@h" for the query.
void clsServerHandler::MemberHost(clsServer &server, const QString &nick, const QString &ident, const QString &host)
{
    Guarded(HandlerMemberNoticesModule, QStringLiteral("MemberHost"), [&] {
        clsServer &s = *m_server;
        if (isOwnNick(nick)) {
            // The own address, as a MODE line from the own nick sets it.
            s.setServerSetting(6, nick + QLatin1Char('!') + ident + QLatin1Char('@') + host);
            s.setServerSetting(7, host);
        }
        forMember(nick, [&](clsUser &u) {
            u.setAddress(ident, host);
            // No comparison with the old address is made, so each notice redraws the nick.
            return true;
        });
        // The window is found by nick, so its server is checked as well before the address is
        // written to it.
        if (frmQuery *query = QueryWindow(nick); query && query->Server() == &s)
            query->sethost_name(ident + QLatin1Char('@') + host);
        if (UserInfoShows(server, nick)) {
            SetUserInfo(Field::Ident, ident);
            SetUserInfo(Field::HostMask, host);
        }
    });
}

void clsServerHandler::InviteNotice(clsServer &server, const QString &inviter, const QString &nick,
                                    const QString &channel)
{
    Q_UNUSED(server)
    Guarded(HandlerMemberNoticesModule, QStringLiteral("InviteNotice"), [&] {
        const QString text = QStringLiteral("* ") + inviter + QStringLiteral(" invited ") + nick +
                             QStringLiteral(" into ") + channel;
        // The line goes to the channel's window if there is one and returns there, so the console
        // gets it only when the channel has no window.
        if (frmChannel *w = ChannelWindow(channel)) {
            w->AddText(text, slotColor(22));
            w->setEventTrigger(Activity::Other);
            return;
        }
        consoleText(text, 22);
        consoleActivity(Activity::Other);
    });
}
