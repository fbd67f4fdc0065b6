// Automatic replies sent in the user's name share one budget per connection:
// a crowd of peers cannot make the client flood its server.
#include <QElapsedTimer>

#include "core/IniHelpers.h"
#include "handlers/ServerReplyRules.h"
#include "SrvHandlerFixture.h"

using namespace srvtest;

namespace {

class AutoReplyBudget : public SrvHandlerTest {
protected:
    void SetUp() override
    {
        SrvHandlerTest::SetUp();
        program().Settings.CTCPNoticeCurrent = false;
        program().Settings.QueryForeGround = false;
        connectToPeer();
        SetActiveWindow(&console);
    }
    void privmsg(const QString &nick, const QString &text)
    {
        QString n = nick, h = nick + QStringLiteral("@host"), m = text;
        handler->UserPrivMessage(n, h, m);
    }
    void setAway() { server().setServerSetting(15, QStringLiteral("True")); }
    // The most replies a budget allows in ms milliseconds.
    static qint64 allowed(qint64 ms) { return CtcpReplyLimit::Burst + ms / CtcpReplyLimit::RefillMs + 1; }
};

TEST_F(AutoReplyBudget, FiveHundredNicksGetAFewAwayReplies)
{
    setAway();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 500; ++i)
        privmsg(QStringLiteral("n%1").arg(i), QStringLiteral("are you there?"));
    const qint64 ms = t.elapsed();
    const QStringList replies = commands->take();
    EXPECT_GE(replies.size(), CtcpReplyLimit::Burst);
    EXPECT_LE(replies.size(), allowed(ms)) << "in " << ms << " ms";
    for (const QString &r : replies)
        EXPECT_TRUE(r.startsWith(QStringLiteral("2:/msg n"))) << r.toStdString();
    // Said once per silence in the console, not once per nick: once when the
    // loop ran within one refill, once more after each reply a refill let out
    // on a slow machine.
    const qsizetype said = console.take().filter(QStringLiteral("too fast")).size();
    EXPECT_GE(said, 1);
    EXPECT_LE(said, replies.size() - CtcpReplyLimit::Burst + 1) << "in " << ms << " ms";
    // Every nick still got its window and its line.
    EXPECT_EQ(program().OpenWindows->Count(), 501);
}

TEST_F(AutoReplyBudget, CtcpAwayAndIdentifyDrawFromOneBudget)
{
    entry->setNickServ_Pass(QStringLiteral("pw"));
    setAway();
    QElapsedTimer t;
    t.start();
    // CTCP requests take the burst ...
    QString ann = QStringLiteral("Ann");
    for (int i = 0; i < CtcpReplyLimit::Burst; ++i)
        handler->CTCPVersion(ann);
    // ... so the away reply and the IDENTIFY answer wait for the budget.
    privmsg(QStringLiteral("bob"), QStringLiteral("hi"));
    QString ns = QStringLiteral("NickServ"), h = QStringLiteral("svc@services"),
            m = QStringLiteral("This nickname is registered, please IDENTIFY");
    handler->UserNotice(ns, h, m);
    const qint64 ms = t.elapsed();
    const int ctcp = int(sent().size());
    const int commandsSent = int(commands->take().size());
    EXPECT_EQ(ctcp, CtcpReplyLimit::Burst);
    EXPECT_LE(ctcp + commandsSent, allowed(ms)) << "in " << ms << " ms";
    if (ms < CtcpReplyLimit::RefillMs) {
        EXPECT_EQ(commandsSent, 0);
    }
}

} // namespace
