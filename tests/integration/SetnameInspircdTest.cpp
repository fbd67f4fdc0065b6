// SETNAME against InspIRCd with m_setname: another member's new real name
// reaches the member record and the open user information window, and the
// user's own SETNAME comes back as the connection's real name.
#include <gtest/gtest.h>

#include "CapClient.h"
#include "auxwindows/AuxWindowSet.h"
#include "connection/negotiation/CapNegotiation.h"
#include "support/InspircdFixture.h"
#include "support/RawIrcClient.h"

TEST(SetnameInspircd, RealNamesFollowTheServer)
{
    InspircdFixture ircd;
    ircd.addConfig(QStringLiteral("<module name=\"cap\">\n<module name=\"setname\">"));
    ASSERT_TRUE(ircd.start());
    RawIrcClient other;
    ASSERT_TRUE(other.joins(ircd.host(), ircd.port(), "renamer", "#names"));

    CapClient c;
    c.connect(ircd.host(), ircd.port(), QStringLiteral("velname"));
    ASSERT_TRUE(c.registered()) << c.dump().toStdString();
    ASSERT_TRUE(c.server->Caps().IsEnabled(u"setname")) << c.server->Caps().Describe().join(u'\n').toStdString();
    frmChannel *room = c.join(QStringLiteral("#names"));
    ASSERT_TRUE(room);
    frmUserInfo *info = AuxWindowSet::Of().ShowUserInfo(c.server, QStringLiteral("renamer"), QString());
    ASSERT_TRUE(info);

    other.send("SETNAME :Renamed Person");
    ASSERT_TRUE(waitFor([&] {
        const clsUser *u = room->Users().Find(QStringLiteral("renamer"));
        return u && u->RealName() == QLatin1String("Renamed Person");
    }, 8000));
    EXPECT_TRUE(waitFor([&] { return info->FieldText("txtFullName") == QLatin1String("Renamed Person"); }, 8000))
        << info->FieldText("txtFullName").toStdString();

    // The own name (the line /setname sends) comes back from the server.
    c.server->SendRaw(QStringLiteral("SETNAME :Velmora Tester"));
    EXPECT_TRUE(waitFor([&] { return c.server->ServerSetting(8) == QLatin1String("Velmora Tester"); }, 8000))
        << c.dump().toStdString();
    EXPECT_FALSE(c.said(QStringLiteral("* Your real name is now Velmora Tester")).isEmpty());
}
