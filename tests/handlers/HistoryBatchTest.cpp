// A history batch through the real parser, handler and channel window: the
// played-back lines are shown as they were said (the highlight colours
// included), above a separator, and reach no script, sound, flash or away
// reply, and colour no window in the window bar; what follows the batch is
// the present again.
#include "ChannelEventFixture.h"

#include "connection/server/BatchCollector.h"
#include "core/ChatServices.h"
#include "support/WaitFor.h"

namespace {
struct HistoryBatches : ChannelEventFixture {
    QStringList alerts;
    void SetUp() override
    {
        ChannelEventFixture::SetUp();
        line(QStringLiteral(":irc.test CAP Me ACK :batch server-time"));
        ASSERT_TRUE(joinChat(QStringLiteral("@op plain Me")));
        line(QStringLiteral(":irc.test 366 Me #chat :End"));
        Program &p = program();
        TextHighlight cat;
        cat.Text = QStringLiteral("cat");
        cat.Color = 13;
        cat.WavFile = QStringLiteral("cat.wav");
        cat.Flash = true;
        p.Highlights = {cat};
        p.Settings.EnableHighlite = true;
        ChatServices &chat = chatServices();
        chat.PlaySound = [this](const QString &f) { alerts << QStringLiteral("play ") + f; };
        chat.FlashMainWindow = [this] { alerts << QStringLiteral("flash"); };
        scripts->events.clear();
    }
    QStringList viewLines() const
    {
        QStringList out;
        out = window->ChatView()->toPlainText().split(QLatin1Char('\n'));
        return out;
    }
};
} // namespace

TEST_F(HistoryBatches, PlayedBackLinesAreThePastAboveASeparator)
{
    // Looking at another window: a line said now would colour this one.
    program().ActiveWindow = nullptr;
    ASSERT_EQ(window->EventTrigger(), Activity::None);
    line(QStringLiteral(":irc.test BATCH +h1 chathistory #chat"));
    line(QStringLiteral("@batch=h1;time=2026-12-14T09:15:00.000Z :plain!p@h PRIVMSG #chat :my cat was here"));
    line(QStringLiteral("@batch=h1;time=2026-12-14T09:16:00.000Z :op!o@h PRIVMSG #chat :hello Me"));
    EXPECT_TRUE(viewLines().filter(QStringLiteral("my cat")).isEmpty()) << "held to the batch's end";
    line(QStringLiteral(":irc.test BATCH -h1"));

    const QStringList shown = viewLines();
    ASSERT_GE(shown.size(), 3);
    EXPECT_TRUE(shown[shown.size() - 3].contains(QLatin1String("<plain> my cat was here"))) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown[shown.size() - 2].contains(QLatin1String("<op> hello Me")));
    EXPECT_EQ(shown.last(), QStringLiteral("-------- 2 lines played back --------"));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u' ').toStdString();
    EXPECT_TRUE(scripts->events.isEmpty()) << scripts->events.join(u' ').toStdString();
    EXPECT_EQ(window->EventTrigger(), Activity::None) << "the window bar marks no activity for the past";

    // The present: the same line sounds, reaches the scripts and marks the
    // window again.
    line(QStringLiteral(":plain!p@h PRIVMSG #chat :my cat is back"));
    EXPECT_EQ(alerts, (QStringList{"play cat.wav", "flash"}));
    EXPECT_FALSE(scripts->events.isEmpty());
    EXPECT_EQ(window->EventTrigger(), Activity::Message);
}

TEST_F(HistoryBatches, AHistoryNeverClosedIsLetGoWithoutASeparatorAndStaysThePast)
{
    server().Batches().setDeadline(50);
    line(QStringLiteral(":irc.test BATCH +h2 znc.in/playback #chat"));
    line(QStringLiteral("@batch=h2 :plain!p@h PRIVMSG #chat :a cat line"));
    ASSERT_TRUE(waitFor([&] { return !viewLines().filter(QStringLiteral("a cat line")).isEmpty(); }, 10000));
    EXPECT_TRUE(viewLines().filter(QStringLiteral("played back")).isEmpty());
    // Let go, its lines (and those that come after) are handled one by one,
    // and are still the past: no alert, no script.
    line(QStringLiteral("@batch=h2 :plain!p@h PRIVMSG #chat :a later cat line"));
    EXPECT_EQ(viewLines().filter(QStringLiteral("a later cat line")).size(), 1);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u' ').toStdString();
    EXPECT_TRUE(scripts->events.isEmpty()) << scripts->events.join(u' ').toStdString();
    // Once it ends, the present is live again.
    line(QStringLiteral(":irc.test BATCH -h2"));
    line(QStringLiteral(":plain!p@h PRIVMSG #chat :my cat is back"));
    EXPECT_EQ(alerts, (QStringList{"play cat.wav", "flash"}));
}
