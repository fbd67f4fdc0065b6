// SETNAME against InspIRCd with m_setname: another member's new real name
// reaches the member record and the open user information window, and the
// user's own SETNAME comes back as the connection's real name.
#include <QApplication>
#include <gtest/gtest.h>

#include "auxwindows/AuxWindowSet.h"
#include "auxwindows/frmUserInfo.h"
#include "connection/CapNegotiation.h"
#include "connection/ServerObjectSupport.h"
#include "connection/colServerList.h"
#include "core/OpenWindows.h"
#include "handlers/ChannelEventFixture.h"
#include "handlers/clsServerHandler.h"
#include "servers/colServerSetting.h"
#include "support/InspircdFixture.h"
#include "support/RawIrcClient.h"
#include "windows/frmChannel.h"

TEST(SetnameInspircd, RealNamesFollowTheServer)
{
    InspircdFixture ircd;
    ircd.addConfig(QStringLiteral("<module name=\"cap\">\n<module name=\"setname\">"));
    ASSERT_TRUE(ircd.start());
    RawIrcClient other;
    ASSERT_TRUE(other.joins(ircd.host(), ircd.port(), "renamer", "#names"));

    ServerTestFolder folder;
    ChannelRecordingConsole console;
    Program &p = program();
    p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
    p.OpenWindows = std::make_shared<WindowRegistry>();
    p.OpenWindows->Add(WindowKey::Console(), &console);
    p.Settings.ChannelJoin = true;
    p.Connections = std::make_shared<colServerList>();
    p.FavoriteServers = std::make_shared<colServerSetting>();
    p.FavoriteServers->Add(0);
    InstallServerHandlers(*p.Connections);
    auto *handler = dynamic_cast<clsServerHandler *>(p.Connections->Add(1).get());
    ASSERT_TRUE(handler);
    clsServer *server = handler->Server();
    server->setListIndex(1);
    fillServer(*server, ircd.host(), ircd.port(), QStringLiteral("velname"));
    server->SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return server->ConnectedState() == 3; }, 20000));
    ASSERT_TRUE(server->Caps().IsEnabled(u"setname")) << server->Caps().Describe().join(u'\n').toStdString();
    QString channel = QStringLiteral("#names");
    server->JoinChannel(channel);
    ASSERT_TRUE(waitFor([&] { return handler->ChannelWindow(channel) && handler->ChannelWindow(channel)->HaveNamesList; },
                        10000));
    frmChannel *room = handler->ChannelWindow(channel);
    frmUserInfo *info = AuxWindowSet::Of().ShowUserInfo(server, QStringLiteral("renamer"), QString());
    ASSERT_TRUE(info);

    other.send("SETNAME :Renamed Person");
    ASSERT_TRUE(waitFor([&] {
        const clsUser *u = room->Users().Find(QStringLiteral("renamer"));
        return u && u->RealName() == QLatin1String("Renamed Person");
    }, 8000));
    EXPECT_TRUE(waitFor([&] { return info->FieldText("txtFullName") == QLatin1String("Renamed Person"); }, 8000))
        << info->FieldText("txtFullName").toStdString();

    // The own name (the line /setname sends) comes back from the server.
    server->SendRaw(QStringLiteral("SETNAME :Velmora Tester"));
    EXPECT_TRUE(waitFor([&] { return server->ServerSetting(8) == QLatin1String("Velmora Tester"); }, 8000))
        << console.lines.join(u'\n').toStdString();
    EXPECT_FALSE(console.lines.filter(QStringLiteral("* Your real name is now Velmora Tester")).isEmpty());

    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<frmUserInfo *>(w))
            delete w;
    program().InfoWindows.reset();
    server->SetConnectedState(false);
    for (const WindowKey &k : program().OpenWindows->Keys())
        if (k.kind == WindowKind::Channel || k.kind == WindowKind::Query)
            delete program().OpenWindows->Find(k)->Object();
    program().Connections.reset();
    program().FavoriteServers.reset();
}
