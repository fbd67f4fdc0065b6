// Own messages with echo-message: shown and logged when the server echoes
// them, not when they are sent; a refused one says why. Against InspIRCd with
// its echo module and a second client, and against a scripted server that
// echoes what was never sent, floods echoes, and closes with lines waiting.
#include <QDirIterator>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "CapClient.h"
#include "commands/Interpreter.h"
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/OwnEchoes.h"
#include "core/ChatLogFlush.h"
#include "core/ChatView.h"
#include "core/Services.h"
#include "mainwindow/InputArea.h"
#include "support/InspircdFixture.h"
#include "support/RawIrcClient.h"
#include "support/ScriptedPeer.h"
#include "windows/frmQuery.h"

namespace {

QStringList blocksOf(frmChannel *w)
{
    QStringList out;
    out = w->ChatView()->toPlainText().split(QLatin1Char('\n'));
    return out;
}

// Every chat log's text under the program folder's logs.
QString allLogs(const QString &folder)
{
    FlushAllChatLogs();
    QString text;
    QDirIterator it(folder + QStringLiteral("/logs"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

// The script events, and the value hooks the input line runs (OUTTEXT).
class HookCounter : public ScriptRecorder {
public:
    QString RunScriptValue(const QString &name, ScriptArgs &) override
    {
        values << name;
        return QString();
    }
    QStringList values;
};

struct EchoClient : CapClient {
    EchoClient()
    {
        scripts = hooks;
        Program &p = program();
        p.Scripts = hooks;
        p.Settings.ChannelLog = p.Settings.QueryLog = true;
        p.Settings.UseTimeStamp = false;
        interpreter = InstallCommandInterpreter();
    }
    ~EchoClient()
    {
        program().ActiveWindow = nullptr;
        program().Commands.reset();
    }
    void type(const QString &line) { ::ParseCommands(line, 1); }
    // Registered with the scripted server as "me", in its #room, which is
    // the active window; null when that failed.
    frmChannel *inRoom(const ScriptedPeer &peer)
    {
        connect(peer.host(), peer.port(), QStringLiteral("me"));
        if (!registered())
            return nullptr;
        program().CurrentServerKey = 1;
        frmChannel *room = join(QStringLiteral("#room"));
        program().ActiveWindow = room;
        return room;
    }
    std::shared_ptr<HookCounter> hooks = std::make_shared<HookCounter>();
    std::shared_ptr<Interpreter> interpreter;
};

} // namespace

TEST(EchoMessageInspircd, OwnLinesAppearWhenEchoedAndARefusalSaysWhy)
{
    InspircdFixture ircd;
    ircd.addConfig(QStringLiteral("<module name=\"cap\">\n<module name=\"ircv3_echomessage\">\n"
                                  "<module name=\"ircv3_servertime\">"));
    ASSERT_TRUE(ircd.start());
    RawIrcClient other;
    ASSERT_TRUE(other.joins(ircd.host(), ircd.port(), "other", "#room"));

    EchoClient c;
    c.connect(ircd.host(), ircd.port(), QStringLiteral("velecho"));
    ASSERT_TRUE(c.registered()) << c.dump().toStdString();
    ASSERT_TRUE(c.server->Caps().IsEnabled(u"echo-message"));
    program().CurrentServerKey = 1;
    frmChannel *room = c.join(QStringLiteral("#room"));
    ASSERT_TRUE(room);
    program().ActiveWindow = room;
    const auto count = [&](const QString &part) { return blocksOf(room).filter(part).size(); };

    // Typed text, /me and /notice: nothing is shown until the server echoes,
    // then each exactly once, in the local form.
    c.type(QStringLiteral("hello from velmora"));
    c.type(QStringLiteral("/me waves"));
    c.type(QStringLiteral("/notice #room a notice"));
    EXPECT_EQ(count(QStringLiteral("hello from velmora")), 0) << "shown before the echo";
    EXPECT_EQ(c.server->Echoes().Waiting(), 3);
    ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("--> #room - a notice")) == 1; }, 8000))
        << blocksOf(room).join(u'\n').toStdString();
    EXPECT_EQ(count(QStringLiteral("<velecho> hello from velmora")), 1);
    EXPECT_EQ(count(QStringLiteral("* velecho waves")), 1);
    EXPECT_EQ(c.server->Echoes().Waiting(), 0);
    ASSERT_TRUE(other.waitForText("PRIVMSG #room :hello from velmora"));
    // The echo is no news: no incoming-message script event, no query with
    // ourselves, no activity as if someone else spoke.
    for (const QString &e : c.scripts->events)
        EXPECT_FALSE(e.startsWith(QStringLiteral("ONTEXT")) || e.startsWith(QStringLiteral("ONACTION")) ||
                     e.startsWith(QStringLiteral("ONNOTICE")))
            << e.toStdString();
    EXPECT_FALSE(c.handler->QueryWindow(QStringLiteral("velecho")));

    // A line typed in the input box: the scripts' own-send hook runs once,
    // when it is sent, and not again for its echo.
    {
        InputArea area;
        QTest::keyClicks(area.txtEdit(), QStringLiteral("typed in the box"));
        QTest::keyClick(area.txtEdit(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("<velecho> typed in the box")) == 1; }, 8000))
            << blocksOf(room).join(u'\n').toStdString();
        EXPECT_EQ(c.hooks->values.filter(QStringLiteral("OUTTEXT")).size(), 1) << c.hooks->values.join(u' ').toStdString();
    }

    // Someone else's message still is news.
    other.send("PRIVMSG #room :hi velecho");
    ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("hi velecho")) == 1; }, 8000));
    EXPECT_EQ(c.scripts->events.filter(QStringLiteral("ONTEXT(hi velecho")).size(), 1);

    // Moderated: the server refuses, the line says so with its reason.
    other.send("MODE #room +m");
    ASSERT_FALSE(other.takeLine({"MODE #room", "+m"}).isEmpty()) << other.dump().constData();
    c.type(QStringLiteral("can anyone hear me"));
    ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("* Not delivered to #room: can anyone hear me (")) == 1; },
                        8000))
        << blocksOf(room).join(u'\n').toStdString();
    EXPECT_EQ(count(QStringLiteral("<velecho> can anyone hear me")), 0);
    c.type(QStringLiteral("/msg nobody-here are you there"));
    ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("* Not delivered to nobody-here: are you there (")) == 1; },
                        8000))
        << blocksOf(room).join(u'\n').toStdString();

    // The log holds each own line once, and the refusal.
    const QString log = allLogs(c.folder.path());
    EXPECT_EQ(log.count(QStringLiteral("<velecho> hello from velmora")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("* velecho waves")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Not delivered to #room: can anyone hear me")), 1) << log.toStdString();
}

namespace {

// A server that takes echo-message and registers the client as "me".
ScriptedPeer &registration(ScriptedPeer &peer)
{
    return peer.waitForLine(QStringLiteral("CAP LS.*"))
        .sendLine(":srv CAP * LS :echo-message server-time")
        .waitForLine(QStringLiteral("CAP REQ :.*"))
        .sendLine(":srv CAP * ACK :echo-message server-time")
        .waitForLine(QStringLiteral("CAP END"))
        .sendLine(":srv 001 me :Welcome")
        .sendLine(":srv 005 me CHANTYPES=# PREFIX=(ov)@+ STATUSMSG=@+ :are supported")
        .sendLine(":srv 376 me :End of MOTD")
        .waitForLine(QStringLiteral("JOIN #room"))
        .sendLine(":me!u@h JOIN #room")
        .sendLine(":srv 353 me = #room :me peer")
        .sendLine(":srv 366 me #room :End of NAMES");
}

} // namespace

TEST(EchoMessageHostile, EchoesNobodySentFloodsAndAClosedConnectionStayBounded)
{
    ScriptedPeer peer;
    registration(peer)
        // An echo of a line never sent, while nothing waits.
        .sendLine(":me!u@h PRIVMSG #room :never sent")
        .waitForLine(QStringLiteral("PRIVMSG #room :first"))
        .waitForLine(QStringLiteral("PRIVMSG #room :second"))
        // Out of order the server never is, but a hostile one may be: the
        // echo of a changed text belongs to the oldest line waiting.
        .sendLine("@time=2020-01-02T03:04:05.000Z :me!u@h PRIVMSG #room :FIRST (stripped)")
        // Echoes of lines never sent to nicks without a window, and a CTCP
        // request from ourselves.
        .sendLine(":me!u@h PRIVMSG nick1 :to a stranger")
        .sendLine(":me!u@h PRIVMSG nick2 :to a stranger")
        .sendLine(":me!u@h PRIVMSG nick3 :\x01VERSION\x01");
    // A flood of them, to many nicks: the bounds of anyone's messages hold.
    QByteArray flood;
    for (int i = 0; i < 300; ++i)
        flood += ":me!u@h PRIVMSG nick" + QByteArray::number(i % 7) + " :flood " + QByteArray::number(i) + "\r\n";
    peer.send(flood)
        .sendLine(":srv 404 me #nothing-waits :Cannot send to channel")
        .waitForLine(QStringLiteral("PRIVMSG peer :still waiting"))
        .close();
    ASSERT_TRUE(peer.listen());

    EchoClient c;
    frmChannel *room = c.inRoom(peer);
    ASSERT_TRUE(room) << c.dump().toStdString();
    const auto count = [&](const QString &part) { return blocksOf(room).filter(part).size(); };
    const qsizetype windowsBefore = program().OpenWindows->Count();
    ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("<me> never sent")) == 1; }, 8000))
        << blocksOf(room).join(u'\n').toStdString();

    c.type(QStringLiteral("first"));
    c.type(QStringLiteral("second"));
    // The server's own answer for a target nothing waits for takes its usual road.
    ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("Can not send to channel #nothing-waits")) == 1; }, 10000))
        << blocksOf(room).join(u'\n').toStdString();
    // The changed echo took the oldest line's place; "second" still waits.
    EXPECT_EQ(count(QStringLiteral("<me> FIRST (stripped)")), 1) << blocksOf(room).join(u'\n').toStdString();
    EXPECT_EQ(c.server->Echoes().Waiting(), 1);
    // No window opened for any of them, no CTCP answer to ourselves, and no
    // refusal made up for a target nothing waits for.
    EXPECT_EQ(program().OpenWindows->Count(), windowsBefore);
    EXPECT_FALSE(c.said(QStringLiteral("-> *nick1* to a stranger")).isEmpty()) << c.dump().toStdString();
    for (const QByteArray &line : peer.receivedLines())
        EXPECT_FALSE(line.startsWith("NOTICE")) << line.constData();
    EXPECT_TRUE(c.said(QStringLiteral("Not delivered")).isEmpty());
    EXPECT_TRUE(c.scripts->events.filter(QStringLiteral("ONQUERY")).isEmpty());
    EXPECT_TRUE(c.scripts->events.filter(QStringLiteral("ONTEXT")).isEmpty());

    // The connection closes with lines waiting: each is shown as not
    // confirmed, in the window it was sent from.
    c.type(QStringLiteral("/msg peer still waiting"));
    ASSERT_TRUE(peer.waitFinished(10000)) << peer.failure().toStdString();
    ASSERT_TRUE(waitFor([&] { return c.server->ConnectedState() == 0; }, 10000));
    EXPECT_EQ(count(QStringLiteral("* Not confirmed as delivered to #room: second (the connection closed)")), 1)
        << blocksOf(room).join(u'\n').toStdString();
    EXPECT_EQ(count(QStringLiteral("* Not confirmed as delivered to peer: still waiting")), 1);
    EXPECT_EQ(c.server->Echoes().Waiting(), 0);
    // And logged where they are shown, as every own line is.
    const QString log = allLogs(c.folder.path());
    EXPECT_TRUE(log.contains(QStringLiteral("* Not confirmed as delivered to #room: second (the connection closed)")))
        << log.right(600).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("* Not confirmed as delivered to peer: still waiting (the connection closed)")));
}

TEST(EchoMessageHostile, WaitingLinesAreBoundedAndNoneIsLostSilently)
{
    ScriptedPeer peer;
    registration(peer).waitForLine(QStringLiteral("PRIVMSG #room :line 69")).pause(60000);
    ASSERT_TRUE(peer.listen());

    EchoClient c;
    frmChannel *room = c.inRoom(peer);
    ASSERT_TRUE(room) << c.dump().toStdString();
    // The server never echoes: past the bound the oldest is given up on,
    // and says so.
    for (int i = 0; i < 70; ++i)
        c.type(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(c.server->Echoes().Waiting(), OwnEchoes::MaxPerTarget);
    const QStringList given = blocksOf(room).filter(QStringLiteral("(the server sent no echo)"));
    ASSERT_EQ(given.size(), 70 - OwnEchoes::MaxPerTarget);
    EXPECT_TRUE(given.first().contains(QStringLiteral("#room: line 0 ")));
    // Past the bound of all targets, the oldest of any target goes first:
    // the rest of #room's lines.
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < OwnEchoes::MaxPerTarget; ++i)
            c.type(QStringLiteral("/msg nick%1 note %2").arg(t).arg(i));
    EXPECT_EQ(c.server->Echoes().Waiting(), OwnEchoes::MaxTotal);
    const QStringList allGiven = blocksOf(room).filter(QStringLiteral("(the server sent no echo)"));
    EXPECT_EQ(allGiven.filter(QStringLiteral(" to #room: ")).size(), 70);
    EXPECT_TRUE(allGiven.filter(QStringLiteral(" to nick")).isEmpty());
    ASSERT_TRUE(waitFor([&] { return peer.receivedLines().contains("PRIVMSG nick7 :note 63"); }, 10000))
        << peer.failure().toStdString();
}
