// The hidden-host reply (396) from a real InspIRCd with host cloaking: the
// own mode +x makes the server hide the host; the reply shows like a server
// notice and raises HIDDENHOST, also when the raw hook hides the line.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "connection/ServerObjectSupport.h"
#include "connection/server/colServerList.h"
#include "core/OpenWindows.h"
#include "handlers/ChannelEventFixture.h"
#include "handlers/clsServerHandler.h"
#include "support/InspircdFixture.h"
#include "support/WaitFor.h"

TEST(SrvHandlerInspircd, CloakedHostRaisesHiddenHost)
{
    InspircdFixture irc;
    // Cloaking needs the md5 module; "half" keeps a readable suffix.
    irc.addConfig(QStringLiteral("<module name=\"md5\">\n<module name=\"cloaking\">\n"
                                 "<cloak mode=\"half\" key=\"velmora-test-cloak-key-0123456789abcdef\" "
                                 "prefix=\"velmora-\">"));
    ASSERT_TRUE(irc.start());

    ServerTestFolder folder;
    Program &p = program();
    p.Settings.NoticeCurrent = false;
    p.OpenWindows = std::make_shared<WindowRegistry>();
    ChannelRecordingConsole console;
    p.OpenWindows->Add(WindowKey::Console(), &console);
    auto scripts = std::make_shared<ScriptRecorder>();
    p.Scripts = scripts;
    p.Connections = std::make_shared<colServerList>();
    InstallServerHandlers(*p.Connections);

    auto *handler = dynamic_cast<clsServerHandler *>(p.Connections->Add(1).get());
    ASSERT_TRUE(handler);
    clsServer &server = *handler->Server();
    fillServer(server, irc.host(), irc.port(), QStringLiteral("velnick"));
    server.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return server.ConnectedState() == 3; }, 15000)) << irc.log().toStdString();

    const auto consoleLine = [&](const QString &part) {
        const QStringList found = console.lines.filter(part);
        return found.isEmpty() ? QString() : found.last();
    };
    server.SendRaw(QStringLiteral("MODE velnick +x"));
    ASSERT_TRUE(waitFor([&] { return scripts->events.contains(QStringLiteral("HIDDENHOST(1)")); }, 8000))
        << console.lines.join(QLatin1Char('\n')).toStdString() << irc.log().toStdString();
    const QString shown = consoleLine(QStringLiteral("is now your displayed host"));
    const QRegularExpression cloaked(
        QStringLiteral("^1:%1:\\* (velmora-\\S+) is now your displayed host$").arg(p.ColorSlots[36]));
    const QRegularExpressionMatch m = cloaked.match(shown);
    ASSERT_TRUE(m.hasMatch()) << shown.toStdString();
    EXPECT_NE(m.captured(1), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(scripts->hooks.contains(QStringLiteral("SNOTICE(||%1|1)").arg(shown.mid(shown.indexOf(QLatin1Char('*'))))))
        << scripts->hooks.join(QLatin1Char('\n')).toStdString();
    // The mode change itself is the own-mode line.
    EXPECT_TRUE(waitFor([&] { return server.ServerSetting(17).contains(QLatin1Char('x')); }, 5000));
    EXPECT_FALSE(consoleLine(QStringLiteral("* Your mode is now +x")).isEmpty());

    // A hook that hides server notices hides the reply, but the event still comes.
    scripts->hide << QStringLiteral("SNOTICE");
    const qsizetype before = console.lines.size();
    server.SendRaw(QStringLiteral("MODE velnick -x"));
    ASSERT_TRUE(waitFor([&] { return scripts->events.count(QStringLiteral("HIDDENHOST(1)")) == 2; }, 8000))
        << scripts->events.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(scripts->hooks.contains(QStringLiteral("SNOTICE(||* 127.0.0.1 is now your displayed host|1)")))
        << scripts->hooks.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(console.lines.mid(before).filter(QStringLiteral("is now your displayed host")).isEmpty())
        << console.lines.mid(before).join(QLatin1Char('\n')).toStdString();
}
