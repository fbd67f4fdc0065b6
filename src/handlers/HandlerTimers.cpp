// The /timer sinks and the restart of the auto-away countdown.
#include "connection/server/clsServer.h"
#include "core/CLiteTimer.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "handlers/UserTimerList.h"
#include "handlers/clsServerHandler.h"

void clsServerHandler::Server_AddTimer(QString &strID, qint16 &intRepetitions, qint32 &lngInterval,
                                       QString &strCommand)
{
    Guarded(QStringLiteral("clsServerHandler"), QStringLiteral("AddTimer"), [&] {
        // The constructor makes this list when the factory is already installed; this covers a
        // factory installed later. A list made here is empty, so the duplicate check is needed
        // only for one that existed before.
        if (!m_clientTimers) {
            if (!program().MakeUserTimerList)
                throw RuntimeError(91, QStringLiteral("User timers are not available"));
            m_clientTimers = program().MakeUserTimerList();
        } else if (m_clientTimers->ItemExists(strID)) {
            // A taken ID leaves the running timer as it is: the new request ends here with a
            // console line and replaces nothing.
            consoleText(QStringLiteral("** Timer ID [") + strID + QStringLiteral("] already exists"), 11);
            consoleActivity(Activity::Other);
            return;
        }
        m_clientTimers->AddTimer(strID, m_server.get(), intRepetitions, lngInterval, strCommand);
    });
}

void clsServerHandler::Server_RemoveTimer(QString &strID)
{
    if (m_clientTimers && m_clientTimers->ItemExists(strID))
        m_clientTimers->TurnOffTimer(strID);
}

void clsServerHandler::Server_DestroyTimer(QString &strID)
{
    if (m_clientTimers && m_clientTimers->ItemExists(strID))
        m_clientTimers->Remove(strID);
}

void clsServerHandler::Server_AwayTimer()
{
    // Switching off first restarts the countdown from its full length, and leaves it off unless
    // the setting reads exactly "1".
    m_autoAwayTimer->setEnabled(false);
    if (ReadKey(program().MainIniPath, Ini::Away::AutoAway) == QLatin1String("1"))
        m_autoAwayTimer->setEnabled(true);
}
