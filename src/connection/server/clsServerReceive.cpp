// The receive path in slices: what the socket brings waits in the backlog,
// and the connection's SlicedWork hands it to the parser one slice a turn,
// behind anything that must come first (the lines of a batch that closed).
// The server's PINGs are answered when they are read, however much waits
// before them; a close the server made is handled after the lines it sent
// before it.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "connection/server/clsServer.h"
#include "core/ChatView.h"
#include "core/ErrorLog.h"
#include "core/GuardedAt.h"
#include "core/Program.h"
#include "core/SlicedWork.h"
#include "connection/server/BatchCollector.h"

namespace {
const QString ReceiveModule = QStringLiteral("clsServer");

// Bytes read in the bouncer's phase at one time: that phase handles what it
// reads at once.
constexpr qint64 HandshakeReadBytes = 32 * 1024;
} // namespace

void clsServer::onSocketReadyRead()
{
    BusyGuard busy(this);
    const QPointer<clsServer> self(this);
    readSlice();
    // A read that left bytes behind (data that came while a handler waited
    // inside this one, a hand-shake phase's slice) gets no new readyRead of
    // its own: the next turn takes them. The backlog's job reads on itself.
    if (self && m_stream && !m_readScheduled && !m_backlogQueued && m_stream->bytesAvailable() > 0) {
        m_readScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_readScheduled = false;
            if (m_stream && m_stream->bytesAvailable() > 0)
                onSocketReadyRead();
        });
    }
}

bool clsServer::receivingHandshake() const
{
    // The proxy's and TLS's hand-shakes read through the road.
    return m_bncConnection;
}

void clsServer::readSlice()
{
    if (!receivingHandshake()) {
        // Every read passes here: the procedure text is made only on a failure.
        GuardedAt(ReceiveModule, [&] { return QStringLiteral("ServerSocket_DataArrive:1:%1").arg(streamStateNumber()); }, [&] {
            // With nothing waiting, the first slice runs in this turn.
            const bool idle = m_work->IsIdle() && !m_inIncoming;
            if (!readIntoBacklog())
                return;
            queueBacklog(idle);
        });
        return;
    }
    const QByteArray data = m_stream->read(HandshakeReadBytes);
    Guarded(ReceiveModule, QStringLiteral("ServerSocket_DataArrive:1:%1:%2").arg(streamStateNumber()).arg(data.size()),
            [&] {
                if (!data.isEmpty() && firstBytesPlain(data))
                    handleBouncerData(data);
            });
}

bool clsServer::readIntoBacklog()
{
    // Not while a line is being handled (its bytes are the backlog's): the
    // socket keeps what it has until the next slice.
    if (!m_stream || m_inIncoming)
        return true;
    // All the socket holds, while there is room: it never holds more than
    // the room there was when it read (fitSocketBuffer).
    const qint64 available = m_stream->bytesAvailable();
    if (m_backlog.Room() <= 0 || available <= 0) {
        fitSocketBuffer();
        return true;
    }
    const QPointer<clsServer> self(this);
    const bool kept = takeFromSocket(m_stream->read(available));
    if (self)
        fitSocketBuffer();
    return kept;
}

bool clsServer::takeFromSocket(const QByteArray &data)
{
    if (data.isEmpty() || !firstBytesPlain(data))
        return true;
    m_lastRead.start();
    if (m_closing && (m_closeOwed -= data.size()) <= 0 && m_closeReadUntil.isForever())
        m_closeReadUntil.setRemainingTime(ReadToEndMs);
    emit DataReceived(data);
    // A handler's own event loop: the outer line's handling takes it after.
    if (m_inIncoming) {
        m_incomingLater.append(data);
        return true;
    }
    return appendToBacklog(data);
}

void clsServer::fitSocketBuffer()
{
    const qint64 size = m_backlog.SocketBuffer();
    if (!m_stream || size == m_socketBuffer)
        return;
    m_socketBuffer = size;
    m_stream->setReadBufferSize(size);
}

bool clsServer::appendToBacklog(const QByteArray &data)
{
    const QPointer<clsServer> self(this);
    const quint32 resets = m_incomingResets;
    const QStringList pings = m_backlog.Append(data, m_splitter.pendingSize() == 0 && !m_splitter.discarding());
    for (const QString &ping : pings) {
        // Answered now, ahead of what waits before it (a PONG's place among
        // the other replies is no part of the protocol).
        if (program().DebugWindowOpen && DebugWindow())
            mirror(QString::number(CollectionKey()) + QLatin1Char('=') + ping + QStringLiteral("\r\n"));
        QString line = ping;
        events().ServerPing(line);
        if (!self || resets != m_incomingResets)
            return false;
    }
    return true;
}

void clsServer::queueBacklog(bool runNow)
{
    if (m_backlogQueued || m_backlog.IsEmpty())
        return;
    m_backlogQueued = true;
    m_work->setLimits({ReceiveBacklog::SliceLines, int(s_receiveTurnMs)});
    auto step = [this](SliceBudget &budget) { return backlogStep(budget); };
    auto cancel = [this] { m_backlogQueued = false; };
    if (runNow)
        m_work->AddAndRun(step, cancel);
    else
        m_work->Add(step, cancel);
}

bool clsServer::backlogStep(SliceBudget &budget)
{
    const QPointer<clsServer> self(this);
    const quint32 resets = m_incomingResets;
    // A handler's own event loop inside a line: the outer line's handling
    // goes on first, and queues what waits again when it is done.
    if (m_inIncoming) {
        m_backlogQueued = false;
        return false;
    }
    const ChatView::ReceiveBatch batch;
    while (budget.More()) {
        if (m_backlog.IsEmpty() && !readIntoBacklog())
            return false;
        if (m_backlog.IsEmpty())
            break;
        qsizetype taken = 0;
        GuardedAt(
            ReceiveModule,
            [&] { return QStringLiteral("ServerSocket_DataArrive:4:%1:%2").arg(streamStateNumber()).arg(m_backlog.Size()); },
            [&] { taken = feedLines(m_backlog.Data(), m_backlog.Size(), &budget); });
        // A line that closed the connection (or ended it) ends the job.
        if (!self || resets != m_incomingResets)
            return false;
        m_backlog.Consume(taken);
        fitSocketBuffer();
        // What a handler's own event loop let in meanwhile came after.
        if (!m_incomingLater.isEmpty() && !appendToBacklog(std::exchange(m_incomingLater, QByteArray())))
            return false;
        // Room was made: what the socket holds joins the backlog, its PINGs
        // answered now.
        if (!readIntoBacklog())
            return false;
    }
    // What the socket still holds joins first; with nothing left the job
    // ends (a read that brings nothing ends it too: a closed socket may
    // still count bytes it no longer gives).
    if (m_backlog.IsEmpty() && !readIntoBacklog())
        return false;
    if (!m_backlog.IsEmpty())
        return true;
    m_backlogQueued = false;
    return false;
}

bool clsServer::closeAfterBacklog(void (clsServer::*redo)())
{
    // Nothing waits, the close comes from inside a line being handled, or
    // the connection was still in a hand-shake: handled now, as before.
    if (receivingHandshake() || m_work->Running() ||
        (m_work->IsIdle() && m_batches->HeldCount() == 0 && !(m_stream && m_stream->bytesAvailable() > 0)))
        return false;
    // Sends while the lines before the close are handled answer into
    // nothing (writeRaw): the close is handled once, after them.
    m_draining = true;
    queueBacklog();
    if (!m_backlogQueued && m_stream && m_stream->bytesAvailable() > 0) {
        // The socket still holds some of it: it joins the backlog first.
        if (!readIntoBacklog())
            return true;
        queueBacklog();
    }
    queueEndOfBatches();
    m_work->Add(
        [this, redo](SliceBudget &) {
            m_draining = false;
            (this->*redo)();
            return false;
        },
        [this] { m_draining = false; });
    return true;
}

void clsServer::queueEndOfBatches()
{
    m_work->Add([this](SliceBudget &) {
        m_batches->EndAll();
        return false;
    });
}

bool clsServer::readAllIntoBacklog()
{
    const QPointer<clsServer> self(this);
    // What the kernel still holds came before the close too: all of it, in
    // the socket's largest reads (what is left there when the socket closes
    // is lost). After a flood the kernel may hold tens of megabytes: once a
    // backlog's worth more has been read, what waits goes to the logs first,
    // so the memory stays bounded. What the peer sent before the close may
    // still be on its way (in its own sending queue, or on the network): the
    // read ends once the stream has been quiet for CloseQuietMs. What had
    // arrived when the close began is read whatever it takes; a peer that
    // goes on sending holds the close ReadToEndMs more at most.
    if (m_stream && m_socketBuffer != ReceiveBacklog::SocketMaxBytes) {
        m_socketBuffer = ReceiveBacklog::SocketMaxBytes;
        m_stream->setReadBufferSize(m_socketBuffer);
    }
    qint64 owed = m_stream ? m_stream->bytesAvailable() + m_stream->bytesWaiting() : 0;
    QDeadlineTimer after(QDeadlineTimer::Forever);
    for (qsizetype taken = 0; m_stream;) {
        if (owed <= 0 && after.isForever())
            after.setRemainingTime(ReadToEndMs);
        if (after.hasExpired())
            break;
        if (taken >= ReceiveBacklog::MaxBytes) {
            if (m_work->Running() || !handOnToLogs())
                break;
            taken = 0;
        }
        // A socket already gone (a close under way ended its reading) has
        // nothing more, and is not read.
        const QByteArray data = m_stream->bytesAvailable() > 0 ? m_stream->readAll() : QByteArray();
        taken += data.size();
        owed -= data.size();
        if (!takeFromSocket(data))
            return false;
        // Its readyRead may read into the backlog itself. Its error or
        // disconnect would end the connection from inside this read: the
        // caller ends it right after.
        const bool ahead = std::exchange(m_readingAhead, true);
        bool more = m_stream->readNow();
        if (!more && self && m_stream && m_stream->state() == ServerStream::State::Connected)
            more = m_stream->readNow(CloseQuietMs);
        if (!self)
            return false;
        m_readingAhead = ahead;
        if (!more)
            break;
    }
    return bool(self);
}

bool clsServer::handOnToLogs()
{
    const QPointer<clsServer> self(this);
    const quint32 resets = m_incomingResets;
    // Sends meanwhile answer into nothing, as behind any close.
    const bool draining = std::exchange(m_draining, true);
    queueBacklog();
    ++program().LogsOnly;
    m_work->RunAll();
    --program().LogsOnly;
    if (!self)
        return false;
    m_draining = draining;
    // A line among them may have ended the connection.
    return resets == m_incomingResets && m_stream;
}

void clsServer::drainHeld()
{
    const QPointer<clsServer> self(this);
    const bool draining = std::exchange(m_draining, true);
    // A close from inside a line: what came after that line goes with it.
    if (m_work->Running()) {
        m_draining = draining;
        return;
    }
    // What the socket still buffers came after what waits; batches still
    // held after it all end with the connection.
    if (!readAllIntoBacklog()) {
        if (self)
            m_draining = draining;
        return;
    }
    queueBacklog();
    queueEndOfBatches();
    // Every line is handled now, before the close. A slice's worth as ever
    // (a close with a few lines waiting shows them); what a flood left
    // beyond that, or anything at the program's close, goes to the logs
    // only: a window would show it long after the close.
    QElapsedTimer shown;
    shown.start();
    while (self && program().LogsOnly == 0 && !m_work->IsIdle() && shown.elapsed() < s_receiveTurnMs)
        m_work->RunSlice();
    if (self && !m_work->IsIdle()) {
        ++program().LogsOnly;
        m_work->RunAll();
        --program().LogsOnly;
    }
    if (self)
        m_draining = draining;
}
