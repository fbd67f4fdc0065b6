// The main window in process against a loopback server that registers it,
// joins it to #bench with 20,000 members, sends 100,000 channel messages and
// a PING. A 10 ms probe timer measures the longest stall of the event loop.
// Prints: connect_to_pong_ms, max_stall_ms, stalls_over_100ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "connection/colServerList.h"
#include "core/Program.h"
#include "core/Services.h"
#include "mainwindow/frmMain.h"
#include "servers/colServerSetting.h"

namespace {

const QByteArray Nick = "benchme";

// The whole script is built before the clock starts, so its cost stays out of the figures. The
// PING comes last: its PONG then tells that the client has got through the lines before it.
QByteArray traffic()
{
    QByteArray out;
    out.reserve(16 << 20);
    out += ":" + Nick + "!u@127.0.0.1 JOIN :#bench\r\n";
    const int members = 20000;
    QByteArrayList names;
    // Zero padding gives m00000 to m19999, the same form the message loop uses, so each sender
    // there is a member here.
    for (int i = 0; i < members; ++i)
        names << QByteArray("m") + QByteArray::number(i).rightJustified(5, '0');
    names[0].prepend('@');
    for (int i = 0; i < members; i += 60)
        out += ":bench.server 353 " + Nick + " = #bench :" + names.mid(i, 60).join(' ') + "\r\n";
    out += ":bench.server 353 " + Nick + " = #bench :" + Nick + "\r\n";
    out += ":bench.server 366 " + Nick + " #bench :End of NAMES list\r\n";
    for (int i = 0; i < 100000; ++i) {
        // 7919 shares no factor with 20,000, so the senders jump about the list (m00000, m07919,
        // m15838, m03757) and each member speaks once in every 20,000 messages.
        const QByteArray nick = "m" + QByteArray::number((i * 7919) % members).rightJustified(5, '0');
        QByteArray text;
        switch (i % 4) {
        case 0:
            // The literal before "bold" is split after \x02 because a hex escape takes every hex
            // digit that follows and would swallow the b.
            text = "\x03" + QByteArray::number(i % 16) + "," + QByteArray::number((i + 3) % 16) + "coloured\x03 line " +
                   QByteArray::number(i) + " with \x02" "bold\x02 and \x1funderline\x1f";
            break;
        case 1:
            text = Nick + ": are you there? message " + QByteArray::number(i);
            break;
        case 2:
            text = "see https://example.org/page/" + QByteArray::number(i) + "?q=x and www.example.com/" +
                   QByteArray::number(i);
            break;
        default:
            text = "plain chatter number " + QByteArray::number(i) + " from " + nick + " about nothing in particular";
        }
        out += ":" + nick + "!u" + QByteArray::number(i % 97) + "@host" + QByteArray::number(i % 13) +
               ".example PRIVMSG #bench :" + text + "\r\n";
    }
    out += ":bench.server PING :bench-end\r\n";
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    QTemporaryDir folder;
    Program &p = program();
    p.ProgramFolder = folder.path() + QLatin1Char('/');
    p.MainIniPath = p.ProgramFolder + QStringLiteral("velmora.ini");
    p.ServersIniPath = p.ProgramFolder + QStringLiteral("servers.ini");
    p.ChannelIniPath = p.ProgramFolder + QStringLiteral("channel.ini");
    p.Connections = std::make_shared<colServerList>();
    p.FavoriteServers = std::make_shared<colServerSetting>();
    p.Settings.ConsoleLog = p.Settings.ChannelLog = p.Settings.QueryLog = true;
    p.Settings.SortNickList = true;

    const QByteArray payload = traffic();
    QTcpServer server;
    // With no port given the system picks a free one, so listening has to come before the servers
    // file, which records serverPort().
    server.listen(QHostAddress::LocalHost);
    {
        // The inner scope closes the file, and so flushes it, before window.Load() runs.
        QFile f(p.ServersIniPath);
        f.open(QIODevice::WriteOnly);
        f.write("[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=" + QByteArray::number(server.serverPort()) +
                "\nNickname=" + Nick + "\nAutoStartup=1\n");
    }
    QElapsedTimer sinceConnect;
    qint64 pongMs = -1;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = server.nextPendingConnection();
        sinceConnect.start();
        auto buffer = std::make_shared<QByteArray>();
        auto registered = std::make_shared<bool>(false);
        QObject::connect(s, &QTcpSocket::readyRead, s, [&, s, buffer, registered] {
            *buffer += s->readAll();
            // NICK and USER may come in separate reads, so both are looked for in the gathered
            // bytes; the flag keeps a later read from sending the payload twice.
            if (!*registered && buffer->contains("USER") && buffer->contains("NICK")) {
                *registered = true;
                s->write(":bench.server 001 " + Nick + " :Welcome\r\n:bench.server 005 " + Nick +
                         " PREFIX=(ov)@+ CHANTYPES=# :are supported\r\n:bench.server 422 " + Nick + " :No MOTD\r\n");
                // write() only queues the bytes; they go out from the same event loop the window
                // runs on, so the server's share counts in the stalls too.
                s->write(payload);
            }
            if (buffer->contains("PONG :bench-end") || buffer->contains("PONG bench-end")) {
                pongMs = sinceConnect.elapsed();
                QTimer::singleShot(0, &app, &QApplication::quit);
            }
            // Trimming keeps the last 4,096 bytes, so a PONG split over two reads is still found.
            if (buffer->size() > 8192)
                *buffer = buffer->right(4096);
        });
    });

    frmMain window;
    window.Load();
    QElapsedTimer probeClock;
    // The clock starts after Load(), so time spent inside that call is not counted as a stall.
    probeClock.start();
    qint64 last = 0, maxStall = 0;
    int over100 = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.elapsed();
        // How late the tick is: ticks at 250 and 400 ms give 140, which counts as a stall over
        // 100; an on-time tick gives 0.
        const qint64 gap = now - last - 10;
        last = now;
        if (gap > maxStall)
            maxStall = gap;
        if (gap > 100)
            ++over100;
    });
    probe.start();
    // Gives up after ten minutes; if no PONG came, pongMs is still -1, which is printed and makes
    // the exit code 1.
    QTimer::singleShot(600000, &app, &QApplication::quit);
    app.exec();
    std::printf("connect_to_pong_ms=%lld max_stall_ms=%lld stalls_over_100ms=%d\n", static_cast<long long>(pongMs),
                static_cast<long long>(maxStall), over100);
    window.QueryUnload(false);
    return pongMs < 0 ? 1 : 0;
}
