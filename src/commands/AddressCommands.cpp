// Address look-ups and conversions: /dns, /longip and /iplong.
#include "commands/AddressCommands.h"
#include "dcc/AddressHelpers.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

#include "commands/CommandGroups.h"
#include "commands/HostResolver.h"
#include "commands/Interpreter.h"
#include "commands/NumberText.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "platform/IpAddress.h"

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

// A host name or address as a USERHOST reply can carry one; anything else is
// not looked up at all.
bool isHostText(const QString &host)
{
    if (host.isEmpty() || host.size() > 255)
        return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-' ||
              u == '_' || u == ':'))
            return false;
    }
    return true;
}

// The own address for DCC offers, when the settings let /dns set it.
void storeOwnAddress(const QString &address)
{
    const QString path = program().MainIniPath;
    if (ReadINILong(path, QString::fromLatin1(Ini::Dcc::DCCAutoGetRouterIP.section),
                    QString::fromLatin1(Ini::Dcc::DCCAutoGetRouterIP.key), 1) == 1)
        WriteKey(path, Ini::Dcc::DCCRouterIP, address);
}

bool isDottedAddress(const QString &text)
{
    return IpAddress::Parse(text).family() == IpAddress::Family::V4 && text.count(u'.') == 3;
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
    server.DnsHostFound = [connectionKey, nick](const QString &host, qint16 mode) {
        Interpreter *interpreter = CurrentInterpreter();
        if (!interpreter)
            return;
        interpreter->dns().HostFound(connectionKey, nick, host, mode == 2);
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
        // A failed look-up of the own host leaves no stale address for
        // DCC offers.
        if (ownHost)
            storeOwnAddress(address);
        if (address.isEmpty()) {
            unableToResolve(connectionKey, host);
            return;
        }
        information(connectionKey, QStringLiteral("* ") + host + QStringLiteral(" resolved to ") + address);
    });
}

void DnsRequests::HostFound(qint16 connectionKey, const QString &nick, const QString &reported, bool ownNick)
{
    const QString host = LookupHostText(reported);
    if (isHostText(host)) {
        LookUpHost(connectionKey, host, ownNick);
        return;
    }
    if (connectionGone(connectionKey))
        return;
    if (ownNick)
        storeOwnAddress(QString());
    unableToResolve(connectionKey, host.isEmpty() ? nick + QStringLiteral(": no such nick") : host);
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
        c.Info(QStringLiteral("* Resolved to ") + c.server().SocketLocalAddress().toString());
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
    // Without a connection the answer is shown all the same: a look-up
    // that succeeds and shows nothing would look failed.
    requests.LookUpHost(c.key, c.params, false);
}

void longIp(CommandCall &c)
{
    const std::optional<double> number = NumericValue(c.params);
    if (!number)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    c.Error(QStringLiteral("IP From Long=") + NumberToAddress(SignedValue(*number)));
}

void ipLong(CommandCall &c)
{
    // Short and hexadecimal forms as the system's parser takes them; a text
    // that is no address gives all bits set.
    c.Error(QStringLiteral("Long from IP=") + QString::number(UnsignedValue(AddressToNumber(c.params))));
}

} // namespace

void AddAddressCommands(CommandTable &table)
{
    table.Add(QStringLiteral("/dns"), dns);
    table.Add(QStringLiteral("/longip"), longIp);
    table.Add(QStringLiteral("/iplong"), ipLong);
}
