/*
 * Plays one side of a TCP conversation from a list of steps, inside the test's own event loop. A
 * test queues steps and then listens or connects; new data, a closed connection, a timer or a late
 * step calls advance(), which runs steps until one has to wait. Expecting steps read from
 * m_received at m_consumed, so the text already used stays available to receivedLines(). The first
 * failure stops the script for good, and the wait methods report it or the progress made.
 */
#include "ScriptedPeer.h"

#include <QTimer>
#include <sys/socket.h>

#include "WaitFor.h"

namespace {
// Makes bytes readable in failure messages: "a\r" becomes "a\x0d". The cast to unsigned keeps
// bytes from 128 up from turning negative where char is signed.
QString shown(const QByteArray &bytes)
{
    QString out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Takes off one line feed and then one carriage return at most, so lines ending in a bare line
// feed work too, and "A\r\r\n" keeps one "\r".
QByteArray chopLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}
} // namespace

ScriptedPeer::ScriptedPeer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedPeer::onNewConnection);
}

ScriptedPeer::~ScriptedPeer()
{
    if (m_socket)
        m_socket->abort();
    for (const auto &s : m_pending)
        if (s)
            s->abort();
}

// A step added after the script has run dry has no event to wake it, so one is scheduled. The zero
// timer lets a chain of calls queue its steps before the first of them runs. During a timed step
// this isn't needed, as that step's timer calls advance() itself.
ScriptedPeer &ScriptedPeer::add(Step step)
{
    m_steps.append(std::move(step));
    if (m_started && !m_waiting)
        QTimer::singleShot(0, this, &ScriptedPeer::advance);
    return *this;
}

// The line is given without its line end, which is removed from the received one before comparing.
ScriptedPeer &ScriptedPeer::expectLine(const QByteArray &line)
{
    return add({Kind::ExpectLine, line, {}, {}, 0});
}

// The pattern must cover the whole line: "NICK" does not match "NICK ann".
ScriptedPeer &ScriptedPeer::expectLineMatching(const QString &pattern)
{
    return add({Kind::ExpectMatch, {}, QRegularExpression(QRegularExpression::anchoredPattern(pattern)), {}, 0});
}

// Unlike expectLineMatching(), lines that don't match are passed over instead of failing the
// script.
ScriptedPeer &ScriptedPeer::waitForLine(const QString &pattern)
{
    return add({Kind::WaitLine, {}, QRegularExpression(QRegularExpression::anchoredPattern(pattern)), {}, 0});
}

// Compares raw bytes, so line ends count and must be included.
ScriptedPeer &ScriptedPeer::expectBytes(const QByteArray &bytes)
{
    return add({Kind::ExpectBytes, bytes, {}, {}, 0});
}

ScriptedPeer &ScriptedPeer::expectClose()
{
    return add({Kind::ExpectClose, {}, {}, {}, 0});
}

ScriptedPeer &ScriptedPeer::send(const QByteArray &bytes)
{
    return add({Kind::Send, bytes, {}, {}, 0});
}

ScriptedPeer &ScriptedPeer::sendLine(const QByteArray &line)
{
    return add({Kind::Send, line + "\r\n", {}, {}, 0});
}

// The delay follows every chunk, the last one included: three chunks at 20 ms hold the script for
// at least 60 ms.
ScriptedPeer &ScriptedPeer::sendChunks(const QList<QByteArray> &chunks, int delayMs)
{
    return add({Kind::SendChunks, {}, {}, chunks, delayMs});
}

ScriptedPeer &ScriptedPeer::pause(int ms)
{
    return add({Kind::Pause, {}, {}, {}, ms});
}

ScriptedPeer &ScriptedPeer::close()
{
    return add({Kind::Close, {}, {}, {}, 0});
}

ScriptedPeer &ScriptedPeer::reset()
{
    return add({Kind::Reset, {}, {}, {}, 0});
}

// Needed for the second and later connections; the first is attached without a step.
ScriptedPeer &ScriptedPeer::acceptNext()
{
    return add({Kind::AcceptNext, {}, {}, {}, 0});
}

bool ScriptedPeer::listen()
{
    return listenOn(QStringLiteral("127.0.0.1"));
}

bool ScriptedPeer::listenOn(const QString &address)
{
    // Port 0 lets the system choose a free one, which port() then returns.
    if (!m_server.listen(QHostAddress(address), 0))
        return false;
    m_address = address;
    m_started = true;
    return true;
}

void ScriptedPeer::connectTo(const QString &host, quint16 port)
{
    auto *socket = new QTcpSocket(this);
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        ++m_connections;
        m_started = true;
        attach(socket);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        // Once attached, an error such as the other side closing is left to the steps to judge;
        // only a connect that never succeeded fails the script here.
        if (m_socket != socket)
            fail(QStringLiteral("cannot connect: ") + socket->errorString());
    });
    socket->connectToHost(host, port);
}

quint16 ScriptedPeer::port() const
{
    return m_server.serverPort();
}

void ScriptedPeer::onNewConnection()
{
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        s->setParent(this);
        ++m_connections;
        if (!m_socket && m_connections == 1) {
            attach(s);
        } else {
            // Held until an acceptNext() step takes it; bytes buffer meanwhile.
            m_pending.append(s);
            if (!m_waiting)
                advance();
        }
    }
}

// Starts a connection with an empty record, so receivedLines() covers the current connection only.
// The socket may have been held for a while: its bytes and even its close can have come before the
// signals below were connected, so both are picked up by hand.
void ScriptedPeer::attach(QTcpSocket *socket)
{
    m_socket = socket;
    m_received.clear();
    m_consumed = 0;
    m_closed = socket->state() == QAbstractSocket::UnconnectedState;
    m_received += socket->readAll();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        // After acceptNext() the earlier socket may still signal; its data must not mix with the
        // new connection's.
        if (m_socket != socket)
            return;
        m_received += socket->readAll();
        if (!m_waiting)
            advance();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (m_socket != socket)
            return;
        // Our own abort closes the socket before it says so.
        if (socket->isOpen())
            m_received += socket->readAll();
        m_closed = true;
        if (!m_waiting)
            advance();
    });
    advance();
}

// Moves m_consumed past the line and leaves m_received whole. With "A\r\nB\r\nC" and m_consumed at
// 3 it gives "B" and moves to 6; the next call returns false until C's line feed arrives.
bool ScriptedPeer::takeLine(QByteArray *line)
{
    const qsizetype end = m_received.indexOf('\n', m_consumed);
    if (end < 0)
        return false;
    *line = chopLineEnd(m_received.mid(m_consumed, end + 1 - m_consumed));
    m_consumed = end + 1;
    return true;
}

// Keeps the first reason only, as later ones tend to follow from it. Steps are numbered from 1 in
// the message, while m_step counts from 0.
void ScriptedPeer::fail(const QString &reason)
{
    if (!m_failure.isEmpty())
        return;
    m_failure = QStringLiteral("step %1: %2").arg(m_step + 1).arg(reason);
    Q_EMIT scriptFailed(m_failure);
}

// m_step is raised before the signals, so a handler sees the number of steps done. Steps added
// after the end make scriptFinished come again once they are through.
void ScriptedPeer::completeStep()
{
    ++m_step;
    m_chunk = 0;
    Q_EMIT stepDone(m_step);
    if (m_step >= m_steps.size())
        Q_EMIT scriptFinished();
}

void ScriptedPeer::advance()
{
    // Socket signals can fire inside a step (a close emits disconnected at
    // once); run the script from the outermost call only.
    if (m_advancing) {
        // The running call may already have passed the check this event affects, so it is told to
        // go round once more; otherwise the script could wait for an event that has come and gone.
        m_again = true;
        return;
    }
    m_advancing = true;
    do {
        m_again = false;
        advanceSteps();
    } while (m_again);
    m_advancing = false;
}

// In the switch, return leaves the step current until the next event, while break goes on to the
// step after it.
void ScriptedPeer::advanceSteps()
{
    while (m_failure.isEmpty() && !m_waiting && m_step < m_steps.size()) {
        const Step &step = m_steps[m_step];
        // Handled before the socket check, since this step brings its own socket. Held sockets
        // that have been deleted meanwhile are skipped, and with none left the step waits for
        // onNewConnection().
        if (step.kind == Kind::AcceptNext) {
            while (!m_pending.isEmpty() && !m_pending.first())
                m_pending.removeFirst();
            if (m_pending.isEmpty())
                return;
            QTcpSocket *next = m_pending.takeFirst();
            completeStep();
            attach(next);
            continue;
        }
        if (!m_socket) {
            return;
        }
        switch (step.kind) {
        case Kind::ExpectLine:
        case Kind::ExpectMatch: {
            QByteArray line;
            // Lines are taken before m_closed is looked at, so what the program sent just before
            // closing still counts.
            if (!takeLine(&line)) {
                if (m_closed)
                    fail(QStringLiteral("connection closed while waiting for a line"));
                return;
            }
            const bool ok = step.kind == Kind::ExpectLine
                                ? line == step.bytes
                                : step.pattern.match(QString::fromUtf8(line)).hasMatch();
            if (!ok) {
                fail(QStringLiteral("expected \"%1\", got \"%2\"")
                         .arg(step.kind == Kind::ExpectLine ? shown(step.bytes) : step.pattern.pattern(),
                              shown(line)));
                return;
            }
            completeStep();
            break;
        }
        case Kind::WaitLine: {
            QByteArray line;
            bool found = false;
            // Lines passed over here are used up and not seen by later steps.
            while (!found && takeLine(&line))
                found = step.pattern.match(QString::fromUtf8(line)).hasMatch();
            if (!found) {
                if (m_closed)
                    fail(QStringLiteral("connection closed before a line matching \"%1\"")
                             .arg(step.pattern.pattern()));
                return;
            }
            completeStep();
            break;
        }
        case Kind::ExpectBytes: {
            // Nothing is compared until the full count is there: with 3 of 4 bytes the step waits,
            // even if the first is already wrong.
            if (m_received.size() - m_consumed < step.bytes.size()) {
                if (m_closed)
                    fail(QStringLiteral("connection closed while waiting for %1 bytes").arg(step.bytes.size()));
                return;
            }
            const QByteArray got = m_received.mid(m_consumed, step.bytes.size());
            m_consumed += step.bytes.size();
            if (got != step.bytes) {
                fail(QStringLiteral("expected bytes \"%1\", got \"%2\"").arg(shown(step.bytes), shown(got)));
                return;
            }
            completeStep();
            break;
        }
        // Received bytes that no step has read do not hinder this step.
        case Kind::ExpectClose:
            if (!m_closed)
                return;
            completeStep();
            break;
        case Kind::Send:
            if (m_socket->state() != QAbstractSocket::ConnectedState) {
                fail(QStringLiteral("connection closed before sending"));
                return;
            }
            m_socket->write(step.bytes);
            m_socket->flush();
            completeStep();
            break;
        case Kind::SendChunks:
            // Each pass sends one chunk and waits; the pass after the last delay finds m_chunk at
            // the end and completes the step. An empty list completes at once.
            if (m_chunk >= step.chunks.size()) {
                completeStep();
                break;
            }
            if (m_socket->state() != QAbstractSocket::ConnectedState) {
                fail(QStringLiteral("connection closed before sending"));
                return;
            }
            m_socket->write(step.chunks[m_chunk++]);
            m_socket->flush();
            // Keeps arriving data or a disconnect from calling advance() and sending the next
            // chunk too soon.
            m_waiting = true;
            QTimer::singleShot(step.ms, this, [this] {
                m_waiting = false;
                advance();
            });
            return;
        case Kind::Pause:
            m_waiting = true;
            QTimer::singleShot(step.ms, this, [this] {
                m_waiting = false;
                completeStep();
                advance();
            });
            return;
        case Kind::Close:
            // Bytes still waiting to be written go out before the connection closes, so a send
            // step just before this one is not cut short.
            m_socket->disconnectFromHost();
            completeStep();
            break;
        case Kind::Reset: {
            // No linger time: the close drops the connection with a reset.
            const struct linger now {1, 0};
            ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            // Has to follow the option: the linger setting acts at close, and the descriptor is
            // gone afterwards.
            m_socket->abort();
            completeStep();
            break;
        }
        case Kind::AcceptNext:
            break;
        }
    }
}

// Reads from the start of the record whatever the steps have used, and leaves out a last line that
// is still incomplete.
QList<QByteArray> ScriptedPeer::receivedLines() const
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype end = m_received.indexOf('\n', pos);
        if (end < 0)
            break;
        lines.append(chopLineEnd(m_received.mid(pos, end + 1 - pos)));
        pos = end + 1;
    }
    return lines;
}

// Counts completed steps; a failed script gives false even if it had reached the count.
bool ScriptedPeer::waitForStep(int count, int timeoutMs)
{
    return waitFor([&] { return failed() || m_step >= count; }, timeoutMs) && !failed();
}

// A failure ends the wait early instead of using up the timeout.
bool ScriptedPeer::waitFinished(int timeoutMs)
{
    return waitFor([&] { return failed() || finished(); }, timeoutMs) && finished();
}

bool ScriptedPeer::waitForConnection(int timeoutMs)
{
    return waitFor([&] { return m_connections > 0; }, timeoutMs);
}

// Also finds lines received before the call or already used by steps, and takes nothing away from
// the script.
bool ScriptedPeer::waitForReceivedLine(const QString &pattern, int timeoutMs)
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    return waitFor(
        [&] {
            for (const QByteArray &line : receivedLines())
                if (re.match(QString::fromUtf8(line)).hasMatch())
                    return true;
            return false;
        },
        timeoutMs);
}
