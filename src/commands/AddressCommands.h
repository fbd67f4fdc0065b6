#pragma once
// /dns look-ups that outlive the command: the host of a nick asked from the
// server with USERHOST, and the name look-ups, whose answers arrive later.

#include <QObject>
#include <QString>

class Interpreter;
class clsServer;

class DnsRequests : public QObject {
public:
    // A USERHOST answer that has not come by then is no longer waited for.
    static constexpr int ReplyDeadlineMs = 60000;

    explicit DnsRequests(Interpreter &interpreter);

    // Asks the server for the nick's address; the answer for that nick (and
    // only it) is looked up once. ownNick: the address is the user's own, for
    // DCC offers.
    void AskForHost(clsServer &server, qint16 connectionKey, const QString &nick, bool ownNick);
    // Resolves a host name and reports the address for the connection; with
    // ownHost the address is also stored for DCC offers.
    void LookUpHost(qint16 connectionKey, const QString &host, bool ownHost);
    // The server's USERHOST reply for the nick asked about: its host is
    // looked up when it is a host name; an empty host (the reply named
    // nobody: the nick is not on the network) or any other text ends the
    // look-up with its failure line.
    void HostFound(qint16 connectionKey, const QString &nick, const QString &host, bool ownNick);
    // Resolves a dotted address to a name.
    void LookUpAddress(qint16 connectionKey, const QString &address);

private:
    Interpreter &m_interpreter;
};
