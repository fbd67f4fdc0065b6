// The lag probe and the auto-away countdown: their ticks, the measured lag
// and /serverlag ON and OFF.
#include "connection/server/clsServer.h"
#include "core/CLiteTimer.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/Services.h"
#include "handlers/ServerReplyRules.h"
#include "handlers/clsServerHandler.h"
#include "platform/Clock.h"

void clsServerHandler::connectServerTimers()
{
    connect(m_serverLagTimer, &CLiteTimer::Timer, this, [this] {
        Guarded(QStringLiteral("clsServerHandler"), QStringLiteral("ServerLagTimer_timer"),
                [this] { ServerLagTimer_timer(); });
    });
    connect(m_autoAwayTimer, &CLiteTimer::Timer, this, [this] {
        Guarded(QStringLiteral("clsServerHandler"), QStringLiteral("AutoAwayTimer_Timer"),
                [this] { AutoAwayTimer_Timer(); });
    });
}

void clsServerHandler::ServerLagTimer_timer()
{
    // The connection answers its own PING silently and the parser turns the
    // answer into ServerLag.
    const QChar ctcp(1);
    m_server->SendRaw(QStringLiteral("PRIVMSG ") + m_server->ServerSetting(9) + QStringLiteral(" :") + ctcp +
                      QStringLiteral("PING ") + QString::number(TickCount()) + ctcp);
}

void clsServerHandler::Server_ServerLag(QString &strMessage)
{
    m_server->setServerSetting(18, LagText(strMessage));
    refreshConsoleCaption();
}

void clsServerHandler::Server_ServerLagEnable(bool &bEnable)
{
    m_serverLagTimer->setEnabled(bEnable);
    m_server->setServerSetting(18, QString());
    refreshConsoleCaption();
}

void clsServerHandler::AutoAwayTimer_Timer()
{
    const int interval = m_autoAwayTimer->Interval();
    if (m_server->ServerSetting(15) != QLatin1String("True")) {
        ParseCommands(AutoAwayLine(interval), CollectionKey(), CommandContext{CommandOrigin::Program, false, 0});
        // The away time counts from the start of the idle countdown.
        m_server->setServerSetting(13, QString::number(TickCount() - interval));
    }
    m_autoAwayTimer->setEnabled(false);
}
