// Error numerics that reach CheckForError, and the nick-in-use walk: the
// alternative nick once, then the user is asked, then plain errors.
#include "ParseFixture.h"
#include "connection/ServerObjectSupport.h"

namespace {

class ErrorReplies : public ParseFixture {
protected:
    void SetUp() override
    {
        ParseFixture::SetUp();
        server.setServerSetting(9, QStringLiteral("me"));
    }
};

TEST_F(ErrorReplies, NumericsToEvents)
{
    const LineCase cases[] = {
        {":srv 402 me irc.x :No such server", {"ActiveWindowMessage(irc.x :No such server)"}},
        {":srv 403 me #x :No such channel", {"ActiveWindowMessage(#x :No such channel)"}},
        {":srv 442 me #c :You're not on that channel", {"ServerError(#c :You're not on that channel|442)"}},
        {":srv 461 me JOIN :Not enough parameters", {"ServerError(JOIN :Not enough parameters|461)"}},
        {":srv 526 me :x", {"ServerError(x|526)"}},
        // Numbers outside every list are shown as they came.
        {":srv 400 me :Unknown error", {"ServerMessage(srv|srv 400 me :Unknown error)"}},
        {":srv 527 me :x", {"ServerMessage(srv|srv 527 me :x)"}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(line(c.line), c.events);
    }
}

TEST_F(ErrorReplies, NickInUseWithoutAlternativeIsAnErrorAtOnce)
{
    EXPECT_EQ(line(":srv 433 * me :Nickname is already in use"),
              QStringList{QStringLiteral("ServerError(me :Nickname is already in use|433)")});
    EXPECT_EQ(server.ServerSetting(9), QStringLiteral("me"));
    EXPECT_FALSE(server.TriedAltNick());
}

// During registration: the alternative nick goes out at once, a second 433
// asks the user, a third is a plain error; a new connect starts over.
TEST(NickInUse, AlternativeThenAskThenPlainErrors)
{
    Connected c;
    ASSERT_TRUE(c.open());
    ParseRecorder rec(c.server);
    c.server.setServerSetting(10, QStringLiteral("velalt"));

    c.server.IncomingData(":srv 433 * velnick :Nickname is already in use\r\n");
    EXPECT_EQ(rec.events, (QStringList{"ServerMessage(|* Nickname in use - velnick)",
                                       "ServerMessage(|* Trying alternative nick name (velalt))"}));
    EXPECT_EQ(c.server.ServerSetting(9), QStringLiteral("velalt"));
    EXPECT_TRUE(c.server.TriedAltNick());
    EXPECT_EQ(c.server.ConnectedState(), 2);
    EXPECT_EQ(c.sentLines(), QList<QByteArray>{"NICK velalt"});

    rec.events.clear();
    c.server.IncomingData(":srv 433 * velalt :Nickname is already in use\r\n");
    EXPECT_EQ(rec.events, (QStringList{"ServerError(Alternative nickname, velalt, in use.|433)",
                                       "ServerMessage(|Please specify a new nick name by typing '/Nick NewNick')"}));
    rec.events.clear();
    c.server.IncomingData(":srv 433 * other :Nickname is already in use\r\n");
    EXPECT_EQ(rec.events, QStringList{QStringLiteral("ServerError(other :Nickname is already in use|433)")});
    EXPECT_EQ(c.sentLines(), QList<QByteArray>{"NICK velalt"});

    // The close clears both flags.
    c.server.SetConnectedState(false);
    EXPECT_FALSE(c.server.TriedAltNick());
}

} // namespace
