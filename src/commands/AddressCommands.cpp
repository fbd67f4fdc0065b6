// Address look-ups and conversions: /dns, /longip and /iplong.
#include "commands/AddressCommands.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <cmath>

#include "commands/CommandGroups.h"
#include "commands/HostResolver.h"
#include "commands/Interpreter.h"
#include "commands/NumberText.h"
#include "connection/clsServer.h"
#include "connection/colServerList.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"

namespace {

bool connectionGone(qint16 key)
{
    const auto &connections = program().Connections;
    return key != 0 && (!connections || !connections->ItemExists(key));
}

// The look-up routine's own failure line: where the key says.
void unableToResolve(qint16 key, const QString &what)
{
    const QString text = QStringLiteral("* Unable to resolve Address ") + what;
    if (key == -1)
        return;
    if (key == 0) {
        if (ChildWindow *console = program().OpenWindows ? program().OpenWindows->Console() : nullptr)
            console->AddTextForConnection(text, 0, SlotColor(Slot::ServerMessage));
        return;
    }
    AddTextCurrent(text, key, SlotColor(Slot::ServerMessage), Activity::Message);
}

void information(qint16 key, const QString &text)
{
    AddTextCurrent(text, key, SlotColor(Slot::ServerMessage), Activity::Message);
}

bool isDottedAddress(const QString &text)
{
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol &&
           text.count(u'.') == 3;
}

} // namespace

// ---- Pending look-ups ----------------------------------------------------------

DnsRequests::DnsRequests(Interpreter &interpreter) : m_interpreter(interpreter) {}

void DnsRequests::AskForHost(clsServer &server, qint16 connectionKey, const QString &nick, bool ownNick)
{
    // The connection takes the reply for this nick, once, and hands its host
    // over as data.
    server.setCheckDNSHost(ownNick ? 2 : 1);
    server.setDnsNick(nick);
    server.DnsHostFound = [connectionKey](const QString &host, qint16 mode) {
        if (Interpreter *interpreter = CurrentInterpreter())
            interpreter->dns().LookUpHost(connectionKey, host, mode == 2);
    };
    QPointer<clsServer> waiting(&server);
    QTimer::singleShot(ReplyDeadlineMs, this, [waiting, nick] {
        if (waiting && waiting->CheckDNSHost() != 0 && waiting->DnsNick() == nick) {
            waiting->setCheckDNSHost(0);
            waiting->setDnsNick(QString());
        }
    });
}

void DnsRequests::LookUpHost(qint16 connectionKey, const QString &host, bool ownHost)
{
    QPointer<DnsRequests> self(this);
    m_interpreter.resolver().LookUpHost(host, [self, connectionKey, host, ownHost](const QString &address) {
        if (!self || connectionGone(connectionKey))
            return;
        if (address.isEmpty()) {
            // A failed look-up keeps the address stored before.
            unableToResolve(connectionKey, host);
            return;
        }
        const QString path = program().MainIniPath;
        if (ownHost && ReadINILong(path, QString::fromLatin1(Ini::Dcc::DCCAutoGetRouterIP.section),
                                   QString::fromLatin1(Ini::Dcc::DCCAutoGetRouterIP.key), 1) == 1)
            WriteKey(path, Ini::Dcc::DCCRouterIP, address);
        information(connectionKey, QStringLiteral("* ") + host + QStringLiteral(" resolved to ") + address);
    });
}

void DnsRequests::LookUpAddress(qint16 connectionKey, const QString &address)
{
    if (!isDottedAddress(address))
        return;
    QPointer<DnsRequests> self(this);
    m_interpreter.resolver().LookUpAddress(address, [self, connectionKey, address](const QString &name) {
        if (!self || connectionGone(connectionKey))
            return;
        if (name.isEmpty()) {
            unableToResolve(connectionKey, address);
            return;
        }
        information(connectionKey, QStringLiteral("* Reverse DNS ") + address + QStringLiteral(" resolved to ") + name);
    });
}

// ---- Commands --------------------------------------------------------------------

namespace {

void dns(CommandCall &c)
{
    DnsRequests &requests = c.interpreter.dns();
    if (c.params.isEmpty()) {
        QTcpSocket *socket = c.server().ServerSocket();
        c.Info(QStringLiteral("* Resolved to ") + (socket ? socket->localAddress().toString() : QString()));
        return;
    }
    if (c.paramsHaveBlank()) {
        if (c.Word(0).toUpper() == QLatin1String("-R"))
            requests.LookUpAddress(c.key, c.Word(1));
        return;
    }
    if (!c.params.contains(u'.')) {
        clsServer &server = c.server();
        requests.AskForHost(server, c.key, c.params, c.params == server.ServerSetting(9));
        c.Send(QStringLiteral("USERHOST ") + c.params);
        return;
    }
    requests.LookUpHost(c.key, c.params, false);
}

// Dotted address of a 32-bit value, most significant byte first.
QString numberToAddress(quint32 value)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24)
        .arg((value >> 16) & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg(value & 0xFF);
}

void longIp(CommandCall &c)
{
    const std::optional<double> number = NumericValue(c.params);
    if (!number)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    if (*number < 0 || *number >= 4294967296.0)
        throw RuntimeError(6, QStringLiteral("Overflow"));
    // Taken as a signed 32-bit value first, as the address helpers do.
    const double signedValue = *number > 2147483647.0 ? *number - 4294967296.0 : *number;
    const double rounded = std::nearbyint(signedValue);
    if (rounded < -2147483648.0 || rounded > 2147483647.0)
        throw RuntimeError(6, QStringLiteral("Overflow"));
    const auto value = quint32(qint32(rounded));
    c.Error(QStringLiteral("IP From Long=") + numberToAddress(value));
}

void ipLong(CommandCall &c)
{
    // The system's parser, with its short and hexadecimal forms; a text it
    // rejects gives all bits set.
    in_addr address{};
    const QByteArray text = c.params.toLatin1();
    quint32 value = 0xFFFFFFFFu;
    if (inet_aton(text.constData(), &address) != 0)
        value = ntohl(address.s_addr);
    c.Error(QStringLiteral("Long from IP=") + QString::number(value));
}

} // namespace

void AddAddressCommands(CommandTable &table)
{
    table.Add(QStringLiteral("/dns"), dns);
    table.Add(QStringLiteral("/longip"), longIp);
    table.Add(QStringLiteral("/iplong"), ipLong);
}
