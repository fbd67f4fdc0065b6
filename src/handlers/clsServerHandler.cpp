/*
 * Ties one server connection to the windows that show it. Each handler owns its clsServer and
 * registers itself as the receiver of the parser's requests and the connection's events, then
 * sends the results to channel, query or console windows. Those windows are looked up in the
 * program's registry under the connection key, while the console is shared and gets the key along
 * with each text. Construction wires the connection and timers before AddServerDetails fills in
 * the settings, and destruction detaches the callbacks before the connection goes.
 */
#include "handlers/clsServerHandler.h"

#include "connection/server/clsQueue.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/CLiteTimer.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/Services.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "handlers/UserTimerList.h"
#include "windows/MainWindowLink.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmDebug.h"
#include "windows/frmQuery.h"

namespace {
const QString clsServerHandlerModule = QStringLiteral("clsServerHandler");
}

clsServerHandler::clsServerHandler(QObject *parent) : ServerController(parent), m_server(std::make_unique<clsServer>())
{
    subscribe();
    ConnectDebugMirror(m_server.get());

    m_serverLagTimer = new CLiteTimer(this);
    // Both timers are made switched off; making a handler starts no countdown.
    m_serverLagTimer->setEnabled(false);
    m_serverLagTimer->setInterval(180000);

    m_autoAwayTimer = new CLiteTimer(this);
    m_autoAwayTimer->setEnabled(false);
    // The length is read here, once per handler; Server_AwayTimer reads only the on/off setting
    // again.
    const int minutes = AutoAwayMinutes(ReadKey(program().MainIniPath, Ini::Away::AutoAwayTime));
    m_autoAwayTimer->setInterval(minutes * 60000);

    // Without a factory the list stays null, and Server_AddTimer tries again on the first request.
    if (program().MakeUserTimerList)
        m_clientTimers = program().MakeUserTimerList();
    connectServerTimers();
}

// The timers are children of this object. Left to the base class they would outlive the members,
// m_server among them, and could still fire into a handler half gone.
clsServerHandler::~clsServerHandler()
{
    // Teardown: timers first, then the user timers, then the connection.
    delete m_serverLagTimer;
    m_serverLagTimer = nullptr;
    delete m_autoAwayTimer;
    m_autoAwayTimer = nullptr;
    m_clientTimers.reset();
    if (m_server) {
        // Both links point back to this handler and are cut first, so that nothing the connection
        // does while it is destroyed calls into it.
        m_server->setParserWindows(nullptr);
        m_server->setEvents(nullptr);
    }
    m_server.reset();
}

// Turns the setting into whole minutes: "" , "abc", "0" and "-5" all give 30, and " 15 " gives 15.
int clsServerHandler::AutoAwayMinutes(const QString &value)
{
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (!ok || n <= 0)
        return 30;
    // The cap keeps the millisecond interval inside an int: 30000 * 60000 is 1800000000, below the
    // limit of 2147483647. Parsing as 64-bit lets larger entries reach the cap instead of failing.
    return n > 30000 ? 30000 : int(n);
}

void clsServerHandler::subscribe()
{
    clsServer *s = m_server.get();
    s->setParserWindows(this);
    s->setEvents(this);

    // The connection's own lines for its console view.
    connect(s, &clsServer::ConsoleText, this, &clsServerHandler::consoleText);
    connect(s, &clsServer::ConsoleActivity, this, &clsServerHandler::consoleActivity);
    // The lambda uses no member, but naming this as context ends the connection together with the
    // handler.
    connect(s, &clsServer::RefreshTabTips, this, [] {
        ChildWindow *console = Console();
        if (auto *c = console ? qobject_cast<frmConsole *>(console->Object()) : nullptr)
            c->RefreshToolTips();
    });
}

void clsServerHandler::AddServerDetails(const QString &Server_Name, qint32 Port, const QString &Nick_Name,
                                        const QString &Ident, const QString &Full_Name, const QString &Alt_Nick,
                                        const QString &Away_Nick, const QString &Quit_Message,
                                        const QString &Server_Pass)
{
    // Settings are addressed by number, so the numbers must agree with every reader: 9 is the nick
    // that isOwnNick() compares with.
    clsServer &s = *m_server;
    s.setServerSetting(0, Server_Name);
    s.setServerSetting(4, QString::number(Port));
    s.setServerSetting(9, Nick_Name);
    s.setServerSetting(10, Alt_Nick);
    s.setServerSetting(11, Away_Nick);
    s.setServerSetting(5, Ident);
    s.setServerSetting(8, Full_Name);
    s.setServerSetting(16, Quit_Message);
    // The own modes text starts empty, so letters from an earlier connection do not carry over.
    s.setServerSetting(17, QString());
    s.setServerSetting(20, Server_Pass);
}

// ---- Windows ------------------------------------------------------------------

ChildWindow *clsServerHandler::Console()
{
    const Program &p = program();
    return p.OpenWindows ? p.OpenWindows->Console() : nullptr;
}

frmChannel *clsServerHandler::ChannelWindow(const QString &channel) const
{
    const Program &p = program();
    if (!p.OpenWindows)
        return nullptr;
    // The cache spares a registry search for each channel line. It holds only for one registry,
    // one generation of it and one connection key; when any of the three differs, everything is
    // dropped and the search below runs again.
    ChannelWindowCache &cache = m_channelWindows;
    const int connection = CollectionKey();
    if (cache.registry != p.OpenWindows.get() || cache.generation != p.OpenWindows->Generation()
        || cache.connection != connection) {
        cache.windows.clear();
        cache.registry = p.OpenWindows.get();
        cache.generation = p.OpenWindows->Generation();
        cache.connection = connection;
    } else if (const auto it = cache.windows.constFind(channel); it != cache.windows.cend() && *it) {
        // Reached only when the entry still points to a window; an entry gone null falls through
        // to a new search.
        return it->data();
    }
    ChildWindow *w = p.OpenWindows->Find(WindowKey(connection, WindowKind::Channel, channel));
    frmChannel *found = w ? qobject_cast<frmChannel *>(w->Object()) : nullptr;
    // A miss is not stored, so a channel without a window is searched for again on the next call.
    if (found)
        cache.windows.insert(channel, found);
    return found;
}

frmQuery *clsServerHandler::QueryWindow(const QString &nick) const
{
    const Program &p = program();
    if (!p.OpenWindows)
        return nullptr;
    ChildWindow *w = p.OpenWindows->Find(WindowKey(CollectionKey(), WindowKind::Query, nick));
    // The registry hands back the general window type, so the cast also guards against a window of
    // another class.
    return w ? qobject_cast<frmQuery *>(w->Object()) : nullptr;
}

void clsServerHandler::consoleText(const QString &text, int colorSlot)
{
    const auto &colorSlots = program().ColorSlots;
    // A slot outside the table falls back to colour 1 instead of reading past its end.
    const int color = colorSlot >= 0 && colorSlot < int(colorSlots.size()) ? colorSlots[size_t(colorSlot)] : 1;
    if (ChildWindow *console = Console())
        console->AddTextForConnection(text, CollectionKey(), color);
}

void clsServerHandler::consoleActivity(int level)
{
    if (ChildWindow *console = Console())
        console->setEventTrigger(level);
}

bool clsServerHandler::isOwnNick(const QString &nick) const
{
    // Compares without regard to letter case and always reads the current setting, so a nick
    // change counts at once.
    return nick.compare(m_server->ServerSetting(9), Qt::CaseInsensitive) == 0;
}

// ---- What the parser asks of the windows ---------------------------------------

void clsServerHandler::ServerNameChanged(clsServer &server)
{
    ChildWindow *console = Console();
    if (auto *c = console ? qobject_cast<frmConsole *>(console->Object()) : nullptr)
        c->RenameServer(CollectionKey(), server.ServerSetting(1));
}

bool clsServerHandler::ChannelWindowExists(const clsServer &server, const QString &channel)
{
    // Channel windows are looked up by this handler's key, so a question about another connection
    // is answered with false rather than with a window of the wrong server.
    return &server == m_server.get() && ChannelWindow(channel) != nullptr;
}

void clsServerHandler::FavoriteConnected(qint16 listIndex)
{
    MainWindow().SetFavoriteIcon(listIndex, 3);
}

void clsServerHandler::FavoriteIcon(qint16 listIndex, int icon)
{
    MainWindow().SetFavoriteIcon(listIndex, icon);
}

void clsServerHandler::RefreshNickList(clsServer &server, const QString &channel)
{
    if (&server != m_server.get())
        return;
    // A channel without a window needs no refresh; its absence is no error.
    if (frmChannel *w = ChannelWindow(channel))
        w->RefreshNickListSoon();
}

// ---- Server text for the window the user works in --------------------------------

void clsServerHandler::Server_ActiveWindowMessage(QString &strMessage)
{
    Guarded(clsServerHandlerModule, QStringLiteral("ActiveWindowMessage"), [&] {
        const Program &p = program();
        const int color = p.ColorSlots[0];
        // An empty nick (none known yet) would be found in every text.
        const int level = strMessage.contains(m_server->ServerSetting(9), Qt::CaseSensitive) &&
                                  !m_server->ServerSetting(9).isEmpty()
                              ? Activity::OwnNick
                              : Activity::Message;
        ChildWindow *target = nullptr;
        if (auto *channel = qobject_cast<frmChannel *>(p.ActiveWindow.data())) {
            // The active window may belong to another connection. It takes the text only if its
            // server is this one and the registry still names that very window for the channel;
            // otherwise the text goes to the console.
            if (channel->Server() == m_server.get() && ChannelWindow(channel->ChannelName) == channel)
                target = channel;
        } else if (auto *query = qobject_cast<frmQuery *>(p.ActiveWindow.data())) {
            // The same two conditions for a query, looked up by its user's name.
            if (query->Server() == m_server.get() && QueryWindow(query->User_Name()) == query)
                target = query;
        }
        if (target) {
            target->AddText(strMessage, color);
            target->setEventTrigger(level);
        } else if (ChildWindow *console = Console()) {
            // The console serves several connections, so the text is passed with the connection
            // key.
            console->AddTextForConnection(strMessage, CollectionKey(), color);
            console->setEventTrigger(Activity::Message);
        }
        DrawBar(target ? target : Console());
    });
}

// ---- Shared by the channel handlers -------------------------------------------------

int clsServerHandler::slotColor(int slot)
{
    const auto &colors = program().ColorSlots;
    return slot >= 0 && slot < int(colors.size()) ? colors[size_t(slot)] : 1;
}

bool clsServerHandler::rawHookHides(const QString &kind, const QString &nick, const QString &host,
                                    const QString &text) const
{
    // The hook hides a line by returning the kind it was given; any other result lets the line
    // through.
    return RunRawHook(kind, nick, host, text, CollectionKey()) == kind;
}

void clsServerHandler::raiseEvent(const QString &name, QVariantList args) const
{
    // The connection key is always the last argument, after those of the event. The list was taken
    // by value, so the caller's copy stays unchanged.
    args << QVariant::fromValue<qint16>(CollectionKey());
    RunScript(false, name, args);
}

clsQueue &clsServerHandler::cQueue()
{
    // Made on first use and then kept, so callers share one queue per handler and the reference
    // stays good for the handler's life.
    if (!m_queue)
        m_queue = std::make_unique<clsQueue>();
    return *m_queue;
}

void InstallServerHandlers(colServerList &connections)
{
    // From here on the connection list makes its own handlers through this factory and receives
    // each one as owner.
    connections.setFactory([] { return std::make_unique<clsServerHandler>(); });
}
