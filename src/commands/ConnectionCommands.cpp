// Opening, closing and steering connections: /server, /joinserv and
// /joinserver, /quit, /quitall, /disconnect, /reconnect, /nick with
// /nickname and /handle, /scid, /serveredit and /cap.
#include <cmath>

#include "commands/CommandGroups.h"
#include "commands/CommandHost.h"
#include "commands/Interpreter.h"
#include "commands/NumberText.h"
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/FavoriteReload.h"
#include "connection/road/TlsQuestion.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/ServerAddress.h"
#include "core/Settings.h"
#include "core/SettingsSchema.h"
#include "servers/clsServerSetting.h"
#include "servers/colServerSetting.h"

namespace {

// Appears only in usage and error texts; no connection is made to it.
const QString ExampleServer = QStringLiteral("irc.example.net");
constexpr qint32 DefaultPort = 6667;
// List indexes from here up belong to connections opened with /server, lower ones to favourites.
// reuseConnection accepts only the first kind, and reconnect reloads settings only for the second.
constexpr int FirstServerCommandListIndex = 1000;

// Text that IniLong cannot read as a number ends the command with error 13 instead of falling back
// to a default port.
qint32 portNumber(const QString &text)
{
    const std::optional<qint32> port = IniLong(text);
    if (!port)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    return *port;
}

// A port; "+port" asks for TLS.
qint32 portNumber(const QString &text, bool &tls)
{
    // tls is only ever set here, not cleared, so a TLS choice made earlier by -ssl survives a port
    // without "+".
    if (text.startsWith(u'+')) {
        tls = true;
        return portNumber(text.mid(1));
    }
    return portNumber(text);
}

// "host:port" or "host" with the default port (the TLS one when tls is set).
void hostAndPort(const QString &text, QString &host, qint32 &port, bool &tls)
{
    // "host:+port" asks for TLS as "+port" does.
    QString t = text;
    // The plus is cut out before the address is split: "host:+7000" sets tls and becomes
    // "host:7000". This has to happen first, because tls also decides the default port below.
    if (const qsizetype plus = t.lastIndexOf(QLatin1String(":+")); plus >= 0) {
        tls = true;
        t.remove(plus + 1, 1);
    }
    // "host:port", "[v6]:port", "[v6]" and a bare IPv6 address.
    if (const ServerAddress address = SplitServerAddress(t); !address.badPort) {
        host = address.host;
        port = address.port.isEmpty() ? (tls ? Tls::DefaultPort : DefaultPort) : portNumber(address.port);
        return;
    }
    // Reached when SplitServerAddress rejects the port. The original text is split at its first
    // colon, and portNumber then reads the rest or throws.
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) {
        host = text;
        port = tls ? Tls::DefaultPort : DefaultPort;
        return;
    }
    host = text.left(colon);
    port = portNumber(text.mid(colon + 1), tls);
}

// Reads the main ini file on each call, so a changed setting counts from the next /server on.
QString mainSetting(const char *key, const QString &defaultValue)
{
    return ReadINI(program().MainIniPath, QString::fromLatin1(Ini::Section::MainSettings), QString::fromLatin1(key),
                   defaultValue);
}

// The line goes to the active channel or query window, and otherwise to the console's view for
// this connection. With no console either, nothing is shown.
void invalidServerNumber(CommandCall &c)
{
    const QString text = QStringLiteral("* Invalid server number");
    ChildWindow *active = ActiveChildWindow();
    if (active && (active->Kind() == WindowKind::Channel || active->Kind() == WindowKind::Query)) {
        active->AddText(text, SlotColor(Slot::ErrorMessage));
        return;
    }
    if (ChildWindow *console = program().OpenWindows ? program().OpenWindows->Console() : nullptr)
        console->AddTextForConnection(text, c.key, SlotColor(Slot::ErrorMessage));
}

// Points a closed /server connection at another host (-c).
void reuseConnection(CommandCall &c, const QString &host, qint32 port, bool tls)
{
    clsServer *server = c.connection();
    if (!server)
        return;
    // State 0 is a closed connection. Any other state is refused, so a connection in use never has
    // its host changed underneath it.
    if (server->ConnectedState() != 0) {
        c.Error(QStringLiteral("* Quit/Disconnect first before attempting to connect to a new server"),
                Activity::Other);
        return;
    }
    // Favourites are refused because /reconnect loads their settings from the list again, while a
    // /server connection keeps what is written here.
    if (server->ListIndex() < FirstServerCommandListIndex) {
        c.Error(QStringLiteral("* Only works with servers not connected from Server List (using /server)"),
                Activity::Other);
        return;
    }
    // These four values are reset before the new host goes into setting 0 and the port into
    // setting 4. Nick and the other settings not named here stay as they were.
    server->setServerSetting(1, QString());
    server->setServerSetting(15, QStringLiteral("False"));
    server->setServerSetting(2, QString());
    server->setServerSetting(20, QString());
    server->setServerSetting(0, host);
    server->setServerSetting(4, QString::number(port));
    server->setSSLConnection(tls);
    // Connecting comes last, when host, port and TLS are all in place.
    server->SetConnectedState(true);
}

// Builds a /server connection in two halves: an entry in FavoriteServers and a connection under
// connectionKey, tied together by the list index. The caller must pass a free key other than 0.
void openConnection(CommandCall &c, qint16 connectionKey, const QString &host, qint32 port, bool tls)
{
    Program &p = program();
    if (!p.FavoriteServers || !p.Connections)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));

    // c.step is raised before each stage, so its value tells how far the command had come when
    // something throws.
    c.step = 107;
    qint16 entryKey = 0;
    // The entry key is fetched before anything is added, so when none is free the command can stop
    // with nothing to undo.
    try {
        entryKey = p.FavoriteServers->NewServerCommandKey();
    } catch (const RuntimeError &) {
        c.Error(QStringLiteral("* Too many servers opened with /server - close one first"));
        return;
    }

    c.step = 108;
    // The entry and the connection start from the one default nick (with
    // "_" for the alternative): two defaults registered under one nick and
    // showed another in the entry.
    const QString entryNick = DefaultNick();
    const QString fullName = mainSetting(Ini::Main::DefaultFullName.key, QString::fromLatin1(Ini::Main::DefaultFullName.defaultValue));
    const auto entry = p.FavoriteServers->Add(entryKey);
    entry->setServer_Name(host);
    entry->setServerPort(port);
    entry->setUseSSL(tls);
    entry->setNick_Name(entryNick);
    entry->setAltNick_Name(entryNick + u'_');
    entry->setIdent_Name(QStringLiteral("velmora5"));
    entry->setQuit_Message(mainSetting(Ini::Main::DefaultQuitMessage.key, QStringLiteral("$randquit")));
    entry->setFull_Name(fullName);
    entry->setServer_Password(QString());
    // Reads the nick back from the entry, so it must come after setNick_Name: "Anna" gives
    // "Anna[A]".
    entry->setAwayNick_Name(entry->Nick_Name() + QStringLiteral("[A]"));
    entry->setShowMOTD(true);
    entry->setSetModeI(true);

    c.step = 109;
    const auto controller = p.Connections->Add(connectionKey);
    clsServer *server = controller->Server();
    // The connection gets its own copies in numbered settings: 0 host, 4 port, 9 nick, 10
    // alternative nick, 8 full name and 16 quit message. Values changed in the entry alone do not
    // reach them here.
    server->setServerSetting(0, host);
    server->setServerSetting(4, QString::number(port));
    server->setServerSetting(9, entryNick);
    server->setServerSetting(5, QStringLiteral("velmora5"));
    server->setServerSetting(8, fullName);
    server->setServerSetting(10, entryNick + u'_');
    server->setServerSetting(11, QStringLiteral("Vel5_[A]"));
    // The connection's own default names the program's web site as the
    // HomePage setting gives it.
    server->setServerSetting(16, mainSetting(Ini::Main::DefaultQuitMessage.key,
                                             QStringLiteral("Velmora IRC Client - ") +
                                                 mainSetting(Ini::Main::HomePage.key,
                                                             QString::fromLatin1(Ini::Main::HomePage.defaultValue))));
    server->setServerSetting(20, QString());
    server->setServerSetting(17, QString());

    c.step = 110;
    ChildWindow *active = ActiveChildWindow();
    if (!active || active->Kind() != WindowKind::Console)
        c.host().ActivateConsole();

    c.step = 111;
    // The list index is one above the entry key, so key 1000 gives index 1001. It is this number
    // that later marks the connection as opened with /server.
    server->setListIndex(qint16(entryKey + 1));
    c.step = 112;
    // The tab must exist before connecting, so that the connection has a view from its first line.
    // It also makes the key the current one, which joinServer relies on.
    c.host().AddServerTab(host, connectionKey);
    c.step = 113;
    server->setSSLConnection(tls);
    server->SetConnectedState(true);
}

// Tries the meanings of the parameters in a fixed order: a favourite's number, a lone -ssl, a
// network name, and last a host with options and port. Only then is a closed connection reused or
// a new one opened.
void serverCommand(CommandCall &c)
{
    c.step = 101;
    if (c.params.isEmpty()) {
        c.Error(QStringLiteral("* No server specified ") + ColorNotation() + QStringLiteral("12/server ") +
                ExampleServer + QStringLiteral(" [port]"));
        return;
    }

    c.step = 102;
    // Applies only when the whole parameter is a number. Rows are typed from 1 but ConnectServer
    // counts from 0, so "/server 3" passes 2; 0 or a number above the count is reported as
    // invalid.
    if (const std::optional<double> number = NumericValue(c.params)) {
        const qint16 n = ToInteger16(*number);
        if (n >= 1 && c.host().FavoriteCount() >= n)
            c.host().ConnectServer(n - 1, c.key);
        else
            invalidServerNumber(c);
        return;
    }

    c.step = 103;
    // Caught here because a lone "-ssl" has no blank and would otherwise be taken for a name to
    // connect to.
    if (c.params.compare(QLatin1String("-ssl"), Qt::CaseInsensitive) == 0) {
        c.Usage(QStringLiteral("/server -ssl ") + ExampleServer + QStringLiteral(" [port]"));
        return;
    }
    // A bare name without "." may name a network; with a port, or as
    // "localhost" or an IP address, it is a host: refusing those as network
    // names left typed addresses with no way to connect.
    if (!c.params.contains(u' ') && SplitServerAddress(c.params).port.isEmpty() && MayNameNetwork(c.params)) {
        c.Error(QStringLiteral("* Using Network names only works if added to the Favorite Server List"));
        return;
    }

    c.step = 104;
    // The result 0 means that no key is free. It is tested only after parsing, since -c needs no
    // new key.
    const qint16 newKey = program().Connections ? program().Connections->NextFreeKey() : 1;

    c.step = 105;
    QString host;
    qint32 port = DefaultPort;
    bool reuse = false;
    bool tls = false;
    if (!c.paramsHaveBlank()) {
        hostAndPort(c.params, host, port, tls);
    } else {
        const QString option = c.Word(0).toUpper();
        if (option == QLatin1String("-SSL")) {
            // -ssl host [port] / -ssl host:port: TLS, port 6697 unless given.
            tls = true;
            // Empty parts are skipped, so doubled blanks do not disturb the count. Two words are
            // the option and "host" or "host:port"; three have the port on its own.
            const QStringList words = c.params.split(u' ', Qt::SkipEmptyParts);
            if (words.size() == 2) {
                hostAndPort(words[1], host, port, tls);
            } else if (words.size() == 3) {
                host = words[1];
                port = portNumber(words[2], tls);
            } else {
                c.Usage(QStringLiteral("/server -ssl ") + ExampleServer + QStringLiteral(" [port]"));
                return;
            }
            if (host.isEmpty()) {
                c.Usage(QStringLiteral("/server -ssl ") + ExampleServer + QStringLiteral(" [port]"));
                return;
            }
        } else if (option == QLatin1String("-M") || option == QLatin1String("-C")) {
            // This splits the whole line, command included, so the host is words[2] here and not
            // words[1] as in the -ssl branch: "/server -m host 7000" has four words.
            const QStringList words = c.line.split(u' ');
            if (words.size() == 4) {
                host = words[2];
                port = portNumber(words[3], tls);
            } else if (words.size() == 3) {
                hostAndPort(words[2], host, port, tls);
            } else {
                c.Usage(QStringLiteral("/server ") + c.Word(0).toLower() + u' ' + ExampleServer +
                        QStringLiteral(" [port]"));
                return;
            }
            // Only -c reuses the connection; -m goes on to open a new one, as a plain /server
            // does.
            reuse = option == QLatin1String("-C");
        } else {
            host = c.Word(0);
            // The port is the last word of the line, and "+7000" turns TLS on here too.
            port = portNumber(c.line.mid(c.line.lastIndexOf(u' ') + 1), tls);
        }
    }

    c.step = 106;
    // Handled before the test of newKey, so -c still works when all connection keys are taken.
    if (reuse) {
        reuseConnection(c, host, port, tls);
        return;
    }
    if (newKey == 0) {
        c.Error(QStringLiteral("* Too many connections open"));
        return;
    }
    openConnection(c, newKey, host, port, tls);
}

// Uses the first two words only, so a port has to be joined to the host: "/joinserv host:7000
// #chan" runs "/server host:7000" and then "/join #chan".
void joinServer(CommandCall &c)
{
    if (c.params.isEmpty() || !c.paramsHaveBlank()) {
        c.Usage(QStringLiteral("/joinserv ") + ExampleServer + QStringLiteral(" #channel"));
        return;
    }
    const QString channel = c.Word(1);
    c.Run(QStringLiteral("/server ") + c.Word(0), qint16(program().CurrentServerKey));
    // The new connection is the current one now; it stores the join until it
    // has registered.
    c.Run(QStringLiteral("/join ") + channel, qint16(program().CurrentServerKey));
}

// Setting 16 may hold identifiers such as $randquit, which are replaced at the moment of quitting.
QString quitMessage(CommandCall &c)
{
    return ParseIdentifiersCopy(c.server().ServerSetting(16), c.key, QString());
}

void quit(CommandCall &c)
{
    clsServer &server = c.server();
    // Set before the connection ends, so that the mark is already there when the closing is
    // noticed.
    server.setStopReconnect(true);
    switch (server.ConnectedState()) {
    case 0:
        c.Error(QStringLiteral("* Server already disconnected"));
        return;
    case 3:
        // In state 3 only the QUIT line is sent and the connection is not closed here. The states
        // between 0 and 3 have no use for a QUIT and are cut off below.
        c.Send(QStringLiteral("QUIT :") + (c.params.isEmpty() ? quitMessage(c) : c.params));
        return;
    default:
        server.SetConnectedState(false);
        return;
    }
}

// Ends every connection, each according to its own state: a QUIT line in state 3, a plain close
// otherwise.
void quitAll(CommandCall &c)
{
    std::optional<QString> message;
    if (!c.params.isEmpty())
        message = c.params;
    const auto &connections = program().Connections;
    if (!connections)
        return;
    for (const auto &controller : connections->NewEnum()) {
        clsServer *server = controller->Server();
        server->setStopReconnect(true);
        if (server->ConnectedState() != 3) {
            server->SetConnectedState(false);
            continue;
        }
        // The default text is built at the first connection that needs it and then shared. It
        // comes from the connection the command was typed on, so all servers get the same message,
        // even a random one.
        if (!message)
            message = quitMessage(c);
        server->SendRaw(QStringLiteral("QUIT :") + *message);
    }
}

// Closes in any state and sends no QUIT line itself, unlike quit.
void disconnect(CommandCall &c)
{
    clsServer &server = c.server();
    server.setStopReconnect(true);
    server.SetConnectedState(false);
}

void reconnect(CommandCall &c)
{
    clsServer *server = c.connection();
    if (!server)
        return;
    if (server->ConnectedState() != 0) {
        c.Error(QStringLiteral("* Server is not disconnected"));
        return;
    }
    const qint16 listIndex = server->ListIndex();
    // A favourite's settings are fetched again, so changes made in the list since the last connect
    // take effect, and its row is marked. Connections opened with /server skip this and use the
    // settings they hold.
    if (listIndex < FirstServerCommandListIndex) {
        ReloadFavoriteSettings(*server, listIndex);
        c.host().MarkFavoriteConnected(listIndex, c.key);
    }
    server->SetConnectedState(true);
}

// /cap alone: what this connection negotiated. /cap with words: a CAP line
// to the server (CAP LIST, CAP REQ :name, ...); its answers update the set.
void cap(CommandCall &c)
{
    clsServer *server = c.connection();
    if (!server) {
        c.Error(QStringLiteral("* You are not connected to a server"));
        return;
    }
    if (!c.params.isEmpty()) {
        // Sub-commands are upper case on the wire.
        const QString sub = c.Word(0).toUpper();
        const QString rest = AfterBlank(c.params, 1);
        // Only the sub-command changes case: "/cap req :sasl" goes out as "CAP REQ :sasl". Without
        // further words no trailing blank is added.
        c.Send(QStringLiteral("CAP ") + sub + (rest.isEmpty() ? QString() : QLatin1Char(' ') + rest));
        return;
    }
    for (const QString &line : server->Caps().Describe())
        c.Info(line);
}

void nick(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Error(QStringLiteral("* No nickname specified ") + ColorNotation() + QStringLiteral("12 /nick NewNick"));
        return;
    }
    // Cleared before the NICK goes out, so the mark is already false when the server answers.
    c.server().setTriedAltNick(false);
    c.Send(QStringLiteral("NICK ") + c.params);
}

void scid(CommandCall &c)
{
    if (!c.paramsHaveBlank()) {
        c.Usage(QStringLiteral("/scid <ServerNumber> /command [parameters]"));
        return;
    }
    // Splits at the first blank only, so the command keeps its own parameters: "/scid 2 join
    // #chan" runs "/join #chan" on connection 2. A first word that is not a number raises error
    // 13.
    const qsizetype blank = c.params.indexOf(u' ');
    const std::optional<double> number = NumericValue(c.params.left(blank));
    if (!number)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    const qint16 target = ToInteger16(*number);
    QString command = c.params.mid(blank + 1);
    if (!command.startsWith(u'/'))
        command.prepend(u'/');
    c.Run(command, target);
}

void serverEdit(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.host().EditSelectedServer(c.key);
        return;
    }
    // More than one word, text that is no number and a row outside the list are all ignored
    // without a message.
    if (c.paramsHaveBlank())
        return;
    const std::optional<double> number = NumericValue(c.params);
    if (!number || *number < 1 || *number > c.host().FavoriteCount())
        return;
    // EditServer counts rows from 1, so the typed number is passed on as it is, unlike in
    // serverCommand.
    c.host().EditServer(ToInteger16(*number), c.key);
}

} // namespace

// The handlers above sit in an unnamed namespace, so this table is the only way to reach them from
// other files. Names that share a handler, such as /nick, /nickname and /handle, behave alike.
void AddConnectionCommands(CommandTable &table)
{
    table.AddSecond(QStringLiteral("/server"), serverCommand);
    table.Add(QStringLiteral("/joinserv"), joinServer);
    table.Add(QStringLiteral("/joinserver"), joinServer);
    table.Add(QStringLiteral("/quit"), quit);
    table.Add(QStringLiteral("/quitall"), quitAll);
    table.Add(QStringLiteral("/disconnect"), disconnect);
    table.Add(QStringLiteral("/reconnect"), reconnect);
    table.Add(QStringLiteral("/nick"), nick);
    table.Add(QStringLiteral("/nickname"), nick);
    table.Add(QStringLiteral("/handle"), nick);
    table.Add(QStringLiteral("/scid"), scid);
    table.Add(QStringLiteral("/serveredit"), serverEdit);
    table.Add(QStringLiteral("/cap"), cap);
}
