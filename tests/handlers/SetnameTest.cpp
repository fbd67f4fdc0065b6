// SETNAME through the real handler and channel window: a member's new real
// name reaches its record, an over-long one is cut where it enters, and the
// own one becomes the connection's.
#include "ChannelEventFixture.h"
#include "core/TextHelpers.h"

TEST_F(ChannelEventFixture, SetnameChangesTheMembersRealName)
{
    line(QStringLiteral(":irc.test CAP Me ACK :setname"));
    ASSERT_TRUE(joinChat(QStringLiteral("@op plain Me")));
    line(QStringLiteral(":plain!p@p.host SETNAME :Plain Jane Doe"));
    clsUser *plain = window->Users().Find(QStringLiteral("plain"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->RealName(), QStringLiteral("Plain Jane Doe"));
    EXPECT_TRUE(console.lines.isEmpty()) << "another user's change is not announced";

    // A hostile length stops at the bound; a nick that is no member changes
    // nothing.
    line(QStringLiteral(":plain!p@p.host SETNAME :") + QString(100000, QLatin1Char('x')));
    EXPECT_EQ(plain->RealName(), QString(MemberTextBytes, QLatin1Char('x')));
    line(QStringLiteral(":stranger!s@s.host SETNAME :Nobody"));
    EXPECT_FALSE(window->Users().Find(QStringLiteral("stranger")));

    line(QStringLiteral(":Me!me@my.host SETNAME :My New Name"));
    EXPECT_EQ(server().ServerSetting(8), QStringLiteral("My New Name"));
    EXPECT_EQ(window->Users().Find(QStringLiteral("Me"))->RealName(), QStringLiteral("My New Name"));
    EXPECT_EQ(console.lines.filter(QStringLiteral("* Your real name is now My New Name")).size(), 1)
        << console.lines.join(QLatin1Char('\n')).toStdString();
}
