// Labels on the program's own commands and the tags every received line is
// read for: what a hostile server may do with them stays bounded, and a
// reply reaches the route of its label only while that line is handled.
#include "ParseFixture.h"

#include "connection/server/BatchCollector.h"
#include "connection/negotiation/CapNegotiation.h"
#include "connection/protocol/LabelledReplies.h"
#include "connection/protocol/MessageTags.h"
#include "connection/protocol/SendFilter.h"
#include "support/WaitFor.h"

namespace {

QString viewText(QByteArrayView v)
{
    return v.isNull() ? QStringLiteral("<none>") : QString::fromUtf8(v);
}

TEST(LineTags, FoundInTheOnePass)
{
    struct Case {
        QByteArray line;
        const char *msgid;
        const char *account;
        const char *label;
    };
    const Case cases[] = {
        {"@msgid=abc;account=alice;label=v1 :n!u@h PRIVMSG #c :x", "abc", "alice", "v1"},
        {"@time=2020-01-01T00:00:00Z :s 001 me :x", "<none>", "<none>", "<none>"},
        // Escaped values stay escaped here; a name alone is an empty value.
        {"@account=a\\sb;label :s X", "<none>", "a\\sb", ""},
        // Longer or shorter names are other tags; vendor and client tags too.
        {"@labels=x;labe=y;msgidx=1;+label=2;example.com/account=3 :s X", "<none>", "<none>", "<none>"},
        // The last of a name counts.
        {"@label=one;label=two :s X", "<none>", "<none>", "two"},
        {"@account=;msgid= :s X", "", "", "<none>"},
    };
    for (const Case &c : cases) {
        MessageTags tags;
        ReadMessageTags(c.line.constData(), c.line.size(), tags);
        EXPECT_EQ(viewText(tags.msgid), QString::fromUtf8(c.msgid)) << c.line.constData();
        EXPECT_EQ(viewText(tags.account), QString::fromUtf8(c.account)) << c.line.constData();
        EXPECT_EQ(viewText(tags.label), QString::fromUtf8(c.label)) << c.line.constData();
    }
    // A section over the limit has none of them.
    QByteArray huge = "@label=v1;msgid=m;pad=" + QByteArray(9000, 'x') + " :s X";
    MessageTags tags;
    ReadMessageTags(huge.constData(), huge.size(), tags);
    EXPECT_TRUE(tags.label.isNull());
    EXPECT_TRUE(tags.msgid.isNull());
}

TEST(LabelledReplies, EachLabelOnceAndBounded)
{
    LabelledReplies labels;
    const QString a = labels.Issue(ReplyRoute::Of(ReplyRoute::To::UserInfo));
    const QString b = labels.Issue(ReplyRoute::Of(ReplyRoute::To::Buddies));
    EXPECT_NE(a, b);
    EXPECT_EQ(labels.Take(b.toLatin1()).to, ReplyRoute::To::Buddies);
    EXPECT_FALSE(labels.Take(b.toLatin1())) << "a label is used once";
    EXPECT_FALSE(labels.Take("never-issued"));
    EXPECT_FALSE(labels.Take(QByteArray(100000, 'v')));
    EXPECT_EQ(labels.Take(a.toLatin1()).to, ReplyRoute::To::UserInfo);

    // Count: the oldest goes for a new one.
    QStringList issued;
    for (int i = 0; i < LabelledReplies::MaxPending + 5; ++i)
        issued << labels.Issue(ReplyRoute::Of(ReplyRoute::To::Buddies));
    EXPECT_EQ(labels.PendingCount(), LabelledReplies::MaxPending);
    EXPECT_FALSE(labels.Take(issued.first().toLatin1()));
    EXPECT_TRUE(labels.Take(issued.last().toLatin1()));

    // Time: an expired label is forgotten.
    labels.setLifetime(0);
    const QString late = labels.Issue(ReplyRoute::Of(ReplyRoute::To::Buddies));
    EXPECT_FALSE(labels.Take(late.toLatin1()));
    EXPECT_EQ(labels.PendingCount(), 0);

    // The connection closing forgets every one, and later labels are new.
    labels.setLifetime(LabelledReplies::LifetimeMs);
    const QString before = labels.Issue(ReplyRoute::Of(ReplyRoute::To::Buddies));
    labels.Reset();
    EXPECT_FALSE(labels.Take(before.toLatin1()));
    EXPECT_NE(labels.Issue(ReplyRoute::Of(ReplyRoute::To::Buddies)), before);
}

TEST(OutgoingTags, ClientTagsOnlyWhenNegotiated)
{
    struct Case {
        const char *tags;
        bool clientTags;
        const char *sent;
    };
    const Case cases[] = {
        {"+typing=active", false, ""},
        {"+typing=active", true, "+typing=active"},
        {"label=v1;+draft/reply=abc", false, "label=v1"},
        {"label=v1;+draft/reply=abc", true, "label=v1;+draft/reply=abc"},
        {";;label=v1;;", false, "label=v1"},
        {"=x;label=v1", true, "label=v1"},
        {"", true, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OutgoingTags(QString::fromUtf8(c.tags), c.clientTags), QString::fromUtf8(c.sent))
            << c.tags << " " << c.clientTags;
    // Over the limit nothing goes (a cut value would say something else).
    const QString fits = QStringLiteral("+a=") + QString(ClientTagBytes - 3, u'x');
    EXPECT_EQ(OutgoingTags(fits, true), fits);
    EXPECT_EQ(OutgoingTags(fits + u'x', true), QString());
}

// The route each raised event saw while its line was handled.
class Labelled : public ParseFixture {
protected:
    void SetUp() override
    {
        ParseFixture::SetUp();
        server.Caps().NoteRequest(u"batch labeled-response");
        line(":srv CAP me ACK :batch labeled-response");
        const auto note = [this](QString &, QString &text) {
            seen << text + QStringLiteral(" -> ") + routeName(server.LineRoute());
        };
        QObject::connect(&rec.eventSignals, &ServerEventSignals::ServerMessage, &server, note);
    }
    static QString routeName(const ReplyRoute &r)
    {
        switch (r.to) {
        case ReplyRoute::To::Nobody: return QStringLiteral("nobody");
        case ReplyRoute::To::Window: return QStringLiteral("window");
        case ReplyRoute::To::UserInfo: return QStringLiteral("userinfo");
        case ReplyRoute::To::Buddies: return QStringLiteral("buddies");
        }
        return QString();
    }
    QByteArray issue(ReplyRoute::To to) { return server.Labels().Issue(ReplyRoute::Of(to)).toLatin1(); }
    QStringList seen;
};

TEST_F(Labelled, ARepliesRouteHoldsForItsLineOnly)
{
    const QByteArray a = issue(ReplyRoute::To::Buddies);
    line("@label=" + a + " :srv 042 me :labelled");
    line(":srv 042 me :plain");
    // Used up: the same label again is a line like any other.
    line("@label=" + a + " :srv 042 me :again");
    line("@label=nope :srv 042 me :unknown");
    EXPECT_EQ(seen, (QStringList{"srv 042 me :labelled -> buddies", "srv 042 me :plain -> nobody",
                                 "srv 042 me :again -> nobody", "srv 042 me :unknown -> nobody"}));
    EXPECT_FALSE(server.LineRoute());

    // An ACK uses its label up and shows nothing; one for a label never
    // sent shows nothing either.
    const QByteArray b = issue(ReplyRoute::To::UserInfo);
    EXPECT_EQ(line("@label=" + b + " :srv ACK"), QStringList());
    EXPECT_EQ(line("@label=zzz :srv ACK"), QStringList());
    EXPECT_EQ(line(":srv ACK"), QStringList());
    EXPECT_EQ(server.Labels().PendingCount(), 0);
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().constData();
}

TEST_F(Labelled, ALabelledBatchIsHeldAndHandedOnWithItsRoute)
{
    const QByteArray a = issue(ReplyRoute::To::UserInfo);
    line("@label=" + a + " :srv BATCH +r1 labeled-response");
    EXPECT_EQ(line("@batch=r1 :srv 042 me :one"), QStringList());
    EXPECT_EQ(line("@batch=r1 :srv 042 me :two"), QStringList());
    // A line outside the batch meanwhile keeps its own (no) route.
    line(":srv 042 me :between");
    line(":srv BATCH -r1");
    EXPECT_EQ(seen, (QStringList{"srv 042 me :between -> nobody", "srv 042 me :one -> userinfo",
                                 "srv 042 me :two -> userinfo"}));
    EXPECT_FALSE(server.LineRoute());
    EXPECT_EQ(server.Batches().HeldCount(), 0);

    // A labelled batch with a label never sent is handled line by line.
    seen.clear();
    line("@label=forged :srv BATCH +r2 labeled-response");
    line("@batch=r2 :srv 042 me :three");
    line(":srv BATCH -r2");
    EXPECT_EQ(seen, QStringList{"srv 042 me :three -> nobody"});
}

// A NUL ahead of the "@" (or inside a tag) hides neither the label nor the
// batch: the lines are held and handed on with their route as without it.
TEST_F(Labelled, NulBytesHideNeitherTheLabelNorTheBatch)
{
    const QByteArray a = issue(ReplyRoute::To::UserInfo);
    line(raw("\0") + "@label=" + a + " :srv BATCH +r1 labeled-response");
    EXPECT_EQ(line(raw("\0@batch=r1 :srv 042 me :one")), QStringList());
    EXPECT_EQ(line(raw("\0\0@ba\0tch=r1 :srv 042 me :two")), QStringList());
    line(":srv 042 me :between");
    line(raw("\0:srv BATCH -r1"));
    const QByteArray b = issue(ReplyRoute::To::Buddies);
    line(raw("\0") + "@label=" + b + " :srv 042 me :labelled");
    EXPECT_EQ(seen, (QStringList{"srv 042 me :between -> nobody", "srv 042 me :one -> userinfo",
                                 "srv 042 me :two -> userinfo", "srv 042 me :labelled -> buddies"}));
    EXPECT_EQ(server.Batches().HeldCount(), 0);
    EXPECT_EQ(server.Labels().PendingCount(), 0);
}

TEST_F(Labelled, ABatchNeverClosedIsLetGoWithinItsBounds)
{
    server.Batches().setDeadline(50);
    const QByteArray a = issue(ReplyRoute::To::Buddies);
    line("@label=" + a + " :srv BATCH +open labeled-response");
    line("@batch=open :srv 042 me :held");
    EXPECT_TRUE(seen.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 10000));
    EXPECT_EQ(seen, QStringList{"srv 042 me :held -> buddies"});
    // What follows it is no reply of a label any more.
    line("@batch=open :srv 042 me :late");
    EXPECT_EQ(seen.last(), QStringLiteral("srv 042 me :late -> nobody"));

    // A flood into a labelled batch is let go at the batch's bound, in order.
    seen.clear();
    const QByteArray b = issue(ReplyRoute::To::Buddies);
    QByteArray flood = "@label=" + b + " :srv BATCH +big labeled-response\r\n";
    for (int i = 0; i < BatchCollector::MaxLines + 10; ++i)
        flood += "@batch=big :srv 042 me :" + QByteArray::number(i) + "\r\n";
    feed(flood);
    // Received lines may be handled over several turns.
    ASSERT_TRUE(waitFor([&] { return seen.size() == BatchCollector::MaxLines + 10; }, 60000)) << seen.size();
    EXPECT_EQ(seen.first(), QStringLiteral("srv 042 me :0 -> buddies"));
    EXPECT_EQ(seen.last(), QStringLiteral("srv 042 me :%1 -> nobody").arg(BatchCollector::MaxLines + 9));
    EXPECT_EQ(server.Batches().HeldCount(), 0);
}

} // namespace
