// Message tags on a real connection: a WHOIS asked from a query window comes
// back there when the server labels its replies (InspIRCd with
// labeled-response, and a scripted hostile server that labels wrongly, never
// closes a batch and floods tags), the account a logged-in user's lines are
// tagged with reaches its member record and the user information window
// (InspIRCd with atheme), and client-only tags go out only when negotiated.
#include <QTextDocument>
#include <gtest/gtest.h>

#include "CapClient.h"
#include "auxwindows/AuxWindowSet.h"
#include "commands/Interpreter.h"
#include "connection/server/BatchCollector.h"
#include "connection/negotiation/CapNegotiation.h"
#include "core/ChatView.h"
#include "core/SlicedWork.h"
#include "support/InspircdFixture.h"
#include "support/LinePeer.h"
#include "support/RawIrcClient.h"
#include "support/ServicesFixture.h"
#include "windows/frmQuery.h"

namespace {

// The real interpreter over the real windows, for typed commands.
struct TypedCommands {
    TypedCommands() { InstallCommandInterpreter(); }
    ~TypedCommands() { program().Commands.reset(); }
    void type(const QString &line) const { ::ParseCommands(line, 1); }
};

QString viewText(frmQuery *query)
{
    return query && query->ChatView() ? query->ChatView()->toPlainText() : QString();
}

// A scripted server on one LinePeer connection.
class TagPeer {
public:
    LinePeer peer;
    QByteArray &received() { return peer.buffer(0); }
    void send(const QByteArray &lines) { peer.socket(0)->write(lines); }
    bool waitLine(const QByteArray &start, int ms = 10000)
    {
        return waitFor([&] { return peer.count() > 0 && !lineStarting(start).isEmpty(); }, ms);
    }
    // The last received line that starts with start (without CR LF).
    QByteArray lineStarting(const QByteArray &start)
    {
        QByteArray found;
        for (const QByteArray &l : received().split('\n'))
            if (l.startsWith(start))
                found = l.trimmed();
        return found;
    }
    // Offers the capabilities, acknowledges what the client asks of them and
    // registers it.
    bool registers(CapClient &c, const QByteArray &offered)
    {
        if (!waitLine("USER "))
            return false;
        send(":srv CAP * LS :" + offered + "\r\n");
        if (!waitLine("CAP REQ "))
            return false;
        QByteArray asked = lineStarting("CAP REQ ").mid(8);
        if (asked.startsWith(':'))
            asked.remove(0, 1);
        send(":srv CAP * ACK :" + asked + "\r\n");
        if (!waitLine("CAP END"))
            return false;
        send(":srv 001 vellab :Welcome\r\n:srv 376 vellab :End of MOTD\r\n");
        return c.registered();
    }
};

} // namespace

TEST(LabelsHostile, RepliesReachTheWindowThatAskedAndBoundsHold)
{
    TagPeer srv;
    CapClient c;
    TypedCommands commands;
    c.server->Batches().setDeadline(300);
    c.connect(QStringLiteral("127.0.0.1"), srv.peer.port(), QStringLiteral("vellab"));
    // No message-tags: the label is a server tag, client tags must not go.
    ASSERT_TRUE(srv.registers(c, "batch labeled-response account-tag")) << c.dump().toStdString();
    ASSERT_TRUE(c.server->Caps().IsEnabled(u"labeled-response"));
    ASSERT_FALSE(c.server->Caps().IsEnabled(u"message-tags"));

    c.server->SendRaw(QStringLiteral("@+typing=active;+draft/reply=x TAGMSG bob"));
    c.server->SendRaw(QStringLiteral("@+typing=active PRIVMSG bob :plain"));
    ASSERT_TRUE(srv.waitLine("PRIVMSG bob :plain"));
    EXPECT_EQ(srv.lineStarting("TAGMSG"), QByteArray("TAGMSG bob"));
    EXPECT_FALSE(srv.received().contains("+typing")) << srv.received().constData();

    // /whois typed in a query window; the user moves to the console before
    // the reply comes.
    commands.type(QStringLiteral("/query bob"));
    frmQuery *query = c.handler->QueryWindow(QStringLiteral("bob"));
    ASSERT_TRUE(query);
    program().ActiveWindow = query;
    commands.type(QStringLiteral("/whois bob"));
    ASSERT_TRUE(srv.waitLine("@label="));
    const QByteArray asked = srv.lineStarting("@label=");
    ASSERT_TRUE(asked.endsWith(" WHOIS bob")) << asked.constData();
    const QByteArray label = asked.mid(7, asked.indexOf(' ') - 7);
    program().ActiveWindow = &c.console;

    srv.send("@label=" + label + " :srv BATCH +w1 labeled-response\r\n"
             "@batch=w1 :srv 311 vellab bob b host.example * :Bob Real\r\n"
             "@batch=w1 :srv 318 vellab bob :End of /WHOIS list.\r\n"
             ":srv BATCH -w1\r\n");
    ASSERT_TRUE(waitFor([&] { return viewText(query).contains(QStringLiteral("End of /WHOIS")); }, 10000))
        << c.dump().toStdString();
    EXPECT_TRUE(viewText(query).contains(QStringLiteral("* bob is b@host.example (Bob Real)")));
    EXPECT_TRUE(c.said(QStringLiteral("Bob Real")).isEmpty()) << c.dump().toStdString();

    // A single labelled line, an error this time, goes there too.
    commands.type(QStringLiteral("/whois bob"));
    ASSERT_TRUE(waitFor([&] { return srv.received().count("WHOIS bob") == 2; }, 10000));
    QByteArray second = srv.lineStarting("@label=");
    second = second.mid(7, second.indexOf(' ') - 7);
    ASSERT_NE(second, label);
    srv.send("@label=" + second + " :srv 401 vellab bob :No such nick\r\n");
    ASSERT_TRUE(waitFor([&] { return viewText(query).contains(QStringLiteral("No such nick")); }, 10000))
        << c.dump().toStdString();

    // Hostile: a used label again, a forged one, an ACK for a label never
    // sent, a labelled batch never closed, tag floods and huge escaped tags.
    // Unlabelled or wrongly labelled replies go where replies always went
    // (the active window, the console here).
    program().ActiveWindow = query;
    commands.type(QStringLiteral("/whois eve"));
    ASSERT_TRUE(waitFor([&] { return srv.lineStarting("@label=").endsWith(" WHOIS eve"); }, 10000));
    QByteArray third = srv.lineStarting("@label=");
    third = third.mid(7, third.indexOf(' ') - 7);
    program().ActiveWindow = &c.console;
    QByteArray hostile = "@label=" + second + " :srv 311 vellab eve e h * :Replayed Label\r\n"
                         "@label=forged :srv 311 vellab eve e h * :Forged Label\r\n"
                         "@label=nosuch :srv ACK\r\n"
                         "@label=" + third + " :srv BATCH +open labeled-response\r\n"
                         "@batch=open :srv 311 vellab eve e h * :Never Closed\r\n";
    for (int i = 0; i < 3000; ++i) {
        QByteArray tags = "@";
        for (int t = 0; t < 40; ++t)
            tags += "+x" + QByteArray::number(t) + "=\\s\\:\\\\\\;label=v" + QByteArray::number(t) + ";";
        hostile += tags + "msgid=" + QByteArray::number(i) + ";account=acc\\s" + QByteArray::number(i) +
                   " :srv NOTICE vellab :flood\r\n";
    }
    hostile += "@label=" + QByteArray(9000, 'x') + " :srv 311 vellab eve e h * :Huge Label\r\n";
    hostile += "PING :afterflood\r\n";
    srv.send(hostile);
    ASSERT_TRUE(srv.waitLine("PONG :afterflood", 60000));
    // The PING is answered when it is read, ahead of the lines before it.
    ASSERT_TRUE(waitFor([&] { return c.server->ReceiveWork().IsIdle(); }, 60000));
    EXPECT_FALSE(c.said(QStringLiteral("Replayed Label")).isEmpty()) << c.dump().toStdString();
    EXPECT_FALSE(c.said(QStringLiteral("Forged Label")).isEmpty());
    EXPECT_FALSE(c.said(QStringLiteral("Huge Label")).isEmpty());
    EXPECT_FALSE(viewText(query).contains(QStringLiteral("Label")));
    // The unclosed batch held its line within its bounds and let it go at its
    // deadline, to the window its label was given for.
    EXPECT_TRUE(waitFor([&] { return viewText(query).contains(QStringLiteral("Never Closed")); }, 10000));
    EXPECT_EQ(c.server->Batches().HeldCount(), 0);
    EXPECT_EQ(c.server->Labels().PendingCount(), 0);

    // Accounts from tags: each change reaches the member record, an escaped
    // value is unescaped, a server's line names no one, and a line without
    // the tag leaves the record as it was.
    srv.send(":vellab!u@h JOIN #room\r\n:srv 353 vellab = #room :vellab bob\r\n:srv 366 vellab #room :End\r\n");
    ASSERT_TRUE(waitFor([&] { return c.handler->ChannelWindow(QStringLiteral("#room")); }, 10000));
    frmChannel *room = c.handler->ChannelWindow(QStringLiteral("#room"));
    const auto bobAccount = [&] {
        const clsUser *u = room->Users().Find(QStringLiteral("bob"));
        return u ? u->Account() : QStringLiteral("<no member>");
    };
    ASSERT_TRUE(waitFor([&] { return bobAccount().isEmpty(); }, 10000));
    struct AccountCase {
        QByteArray line;
        QString account;
    };
    const AccountCase accountCases[] = {
        {"@account=one :bob!b@h PRIVMSG #room :a", "one"},
        {"@account=one :bob!b@h PRIVMSG #room :b", "one"},
        {"@account=t\\sw\\:o :bob!b@h PRIVMSG #room :c", "t w;o"},
        {":bob!b@h PRIVMSG #room :untagged", "t w;o"},
        {"@account=bob :srv NOTICE #room :from a server", "t w;o"},
        {"@account= :bob!b@h PRIVMSG #room :empty", "t w;o"},
        {"@account=" + QByteArray(600, 'a') + " :bob!b@h PRIVMSG #room :long", QString(400, u'a')},
    };
    for (const AccountCase &ac : accountCases) {
        srv.send(ac.line + "\r\nPING :" + QByteArray::number(qHash(ac.line)) + "\r\n");
        ASSERT_TRUE(srv.waitLine("PONG :" + QByteArray::number(qHash(ac.line))));
        EXPECT_EQ(bobAccount(), ac.account) << ac.line.constData();
    }

    // A record made by a JOIN hears the account at the user's next line,
    // though the user's records elsewhere heard it before.
    srv.send(":vellab!u@h JOIN #other\r\n:srv 353 vellab = #other :vellab\r\n:srv 366 vellab #other :End\r\n");
    ASSERT_TRUE(waitFor([&] { return c.handler->ChannelWindow(QStringLiteral("#other")); }, 10000));
    frmChannel *other = c.handler->ChannelWindow(QStringLiteral("#other"));
    srv.send("@account=one :bob!b@h PRIVMSG #room :again\r\n@account=one :bob!b@h JOIN #other\r\n"
             "@account=one :bob!b@h PRIVMSG #other :hi\r\nPING :joined\r\n");
    ASSERT_TRUE(srv.waitLine("PONG :joined"));
    EXPECT_EQ(bobAccount(), QStringLiteral("one"));
    const clsUser *joined = other->Users().Find(QStringLiteral("bob"));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->Account(), QStringLiteral("one"));

    // Labels waiting when the connection closes are forgotten.
    commands.type(QStringLiteral("/whois carol"));
    ASSERT_TRUE(waitFor([&] { return c.server->Labels().PendingCount() == 1; }, 10000));
    srv.peer.socket(0)->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return c.server->ConnectedState() == 0; }, 10000));
    EXPECT_EQ(c.server->Labels().PendingCount(), 0);
}

TEST(LabelsInspircd, WhoisFromAQueryLandsThereAndAccountsFollowTags)
{
    ServicesNetwork net;
    net.ircd.addConfig(QStringLiteral("<module name=\"ircv3_batch\">\n<module name=\"ircv3_labeledresponse\">\n"
                                      "<module name=\"ircv3_msgid\">\n<module name=\"ircv3_accounttag\">\n"
                                      "<module name=\"ircv3_ctctags\">"));
    ASSERT_TRUE(net.start());
    ASSERT_TRUE(net.registerAccount("tagged", "taggedpw"));

    // The other user logs in and joins before this client does: neither
    // extended-join nor account-notify tells this client its account.
    RawIrcClient other;
    ASSERT_TRUE(other.registers(net.ircd.host(), net.ircd.port(), "tagged"));
    other.send("PRIVMSG NickServ :IDENTIFY taggedpw");
    ASSERT_TRUE(other.waitForText("You are now logged in")) << other.dump().constData();
    other.send("JOIN #tags");
    ASSERT_TRUE(other.waitForText(" 366 "));

    CapClient c;
    TypedCommands commands;
    c.connect(net.ircd.host(), net.ircd.port(), QStringLiteral("veltags"));
    ASSERT_TRUE(c.registered()) << c.dump().toStdString();
    for (const char16_t *cap : {u"message-tags", u"account-tag", u"labeled-response", u"batch"})
        ASSERT_TRUE(c.server->Caps().IsEnabled(QStringView(cap)))
            << QString::fromUtf16(cap).toStdString() << c.server->Caps().Describe().join(u'\n').toStdString();
    frmChannel *room = c.join(QStringLiteral("#tags"));
    ASSERT_TRUE(room);
    const clsUser *member = room->Users().Find(QStringLiteral("tagged"));
    ASSERT_TRUE(member);
    EXPECT_TRUE(member->Account().isEmpty());

    // The user information window is open (its own WHOIS done) when the
    // user speaks; the line's tag tells the account.
    // The other user never answers VERSION: the window stops waiting soon.
    const int versionWait = std::exchange(frmUserInfo::VersionWaitMs, 100);
    frmUserInfo *info = AuxWindowSet::Of().ShowUserInfo(c.server, QStringLiteral("tagged"), QString());
    ASSERT_TRUE(info);
    const bool ended = waitFor([&] { return !c.server->ForUserInfo(); }, 20000);
    frmUserInfo::VersionWaitMs = versionWait;
    ASSERT_TRUE(ended);
    // Its labelled WHOIS filled it.
    EXPECT_EQ(info->FieldText("txtHostMask"), QStringLiteral("127.0.0.1"));
    info->SetField(ParserWindows::UserInfoField::LoggedInAs, QStringLiteral("Not Logged In"));
    other.send("PRIVMSG #tags :hello with my account");
    ASSERT_TRUE(waitFor([&] {
        const clsUser *u = room->Users().Find(QStringLiteral("tagged"));
        return u && u->Account() == QLatin1String("tagged");
    }, 10000)) << c.dump().toStdString();
    EXPECT_EQ(info->FieldText("txtLoggedInAs"), QStringLiteral("tagged"));

    // /whois typed in a query: the labelled replies land in the query even
    // though the console is active by the time they come.
    commands.type(QStringLiteral("/query tagged"));
    frmQuery *query = c.handler->QueryWindow(QStringLiteral("tagged"));
    ASSERT_TRUE(query);
    program().ActiveWindow = query;
    commands.type(QStringLiteral("/whois tagged"));
    program().ActiveWindow = &c.console;
    ASSERT_TRUE(waitFor([&] { return viewText(query).contains(QStringLiteral("End of /WHOIS")); }, 10000))
        << c.dump().toStdString() << "\nquery:\n" << viewText(query).toStdString();
    EXPECT_TRUE(viewText(query).contains(QStringLiteral("* tagged is ")));
    EXPECT_TRUE(c.said(QStringLiteral("End of /WHOIS")).isEmpty()) << c.dump().toStdString();
    EXPECT_EQ(c.server->Labels().PendingCount(), 0);
}
