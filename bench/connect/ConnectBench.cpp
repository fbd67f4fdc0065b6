// Time from the connect to the end of registration (the end of the message
// of the day) against a running server, as a connection object does it:
//
//   bench_connect HOST PORT [ROUNDS]
//
// Each round is a fresh connection under a fresh nick; the rounds run one
// after another. Prints every round's milliseconds, then the median.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "connection/server/clsServer.h"
#include "core/Program.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_connect HOST PORT [ROUNDS]\n");
        return 2;
    }
    QTemporaryDir folder;
    program().ProgramFolder = folder.path() + QLatin1Char('/');
    program().MainIniPath = folder.path() + QStringLiteral("/velmora.ini");
    const QString host = QString::fromLocal8Bit(argv[1]);
    const QString port = QString::fromLocal8Bit(argv[2]);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        clsServer s;
        s.setIdentPort(0);
        s.setServerSetting(0, host);
        s.setServerSetting(4, port);
        s.setServerSetting(5, QStringLiteral("bench"));
        s.setServerSetting(8, QStringLiteral("Connect bench"));
        s.setServerSetting(9, QStringLiteral("cb%1x%2").arg(QCoreApplication::applicationPid() % 1000).arg(r));
        QElapsedTimer t;
        t.start();
        s.SetConnectedState(true);
        QEventLoop loop;
        struct Ends : IServerEvents {
            QEventLoop *loop;
            void ServerConnected() override { loop->quit(); }
            void SocketClosed() override { loop->quit(); }
        } ends;
        ends.loop = &loop;
        s.setEvents(&ends);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        if (s.ConnectedState() != 3) {
            std::fprintf(stderr, "round %d: not registered\n", r);
            return 1;
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        s.SendRaw(QStringLiteral("QUIT"));
        s.setStopReconnect(true);
        s.SetConnectedState(false);
        std::printf("%.2f\n", ms.back());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("median_ms=%.2f\n", ms[ms.size() / 2]);
    return 0;
}
