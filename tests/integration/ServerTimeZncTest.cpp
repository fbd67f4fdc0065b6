// A bouncer's replay with server-time: znc keeps a channel's lines while no
// client is attached and plays them back with their time tags; the channel
// window and its log show when the line was said, not when it arrived.
#include <QDirIterator>
#include <QRegularExpression>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "connection/negotiation/CapNegotiation.h"
#include "connection/ServerObjectSupport.h"
#include "connection/server/colServerList.h"
#include "core/ChatLogFlush.h"
#include "core/OpenWindows.h"
#include "handlers/ChannelEventFixture.h"
#include "handlers/clsServerHandler.h"
#include "servers/colServerSetting.h"
#include "support/IrcServerFixture.h"
#include "support/PeerFixtures.h"
#include "support/RawIrcClient.h"
#include "windows/frmChannel.h"

TEST(ServerTimeZnc, ReplayShowsWhenThingsWereSaid)
{
    IrcServerFixture irc;
    ASSERT_TRUE(irc.start());
    RawIrcClient speaker;
    ASSERT_TRUE(speaker.joins(irc.host(), irc.port(), "speaker", "#replay"));
    ZncFixture znc;
    znc.setNetwork(irc.host(), irc.port());
    znc.addChannel(QStringLiteral("#replay"));
    ASSERT_TRUE(znc.start());
    // znc is in the channel once the speaker sees it join.
    ASSERT_FALSE(speaker.takeLine({":velbnc!", " JOIN "}, 60000).isEmpty())
        << speaker.dump().constData() << znc.log().constData();

    speaker.send("PRIVMSG #replay :said while nobody watched");
    const QDateTime said = QDateTime::currentDateTime();
    // The line arrives at least two seconds after it was said.
    ASSERT_TRUE(waitFor([&] { return QDateTime::currentDateTime() >= said.addSecs(2); }, 5000));

    ServerTestFolder folder;
    Program &p = program();
    p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
    p.OpenWindows = std::make_shared<WindowRegistry>();
    ChannelRecordingConsole console;
    p.OpenWindows->Add(WindowKey::Console(), &console);
    p.Scripts = std::make_shared<ScriptRecorder>();
    p.Settings.UseTimeStamp = true;
    p.Settings.TimeStampFormat = QStringLiteral("[hh:nn:ss]");
    p.Settings.ChannelLog = true;
    p.Connections = std::make_shared<colServerList>();
    p.FavoriteServers = std::make_shared<colServerSetting>();
    InstallServerHandlers(*p.Connections);
    auto *handler = dynamic_cast<clsServerHandler *>(p.Connections->Add(1).get());
    ASSERT_TRUE(handler);
    clsServer &server = *handler->Server();
    fillServer(server, znc.host(), znc.port(), QStringLiteral("velbnc"));
    server.setServerSetting(20, znc.loginPassword());
    server.SetConnectedState(true);

    frmChannel *room = nullptr;
    // The bouncer plays its buffer back in a batch: the line stands above
    // the separator that ends the playback.
    const auto replayed = [&] {
        QStringList lines;
        lines = room->ChatView()->toPlainText().split(QLatin1Char('\n'));
        return lines;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            room = handler->ChannelWindow(QStringLiteral("#replay"));
            return room && ChannelEventFixture::lastLine(room->ChatView()).contains(QLatin1String("played back"));
        },
        // znc's replay took 33 s once on a busy machine; the wait ends as soon as it is there.
        60000))
        << console.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(server.Caps().IsEnabled(u"server-time"));
    const QStringList lines = replayed();
    const QStringList saidLines = lines.filter(QStringLiteral("said while nobody watched"));
    ASSERT_EQ(saidLines.size(), 1) << lines.join(u'\n').toStdString();
    const QString shown = saidLines.first();
    EXPECT_LT(lines.indexOf(shown), lines.size() - 1);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^\\[(\\d\\d:\\d\\d:\\d\\d)\\] <speaker> said while nobody watched$"))
            .match(shown);
    ASSERT_TRUE(m.hasMatch()) << shown.toStdString();
    const QTime stamp = QTime::fromString(m.captured(1), QStringLiteral("hh:mm:ss"));
    ASSERT_TRUE(stamp.isValid());
    // The time it was said (give or take the second it was sent in), not the
    // time it came.
    EXPECT_LE(qAbs(stamp.secsTo(said.time())), 1) << shown.toStdString() << " said at "
                                                   << said.time().toString().toStdString();

    FlushAllChatLogs();
    QByteArray logs;
    QDirIterator it(folder.file(QStringLiteral("logs")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            logs += f.readAll();
    }
    EXPECT_TRUE(logs.contains(("[" + m.captured(1) + "] <speaker> said while nobody watched").toUtf8()))
        << logs.constData();
    server.SetConnectedState(false);
    for (const WindowKey &k : p.OpenWindows->Keys())
        if (k.kind == WindowKind::Channel)
            delete p.OpenWindows->Find(k)->Object();
    p.Connections.reset();
}
