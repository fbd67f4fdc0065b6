// What the negotiated capabilities change in a channel's members, through
// the real handler, channel window and nick list: every prefix and the
// address from NAMES, away state, account, real name, a new host, another
// user's invitation, and a line's own time in the view.
#include "ChannelEventFixture.h"

#include <QGuiApplication>
#include <QPalette>

#include "connection/negotiation/CapNegotiation.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/NickRank.h"

namespace {

struct Capabilities : ChannelEventFixture {
    // Asked for (an ACK enables nothing else), then acknowledged.
    void enable(const QString &names)
    {
        server().Caps().NoteRequest(names);
        line(QStringLiteral(":irc.test CAP Me ACK :") + names);
    }
    int rowOf(const QString &nick) { return sharedNickList().Model().RowOf(nick); }
    clsUser *member(const QString &nick) { return window->Users().Find(nick); }
};

TEST_F(Capabilities, NamesGiveEveryPrefixAndTheAddressWithMultiPrefix)
{
    enable(QStringLiteral("multi-prefix userhost-in-names"));
    ASSERT_TRUE(joinChat(QStringLiteral("@+both ~&@boss!b@boss.host +v!vi@v.host plain!p@p.host Me!me@my.host")));
    line(QStringLiteral(":irc.test 366 Me #chat :End of NAMES list"));
    const NickRank::ServerPrefixes prefixes = NickRank::PrefixesOf(&server());
    struct Case {
        const char *nick;
        const char *modes;
        const char *ident;
        const char *host;
    };
    const Case cases[] = {
        {"both", "@+", "", ""},
        {"boss", "~&@", "b", "boss.host"},
        {"v", "+", "vi", "v.host"},
        {"plain", "", "p", "p.host"},
    };
    for (const Case &c : cases) {
        const clsUser *u = member(QString::fromLatin1(c.nick));
        ASSERT_TRUE(u) << c.nick;
        EXPECT_EQ(NickRank::ModeText(*u, prefixes), QString::fromLatin1(c.modes)) << c.nick;
        EXPECT_EQ(u->Ident(), QString::fromLatin1(c.ident)) << c.nick;
        EXPECT_EQ(u->HostMask(), QString::fromLatin1(c.host)) << c.nick;
    }
    // The highest rank decides the row; the address fills the host column.
    const NickListModel &m = sharedNickList().Model();
    ASSERT_GE(rowOf(QStringLiteral("boss")), 0);
    EXPECT_EQ(m.Text(rowOf(QStringLiteral("boss"))), QStringLiteral("~ boss"));
    EXPECT_EQ(m.Host(rowOf(QStringLiteral("v"))), QStringLiteral("vi@v.host"));
    // Losing one of two ranks leaves the other.
    line(QStringLiteral(":op!o@h MODE #chat -o both"));
    EXPECT_EQ(m.Text(rowOf(QStringLiteral("both"))), QStringLiteral("+ both"));
}

TEST_F(Capabilities, WithoutMultiPrefixTheFirstPrefixCountsAsBefore)
{
    ASSERT_TRUE(joinChat(QStringLiteral("@+both Me")));
    EXPECT_TRUE(member(QStringLiteral("both"))->Opped);
    EXPECT_FALSE(member(QStringLiteral("both"))->Voiced);
}

TEST_F(Capabilities, AwayNotifyGreysTheRowAndBackRestoresIt)
{
    enable(QStringLiteral("away-notify"));
    ASSERT_TRUE(joinChat(QStringLiteral("@op plain Me")));
    line(QStringLiteral(":irc.test 366 Me #chat :End of NAMES list"));
    // The who reply gives the state at the start ("G": gone).
    line(QStringLiteral(":irc.test 352 Me #chat p p.host irc.test plain G :0 Plain"));
    const NickListModel &m = sharedNickList().Model();
    const QColor disabled = QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
    auto colorOf = [&](const QString &nick) {
        return m.data(m.index(rowOf(nick), 0), Qt::ForegroundRole).value<QColor>();
    };
    EXPECT_TRUE(member(QStringLiteral("plain"))->Away);
    EXPECT_TRUE(m.Away(rowOf(QStringLiteral("plain"))));
    EXPECT_EQ(colorOf(QStringLiteral("plain")), disabled);
    const QColor opColor = colorOf(QStringLiteral("op"));

    line(QStringLiteral(":op!o@h AWAY :lunch"));
    EXPECT_TRUE(member(QStringLiteral("op"))->Away);
    EXPECT_EQ(colorOf(QStringLiteral("op")), disabled);
    line(QStringLiteral(":op!o@h AWAY"));
    EXPECT_FALSE(member(QStringLiteral("op"))->Away);
    EXPECT_EQ(colorOf(QStringLiteral("op")), opColor);
    EXPECT_EQ(m.Text(rowOf(QStringLiteral("op"))), QStringLiteral("@ op"));
    // A state, not news: nothing in the console or the channel.
    EXPECT_TRUE(console.lines.isEmpty()) << console.lines.join(QLatin1Char('\n')).toStdString();
    // Without the capability an AWAY line is said as before.
    line(QStringLiteral(":irc.test CAP Me ACK :-away-notify"));
    line(QStringLiteral(":plain!p@p.host AWAY :gone"));
    EXPECT_FALSE(console.lines.isEmpty());
}

TEST_F(Capabilities, AccountRealNameAndHostFollowTheNotifications)
{
    enable(QStringLiteral("account-notify extended-join chghost"));
    ASSERT_TRUE(joinChat(QStringLiteral("Me")));
    line(QStringLiteral(":ann!a@old.host JOIN #chat annsacct :Ann Example"));
    clsUser *ann = member(QStringLiteral("ann"));
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->Account(), QStringLiteral("annsacct"));
    EXPECT_EQ(ann->RealName(), QStringLiteral("Ann Example"));
    EXPECT_EQ(ann->HostMask(), QStringLiteral("old.host"));
    line(QStringLiteral(":bob!b@h JOIN #chat * :Bob"));
    EXPECT_EQ(member(QStringLiteral("bob"))->Account(), QString());

    line(QStringLiteral(":ann!a@old.host ACCOUNT other"));
    EXPECT_EQ(ann->Account(), QStringLiteral("other"));
    line(QStringLiteral(":ann!a@old.host ACCOUNT *"));
    EXPECT_EQ(ann->Account(), QString());

    const int before = window->Users().Count();
    console.lines.clear();
    line(QStringLiteral(":ann!a@old.host CHGHOST newid new.host"));
    ann = member(QStringLiteral("ann"));
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->Ident(), QStringLiteral("newid"));
    EXPECT_EQ(ann->HostMask(), QStringLiteral("new.host"));
    EXPECT_EQ(sharedNickList().Model().Host(rowOf(QStringLiteral("ann"))), QStringLiteral("newid@new.host"));
    // No quit and no join.
    EXPECT_EQ(window->Users().Count(), before);
    EXPECT_FALSE(lastLine(window->ChatView()).contains(QLatin1String("ann")))
        << lastLine(window->ChatView()).toStdString();
    EXPECT_TRUE(console.lines.isEmpty());
}

TEST_F(Capabilities, InviteOfAnotherUserShowsInTheChannel)
{
    enable(QStringLiteral("invite-notify"));
    ASSERT_TRUE(joinChat(QStringLiteral("@op Me")));
    scripts->events.clear();
    line(QStringLiteral(":op!o@h INVITE friend #chat"));
    EXPECT_EQ(lastLine(window->ChatView()), QStringLiteral("* op invited friend into #chat"));
    // Not an invitation of ours: no ONINVITE.
    EXPECT_TRUE(scripts->events.filter(QStringLiteral("ONINVITE")).isEmpty());
    line(QStringLiteral(":op!o@h INVITE Me #other"));
    EXPECT_FALSE(scripts->events.filter(QStringLiteral("ONINVITE")).isEmpty());
}

// The log side is in the bouncer replay test, which has a registered
// connection to log for.
TEST_F(Capabilities, ServerTimeStampsTheView)
{
    Program &p = program();
    p.Settings.UseTimeStamp = true;
    p.Settings.TimeStampFormat = QStringLiteral("[yyyy-mm-dd hh:nn:ss]");
    ASSERT_TRUE(joinChat(QStringLiteral("@op Me")));
    enable(QStringLiteral("server-time"));
    const QDateTime said = QDateTime(QDate(2019, 3, 4), QTime(5, 6, 7), Qt::UTC).toLocalTime();
    const QString stamp = said.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    line(QStringLiteral("@time=2019-03-04T05:06:07.000Z :op!o@h PRIVMSG #chat :said long ago"));
    EXPECT_EQ(lastLine(window->ChatView()), QStringLiteral("[") + stamp + QStringLiteral("] <op> said long ago"));
    line(QStringLiteral(":op!o@h PRIVMSG #chat :said now"));
    EXPECT_FALSE(lastLine(window->ChatView()).contains(stamp));
    p.Settings.UseTimeStamp = false;
}

} // namespace
