#pragma once
// Helpers for tests of clsServer: a recorder of the events and window lines a
// connection raises, and the settings a connect needs.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "connection/server/clsServer.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "support/ScriptedPeer.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "support/ServerEventSignals.h"

// Records what a connection tells the world. Every argument is copied.
class ServerRecorder : public QObject {
public:
    explicit ServerRecorder(clsServer &server) : events(server)
    {
        connect(&events, &ServerEventSignals::ServerMessage, this,
                [this](QString &trigger, QString &message) { messages << message; });
        connect(&server, &clsServer::ConsoleText, this, [this](const QString &text, int slot) { console << text; });
        connect(&events, &ServerEventSignals::SocketClosed, this, [this] { ++closed; });
        connect(&events, &ServerEventSignals::SocketConnected, this, [this] { ++connected; });
        connect(&events, &ServerEventSignals::SocketError, this, [this](QString &d) { errors << d; });
        connect(&server, &clsServer::DebugText, this, [this](const QString &t) { debug << t; });
        connect(&server, &clsServer::DataReceived, this, [this](const QByteArray &b) { received += b; });
        connect(&events, &ServerEventSignals::ServerConnected, this, [this] { ++registered; });
    }

    // True once a received line begins with the text (after the source).
    bool gotLineWith(const QByteArray &part) const { return received.contains(part); }
    bool messageContains(const QString &part) const
    {
        for (const QString &m : messages)
            if (m.contains(part))
                return true;
        return false;
    }
    QString allMessages() const { return messages.join(QStringLiteral(" | ")); }

    // The connection's events as signals (the recorder's own come first).
    ServerEventSignals events;

    QStringList messages;
    QStringList console;
    QStringList errors;
    QStringList debug;
    QByteArray received;
    int closed = 0;
    int connected = 0;
    int registered = 0;
};

// A main settings file in a temporary program folder, with the program's
// connect time-out (a TLS hand-shake with a real server may take ten seconds
// on a busy machine in the sanitizer build); tests of the time-out set their own.
class ServerTestFolder : public TempProgramFolder {
public:
    ServerTestFolder()
    {
        program().MainIniPath = file(QStringLiteral("velmora.ini"));
        set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectTimeOut"), QStringLiteral("60"));
    }
    void set(const QString &section, const QString &key, const QString &value)
    {
        WriteINI(program().MainIniPath, section, key, value);
    }
};

// Bytes from their values (binary hand-shakes).
inline QByteArray bytesFrom(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The settings a connect reads: host, port, ident, full name, nick.
inline void fillServer(clsServer &s, const QString &host, quint16 port, const QString &nick = QStringLiteral("velnick"),
                       const QString &ident = QStringLiteral("velident"),
                       const QString &fullName = QStringLiteral("Velmora Test"))
{
    s.setServerSetting(0, host);
    s.setServerSetting(4, QString::number(port));
    s.setServerSetting(5, ident);
    s.setServerSetting(8, fullName);
    s.setServerSetting(9, nick);
    s.setIdentPort(0);
}

// Expects the lines a connect registers with: CAP LS, NICK and USER.
inline ScriptedPeer &expectRegistration(ScriptedPeer &peer)
{
    return peer.expectLine("CAP LS 302")
        .expectLineMatching(QStringLiteral("NICK .*"))
        .expectLineMatching(QStringLiteral("USER .*"));
}

// Connects s to the scripted server, which takes the registration lines
// (and whatever the caller scripted before).
inline ::testing::AssertionResult connectToPeer(clsServer &s, ScriptedPeer &peer)
{
    expectRegistration(peer);
    if (!peer.listen())
        return ::testing::AssertionFailure() << "peer cannot listen";
    fillServer(s, peer.host(), peer.port());
    s.SetConnectedState(true);
    if (!peer.waitFinished(5000))
        return ::testing::AssertionFailure() << peer.failure().toStdString();
    return ::testing::AssertionSuccess();
}

// Whether the kernel sends each write of the connection as it comes, without
// holding it back until the peer has acknowledged the writes before it.
inline bool writesLeaveAtOnce(const ServerStream *stream)
{
    int on = 0;
    socklen_t size = sizeof on;
    return stream && stream->descriptor() != -1 &&
           getsockopt(int(stream->descriptor()), IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 && on != 0;
}

// No connection is open or being opened.
inline bool streamIdle(const clsServer &s)
{
    return !s.Stream() || s.Stream()->state() == ServerStream::State::Unconnected;
}

// A connected connection and its scripted server, registration lines (CAP LS,
// NICK, USER) eaten.
struct Connected {
    ServerTestFolder folder;
    ScriptedPeer peer;
    clsServer server;
    ServerRecorder rec{server};

    ::testing::AssertionResult open() { return connectToPeer(server, peer); }
    // Lines received after registration.
    // Waits until nothing new has arrived for a while, so a loaded machine
    // that is slow to carry the lines over loopback does not cut them off.
    QList<QByteArray> sentLines()
    {
        qsizetype seen = -1;
        QElapsedTimer total;
        total.start();
        for (;;) {
            spinEventLoop(60);
            const qsizetype now = peer.receivedLines().size();
            if (now == seen || total.elapsed() > 3000)
                break;
            seen = now;
        }
        QList<QByteArray> lines = peer.receivedLines();
        return lines.mid(3);
    }
};
