// What the input boxes tell others of the user's typing: the notices, their
// pace on a clock of the test's own, and when nothing may go out.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "mainwindow/TypingNotifier.h"

namespace {

// Wires a notifier to a clock, a target and a sender that the test controls, so pace and
// destination are exact and no event loop has to run. The two boxes are declared before the
// notifier because it takes their addresses; they also outlive it on destruction.
struct Notifier : ::testing::Test {
    clsServer server;
    clsServer other;
    QLineEdit edit;
    QPlainTextEdit input;
    TypingNotifier notifier{&edit, &input};
    TypingNotifier::Target target{&server, QStringLiteral("#chat")};
    qint64 now = 50000;
    QStringList sent;

    void SetUp() override
    {
        server.setCollectionKey(1);
        other.setCollectionKey(2);
        notifier.setClock([this] { return now; });
        notifier.setTargetFinder([this] { return target; });
        // The key in front shows which server object was handed over, so a notice sent to the
        // wrong one fails the comparison.
        notifier.setSender([this](clsServer &s, const QString &line) {
            sent << QString::number(s.CollectionKey()) + QLatin1Char(':') + line;
        });
    }
    // The clock moves before the text does: setText signals the change at once, and the notifier
    // reads the time during that call.
    void typeAt(qint64 at, const QString &text)
    {
        now = at;
        edit.setText(text);
    }
    // line("done", "bob", 2) gives "2:@+typing=done TAGMSG bob", the form the sender above
    // records.
    static QString line(const char *state, const char *to = "#chat", int key = 1)
    {
        return QStringLiteral("%1:@+typing=%2 TAGMSG %3").arg(key).arg(QLatin1String(state), QLatin1String(to));
    }
};

} // namespace

TEST_F(Notifier, ActiveGoesOutAtMostEveryThreeSecondsWhileTheTextGrows)
{
    typeAt(50000, QStringLiteral("h"));
    typeAt(51000, QStringLiteral("he"));
    typeAt(52999, QStringLiteral("hel"));
    EXPECT_EQ(sent, QStringList{line("active")});
    // 52999 is 2999 ms after the first notice and stays silent; 53000 is exactly 3000 ms and
    // sends. 54000 then counts from 53000, not from 50000.
    typeAt(53000, QStringLiteral("hell"));
    typeAt(54000, QStringLiteral("hello"));
    EXPECT_EQ(sent, (QStringList{line("active"), line("active")}));
}

TEST_F(Notifier, PausedFollowsFiveQuietSecondsAndTypingAgainIsActiveAtOnce)
{
    typeAt(50000, QStringLiteral("draft"));
    now = 54999;
    notifier.CheckIdle();
    EXPECT_EQ(sent, QStringList{line("active")}) << "the timer came a little early";
    now = 55000;
    // Exactly 5000 ms after the last change the pause goes out; the second call shows it is not
    // repeated.
    notifier.CheckIdle();
    notifier.CheckIdle();
    EXPECT_EQ(sent, (QStringList{line("active"), line("paused")}));
    typeAt(55500, QStringLiteral("draft2"));
    EXPECT_EQ(sent.last(), line("active"));
}

TEST_F(Notifier, EmptyingTheBoxSaysDoneButASentLineSaysItItself)
{
    typeAt(50000, QStringLiteral("abc"));
    typeAt(50100, QString());
    EXPECT_EQ(sent, (QStringList{line("active"), line("done")}));
    typeAt(50200, QString());
    EXPECT_EQ(sent.size(), 2) << "nothing more to end";

    sent.clear();
    typeAt(60000, QStringLiteral("a message"));
    // LineSent comes before the box is emptied; in the other order the emptying would send "done",
    // as above.
    notifier.LineSent();
    typeAt(60001, QString());
    EXPECT_EQ(sent, QStringList{line("active")});
    now = 70000;
    notifier.CheckIdle();
    EXPECT_EQ(sent, QStringList{line("active")}) << "no pause after a send";
    // The clock is set back to 500 ms after the first "active", so the three-second pace alone
    // would hold this one back. LineSent has to have cleared it.
    typeAt(60500, QStringLiteral("next"));
    EXPECT_EQ(sent, (QStringList{line("active"), line("active")})) << "a new message starts anew";
}

TEST_F(Notifier, CommandsAreNeverAnnouncedAndTurningTextIntoOneEndsTheNotice)
{
    typeAt(50000, QStringLiteral("/join #x"));
    typeAt(50100, QStringLiteral("/"));
    EXPECT_TRUE(sent.isEmpty()) << sent.join(u'\n').toStdString();
    typeAt(60000, QStringLiteral("msg"));
    typeAt(60100, QStringLiteral("/msg"));
    EXPECT_EQ(sent, (QStringList{line("active"), line("done")}));
}

TEST_F(Notifier, NothingGoesWhereNothingMayBeToldAndAMoveEndsTheOldNotice)
{
    target = {};
    typeAt(50000, QStringLiteral("console text"));
    EXPECT_TRUE(sent.isEmpty());

    target = {&server, QStringLiteral("#chat")};
    typeAt(51000, QStringLiteral("text"));
    target = {&other, QStringLiteral("bob")};
    // The change of target is noticed with the next text change. "done" goes to the remembered
    // server and name, and the new target gets its "active" although only 500 ms have passed.
    typeAt(51500, QStringLiteral("text2"));
    EXPECT_EQ(sent, (QStringList{line("active"), line("done"), line("active", "bob", 2)}));

    // The setting switched off (or the capability gone) while typing.
    target = {};
    typeAt(52000, QStringLiteral("text3"));
    EXPECT_EQ(sent.last(), line("done", "bob", 2));
    EXPECT_EQ(sent.size(), 4);
}

TEST_F(Notifier, TheMultiLineBoxIsWatchedByTheLineAtTheCaret)
{
    // Without a target the older text can be filled in unannounced.
    target = {};
    input.setPlainText(QStringLiteral("sent before\n"));
    QTextCursor c = input.textCursor();
    c.movePosition(QTextCursor::End);
    input.setTextCursor(c);
    target = {&server, QStringLiteral("#chat")};
    input.insertPlainText(QStringLiteral("n"));
    EXPECT_EQ(sent, QStringList{line("active")});
    // The caret's line is empty again while the box still holds "sent before", so "done" depends
    // on that line alone.
    input.textCursor().deletePreviousChar();
    EXPECT_EQ(sent, (QStringList{line("active"), line("done")}));
}
