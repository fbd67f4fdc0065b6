// Typing notices against InspIRCd with m_ircv3_ctctags and a second client
// on a raw socket: its notices show under the channel's view and go again,
// and the user's own typing reaches it only with the setting on, paced.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "CapClient.h"
#include "connection/negotiation/CapNegotiation.h"
#include "core/IniHelpers.h"
#include "core/SettingsSchema.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/TypingNotifier.h"
#include "support/InspircdFixture.h"
#include "support/RawIrcClient.h"
#include "windows/TypingLine.h"

namespace {

// Each test starts a TypingServer, whose start() runs InspIRCd, joins the raw client to #typing
// and then brings the program's own client into the same channel. Incoming notices travel from
// other through the server to room, where hint() reads them. Outgoing ones begin as keys in an
// InputArea and are read back from the lines other received. start() must succeed before the other
// methods are used, because room is null until then.
struct TypingServer {
    InspircdFixture ircd;
    RawIrcClient other;
    CapClient c;
    frmChannel *room = nullptr;

    ::testing::AssertionResult start()
    {
        // The modules have to be configured before the server starts. Without cap no client can
        // request message-tags, and without ircv3_ctctags the server has no TAGMSG to relay.
        ircd.addConfig(QStringLiteral("<module name=\"cap\">\n<module name=\"ircv3_ctctags\">"));
        if (auto started = ircd.start(); !started)
            return started;
        // The raw client joins first, so that it is present to see our own JOIN further down.
        if (auto joined = other.joins(ircd.host(), ircd.port(), "typist", "#typing"); !joined)
            return joined;
        // A server relays TAGMSG only to clients that negotiated message-tags, so other needs the
        // capability before it can witness our notices.
        other.send("CAP REQ :message-tags");
        if (!other.waitForText("ACK :message-tags"))
            return ::testing::AssertionFailure() << other.dump().constData();
        c.connect(ircd.host(), ircd.port(), QStringLiteral("veltype"));
        if (!c.registered())
            return ::testing::AssertionFailure() << c.dump().toStdString();
        // Registration succeeds without the capability too, so it is checked separately; otherwise
        // a failed negotiation would show up later as a missing hint.
        if (!c.server->Caps().IsEnabled(u"message-tags"))
            return ::testing::AssertionFailure() << c.server->Caps().Describe().join(u'\n').toStdString();
        room = c.join(QStringLiteral("#typing"));
        if (!room)
            return ::testing::AssertionFailure() << "no channel window";
        // The channel may arrive with or without the trailing-parameter colon. Seeing the JOIN
        // proves that both clients share the channel before a notice is sent.
        if (!other.waitForText("JOIN :#typing") && !other.waitForText("JOIN #typing"))
            return ::testing::AssertionFailure() << other.dump().constData();
        return ::testing::AssertionSuccess();
    }
    // A typing line that does not exist yet and one with nothing to show both give an empty
    // string.
    QString hint() const { return room->TypingIfAny() ? room->TypingIfAny()->Hint() : QString(); }
    // The TAGMSG lines the other client received from us before the marker
    // (a PRIVMSG the connection sends after them, so they had their chance).
    QList<QByteArray> noticesBeforeMarker(const QByteArray &marker)
    {
        c.server->SendRaw(QStringLiteral("PRIVMSG #typing :") + QString::fromLatin1(marker));
        EXPECT_TRUE(other.waitForText(marker)) << other.dump().constData();
        QList<QByteArray> out;
        for (const QByteArray &l : other.lines()) {
            if (l.contains(marker))
                break;
            if (l.contains("TAGMSG") && l.contains("veltype!"))
                out << l;
        }
        // Emptied so that the next call does not count these notices again.
        other.lines().clear();
        return out;
    }
};

} // namespace

TEST(TypingInspircd, AnotherClientsTypingShowsUnderTheChannelAndGoes)
{
    TypingServer t;
    ASSERT_TRUE(t.start());
    // Kept so that the later count looks only at text added by this test.
    const QString before = t.room->ChatView()->toPlainText();

    t.other.send("@+typing=active TAGMSG #typing");
    ASSERT_TRUE(waitFor([&] { return t.hint() == QLatin1String("typist is typing"); }, 8000)) << t.hint().toStdString();
    t.other.send("@+typing=done TAGMSG #typing");
    EXPECT_TRUE(waitFor([&] { return t.hint().isEmpty(); }, 8000)) << t.hint().toStdString();

    t.other.send("@+typing=paused TAGMSG #typing");
    ASSERT_TRUE(waitFor([&] { return t.hint() == QLatin1String("typist has paused typing"); }, 8000));
    // An ordinary message from the same nick must end its notice, with no "done" sent.
    t.other.send("PRIVMSG #typing :finished");
    EXPECT_TRUE(waitFor([&] { return t.hint().isEmpty(); }, 8000)) << t.hint().toStdString();

    // Nobody says "done": an active notice runs out by itself.
    t.other.send("@+typing=active TAGMSG #typing");
    ASSERT_TRUE(waitFor([&] { return !t.hint().isEmpty(); }, 8000));
    // Active notices last 6 s, so 30 s leaves room for a slow machine.
    EXPECT_TRUE(waitFor([&] { return t.hint().isEmpty(); }, 30000)) << t.hint().toStdString();

    const QString after = t.room->ChatView()->toPlainText();
    EXPECT_EQ(after.mid(before.size()).count(QStringLiteral("finished")), 1);
    EXPECT_FALSE(after.contains(QStringLiteral("TAGMSG"))) << after.toStdString();
    EXPECT_TRUE(t.c.dump().indexOf(QStringLiteral("TAGMSG")) < 0) << t.c.dump().toStdString();
}

TEST(TypingInspircd, TheOwnTypingGoesOutOnlyWithTheSettingAndPaced)
{
    TypingServer t;
    ASSERT_TRUE(t.start());
    InputArea area;
    area.resize(600, 30);
    // The InputArea stands alone, so the channel and connection are set program-wide before any
    // key is typed.
    program().ActiveWindow = t.room;
    program().CurrentServerKey = t.c.server->CollectionKey();

    // Off by default: typing and emptying tell nobody.
    QTest::keyClicks(area.txtEdit(), QStringLiteral("secret draft"));
    area.txtEdit()->clear();
    EXPECT_TRUE(t.noticesBeforeMarker("marker-one").isEmpty());

    // Written after the InputArea was built: the same box has to follow the changed setting.
    WriteINI(program().MainIniPath, Ini::Main::SendTypingNotice.Section(), Ini::Main::SendTypingNotice.Key(),
             QStringLiteral("1"));
    QElapsedTimer typed;
    typed.start();
    for (int i = 0; i < 12; ++i)
        QTest::keyClicks(area.txtEdit(), QStringLiteral("ab"));
    // Read before the box is cleared and the server answers, so that waiting does not raise the
    // number of notices allowed.
    const qint64 typingMs = typed.elapsed();
    area.txtEdit()->clear();
    const QList<QByteArray> notices = t.noticesBeforeMarker("marker-two");
    // At least one "active" and the closing "done"; this also keeps last() valid.
    ASSERT_GE(notices.size(), 2) << QByteArray(notices.join('\n')).constData();
    // Typing that took 6,500 ms, at one notice per 3,000 ms, allows 1 + 2 = 3.
    int active = 0;
    for (const QByteArray &l : notices.mid(0, notices.size() - 1)) {
        EXPECT_TRUE(l.contains("+typing=active")) << l.constData();
        ++active;
    }
    // 24 keys: one notice, and one more for every 3 s the typing took.
    EXPECT_LE(active, 1 + typingMs / TypingNotifier::ActiveEveryMs) << typingMs << " ms";
    EXPECT_TRUE(notices.last().contains("+typing=done")) << notices.last().constData();
    EXPECT_TRUE(notices.last().endsWith(" #typing") || notices.last().endsWith(":#typing")) << notices.last().constData();

    // A command line is not typing.
    QTest::keyClicks(area.txtEdit(), QStringLiteral("/whois typist"));
    area.txtEdit()->clear();
    EXPECT_TRUE(t.noticesBeforeMarker("marker-three").isEmpty());
    // Cleared so that no later test in this process finds this channel as the active window.
    program().ActiveWindow = nullptr;
}
