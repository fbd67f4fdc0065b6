// A channel's history played back on join by InspIRCd (m_chanhistory in a
// batch, with server times): the client shows it above a separator, and the
// scripts see none of it.
#include <QTextBlock>
#include <gtest/gtest.h>

#include "CapClient.h"
#include "connection/negotiation/CapNegotiation.h"
#include "core/ChatView.h"
#include "support/InspircdFixture.h"
#include "support/RawIrcClient.h"

// A second client speaks first and leaves, in effect, a past; the client under test joins
// afterwards and must show those lines in order above the separator, without script events.
TEST(HistoryInspircd, AChannelsHistoryOnJoinIsThePast)
{
    InspircdFixture ircd;
    // Added before start(), so that the server loads the modules as it comes up.
    ircd.addConfig(QStringLiteral("<module name=\"cap\">\n<module name=\"ircv3_batch\">\n"
                                  "<module name=\"ircv3_servertime\">\n<module name=\"chanhistory\">\n"
                                  "<chanhistory maxlines=\"50\">"));
    ASSERT_TRUE(ircd.start());
    RawIrcClient talker;
    ASSERT_TRUE(talker.joins(ircd.host(), ircd.port(), "talker", "#hist"));
    // Mode H keeps up to 10 lines for one day. The echo is awaited because messages sent before
    // the mode is set would not be kept.
    talker.send("MODE #hist +H 10:1d");
    ASSERT_FALSE(talker.takeLine({"MODE #hist +H"}).isEmpty()) << talker.dump().constData();
    talker.send("PRIVMSG #hist :the first thing said");
    talker.send("PRIVMSG #hist :the second thing said");
    // The server handles one connection's lines in order, so the answer to this PING means both
    // messages were taken in before the client joins.
    talker.send("PING :said");
    ASSERT_TRUE(talker.waitForText("said"));

    CapClient c;
    c.connect(ircd.host(), ircd.port(), QStringLiteral("velhist"));
    ASSERT_TRUE(c.registered()) << c.dump().toStdString();
    // Without the batch capability the history would not arrive as a batch, and the checks below
    // would test something else.
    ASSERT_TRUE(c.server->Caps().IsEnabled(u"batch"));
    frmChannel *room = c.join(QStringLiteral("#hist"));
    ASSERT_TRUE(room);
    const auto lines = [&] {
        QStringList out;
        out = room->ChatView()->toPlainText().split(QLatin1Char('\n'));
        return out;
    };
    // The separator comes after the history, so once it shows, one snapshot is enough for
    // comparing positions.
    ASSERT_TRUE(waitFor([&] { return !lines().filter(QStringLiteral("played back")).isEmpty(); }, 8000))
        << lines().join(u'\n').toStdString();
    const QStringList shown = lines();
    const qsizetype separator = shown.indexOf(shown.filter(QStringLiteral("played back")).first());
    const qsizetype first = shown.indexOf(shown.filter(QStringLiteral("the first thing said")).value(0));
    const qsizetype second = shown.indexOf(shown.filter(QStringLiteral("the second thing said")).value(0));
    EXPECT_GE(first, 0);
    EXPECT_LT(first, second);
    EXPECT_LT(second, separator);
    EXPECT_TRUE(c.scripts->events.filter(QStringLiteral("the first thing said")).isEmpty())
        << c.scripts->events.join(u'\n').toStdString();
}
