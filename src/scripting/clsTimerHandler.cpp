#include "scripting/clsTimerHandler.h"

#include <limits>

#include "commands/RunningContext.h"
#include "connection/server/clsServer.h"
#include "core/CLiteTimer.h"
#include "core/ErrorLog.h"
#include "core/Services.h"

clsTimerHandler::clsTimerHandler()
    : m_timer(new CLiteTimer(this))
{
    connect(m_timer, &CLiteTimer::Timer, this, &clsTimerHandler::TimerHandler_Timer);
    connect(m_timer, &CLiteTimer::TimerEnded, this, &clsTimerHandler::TimerHandler_TimerEnded);
}

clsTimerHandler::~clsTimerHandler()
{
    // A timer released with its list stops here. Its connection is not told:
    // the list it would be removed from is the one going away.
    if (!m_timer)
        return;
    m_timer->setEnabled(false);
    m_timer->disconnect(this);
    // Released by its own tick's command (the connection closed): the clock
    // is still delivering that tick, so it goes once the tick is over.
    if (m_inTick) {
        m_timer->setParent(nullptr);
        m_timer->deleteLater();
    }
}

void clsTimerHandler::AddTimerDetails(const QString &strID, qint16 intRepetitions, qint32 lngInterval,
                                      const QString &strCommand)
{
    if (!m_timer)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
    const qint64 ms = qint64(lngInterval) * 1000;
    if (ms > std::numeric_limits<int>::max())
        throw RuntimeError(6, QStringLiteral("Overflow"));
    m_timer->setInterval(int(qMax<qint64>(ms, 0)));
    m_timer->setRepetitions(intRepetitions);
    m_timer->setTimerID(strID);
    m_command = strCommand;
    m_networkText = RunningCommandContext().networkText;
    m_id = strID;
    m_interval = lngInterval;
    m_reps = intRepetitions;
    m_timer->setEnabled(true);
}

void clsTimerHandler::TurnOffTimer()
{
    if (m_timer)
        m_timer->ForcedClosed();
}

bool clsTimerHandler::Running() const
{
    return m_timer && m_timer->Enabled();
}

void clsTimerHandler::TimerHandler_Timer()
{
    // The command is run as it was given: a "//" line is expanded afresh at
    // every tick, unless network text made it.
    if (!m_server)
        return;
    CommandContext context;
    context.origin = CommandOrigin::Timer;
    context.networkText = m_networkText;
    QPointer<clsTimerHandler> self(this);
    m_inTick = true;
    ParseCommands(m_command, m_server->CollectionKey(), context);
    if (self)
        m_inTick = false;
}

void clsTimerHandler::TimerHandler_TimerEnded()
{
    // The list may drop its reference while the connection handles the
    // destroy request; this object lives until the slot returns.
    std::shared_ptr<clsTimerHandler> keep;
    try {
        keep = shared_from_this();
    } catch (const std::bad_weak_ptr &) {
    }
    if (m_timer) {
        m_timer->disconnect(this);
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    if (m_server)
        m_server->DestroyTimer(m_id);
}
