#pragma once
// A loopback TCP peer that plays a fixed exchange, for protocol cases a real
// server will not produce (malformed lines, odd numerics, proxy replies,
// lines cut into pieces).
//
//   ScriptedPeer peer;
//   peer.expectLineMatching("NICK .*")
//       .sendLine(":srv 001 me :hi")
//       .sendChunks({":srv 00", "5 me A=1\r", "\n"})
//       .close();
//   ASSERT_TRUE(peer.listen());
//   ... connect the code under test to peer.host(), peer.port() ...
//   ASSERT_TRUE(peer.waitFinished(5000)) << peer.failure();
//
// Steps run in order on the first accepted connection; acceptNext() moves the
// rest of the script onto the next connection. A mismatch stops the script
// and records the reason in failure(). connectTo() plays the same script as
// the connecting side instead.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

class ScriptedPeer : public QObject {
    Q_OBJECT
public:
    explicit ScriptedPeer(QObject *parent = nullptr);
    ~ScriptedPeer() override;

    // Script steps (chainable). Lines are compared without their line end
    // (LF, CR LF).
    ScriptedPeer &expectLine(const QByteArray &line);
    // The next line must match the whole pattern.
    ScriptedPeer &expectLineMatching(const QString &pattern);
    // Skips received lines until one matches the whole pattern.
    ScriptedPeer &waitForLine(const QString &pattern);
    // The next raw bytes must be exactly these (binary hand-shakes).
    ScriptedPeer &expectBytes(const QByteArray &bytes);
    // Waits until the other side closes the connection.
    ScriptedPeer &expectClose();
    ScriptedPeer &send(const QByteArray &bytes);
    // Sends the line followed by CR LF.
    ScriptedPeer &sendLine(const QByteArray &line);
    // Sends each chunk on its own, delayMs apart, so the other side sees
    // them in separate reads.
    ScriptedPeer &sendChunks(const QList<QByteArray> &chunks, int delayMs = 30);
    ScriptedPeer &pause(int ms);
    // Closes the connection after what was sent has been written.
    ScriptedPeer &close();
    // Resets the connection (TCP RST): what the other side has not read yet
    // is lost, and its next read or write fails.
    ScriptedPeer &reset();
    // Continues the script on the next accepted connection.
    ScriptedPeer &acceptNext();

    // Listens on 127.0.0.1 on a free port and plays the script on the first
    // connection.
    bool listen();
    // Listens on the given address instead (a test's own network namespace).
    bool listenOn(const QString &address);
    // Connects to host:port and plays the script there.
    void connectTo(const QString &host, quint16 port);
    QString host() const { return m_address; }
    quint16 port() const;

    int stepCount() const { return int(m_steps.size()); }
    int stepsDone() const { return m_step; }
    bool finished() const { return m_step >= m_steps.size() && m_failure.isEmpty(); }
    bool failed() const { return !m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    int connectionCount() const { return m_connections; }
    // Every byte received on the current connection.
    QByteArray received() const { return m_received; }
    // The lines received on the current connection, line ends removed.
    QList<QByteArray> receivedLines() const;
    bool connectionClosed() const { return m_closed; }

    // Wait with a deadline, running the event loop meanwhile. False on
    // timeout or when the script failed.
    bool waitForStep(int count, int timeoutMs);
    bool waitFinished(int timeoutMs);
    bool waitForConnection(int timeoutMs);
    // Waits until the received bytes hold a line matching the pattern.
    bool waitForReceivedLine(const QString &pattern, int timeoutMs);

Q_SIGNALS:
    void stepDone(int count);
    void scriptFinished();
    void scriptFailed(const QString &reason);

private:
    enum class Kind { ExpectLine, ExpectMatch, WaitLine, ExpectBytes, ExpectClose, Send, SendChunks, Pause, Close,
                      Reset, AcceptNext };
    struct Step {
        Kind kind;
        QByteArray bytes;
        QRegularExpression pattern;
        QList<QByteArray> chunks;
        int ms = 0;
    };

    ScriptedPeer &add(Step step);
    void attach(QTcpSocket *socket);
    void onNewConnection();
    void advance();
    void advanceSteps();
    bool takeLine(QByteArray *line);
    void fail(const QString &reason);
    void completeStep();

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_pending;
    QPointer<QTcpSocket> m_socket;
    QList<Step> m_steps;
    int m_step = 0;
    int m_chunk = 0;
    bool m_waiting = false; // a timed step is in progress
    bool m_started = false;
    bool m_advancing = false;
    bool m_again = false;
    bool m_closed = false;
    int m_connections = 0;
    QByteArray m_received;
    qsizetype m_consumed = 0;
    QString m_failure;
    QString m_address = QStringLiteral("127.0.0.1");
};
