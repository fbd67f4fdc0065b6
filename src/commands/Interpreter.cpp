/*
 * Takes a raw command line and carries it to the function that runs it. ParseCommands limits the
 * nesting and wraps the line in a CommandCall, which run takes through numbered steps: expansion,
 * queueing, split, origin check, connection gate and table look-up. A line that comes too early
 * for its connection goes into the server's list, with its context kept beside it in m_stored, and
 * RunStoredLine joins the two again when the server plays it. The nesting counters and the running
 * context are plain variables, so the code needs its calls to come from one thread.
 */
#include "commands/Interpreter.h"
#include "commands/RunningContext.h"

#include <QSet>

#include "commands/AddressCommands.h"
#include "commands/CommandGroups.h"
#include "commands/CommandHost.h"
#include "commands/CommandScriptEngine.h"
#include "commands/CommandSecrets.h"
#include "commands/CommandWindows.h"
#include "commands/HostResolver.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/GuardedAt.h"
#include "core/IrcHelpers.h"
#include "core/Program.h"

namespace {

const QString Module = QStringLiteral("modParseCommands");

// Words that run without any check of the connection.
bool passesGateUnchecked(const QString &word)
{
    // Entries must be lower case, as the look-up is exact and callers lower the word first.
    // heldForHandshake asks here too, so a word added here also runs during a hand-shake.
    static const QSet<QString> words = {
        QStringLiteral("/clear"),      QStringLiteral("/help"),        QStringLiteral("/quit"),
        QStringLiteral("/quitall"),    QStringLiteral("/disconnect"),  QStringLiteral("/server"),
        QStringLiteral("/joinserv"),   QStringLiteral("/raw"),         QStringLiteral("/quote"),
        QStringLiteral("/echo"),       QStringLiteral("/reload"),      QStringLiteral("/reloadskins"),
        QStringLiteral("/reloadident"), QStringLiteral("/reloadalias"), QStringLiteral("/remove"),
        QStringLiteral("/reconnect"),  QStringLiteral("/?"),           QStringLiteral("/!"),
        QStringLiteral("/nick"),       QStringLiteral("/addfave"),     QStringLiteral("/dns"),
        QStringLiteral("/serveredit"), QStringLiteral("/browser"),     QStringLiteral("/load"),
        QStringLiteral("/unload"),     QStringLiteral("/exportlog"),
    };
    return words.contains(word);
}

// Words that run code or programs: never on text that came from the network.
bool runsCode(const QString &word)
{
    return word == QLatin1String("/?") || word == QLatin1String("/!") || word == QLatin1String("/run") ||
           word == QLatin1String("/load");
}

// What a desktop link may do: connect and join.
bool linkMayRun(const QString &word)
{
    return word == QLatin1String("/server") || word == QLatin1String("/join");
}

// Command word and parameters (steps 6 and 7 of the prologue).
void split(CommandCall &c)
{
    // The line itself stays as it is, for commands that read it again. "/JOIN #A key" gives the
    // word "/join" and the parameters "#A key".
    const qsizetype blank = c.line.indexOf(u' ');
    if (blank < 0) {
        c.word = TrimBlanks(c.line);
        c.params.clear();
    } else {
        c.word = c.line.left(blank);
        c.params = TrimBlanks(c.line.mid(blank + 1));
    }
    c.word = c.word.toLower();
}

template <class Body>
void trapped(const QString &procedure, CommandCall &c, Body &&body)
{
    // The place is a lambda so that it names the step reached when it is called, such as
    // "ParseCommands:8:" before the masked line.
    GuardedAt(
        Module, [&] { return procedure + QString::number(c.step) + u':' + MaskSecretsInLine(c.line); },
        std::forward<Body>(body));
}

} // namespace

// ---- Table -----------------------------------------------------------------

void CommandTable::Add(const QString &word, CommandFunction function)
{
    m_entries.insert(word, Entry{function, false});
}

void CommandTable::AddSecond(const QString &word, CommandFunction function)
{
    m_entries.insert(word, Entry{function, true});
}

const CommandTable::Entry *CommandTable::Find(const QString &word) const
{
    const auto it = m_entries.constFind(word);
    // Points into the hash, so it holds only until the next insertion; the constructor fills the
    // table and table() hands it out const.
    return it == m_entries.cend() ? nullptr : &it.value();
}

// ---- Interpreter -------------------------------------------------------------

Interpreter::Interpreter(Services services) : m_services(std::move(services))
{
    if (!m_services.windows)
        m_services.windows = std::make_shared<FormCommandWindows>();
    if (!m_services.host)
        m_services.host = std::make_shared<BasicCommandHost>();
    if (!m_services.resolver)
        m_services.resolver = std::make_shared<SystemResolver>();
    if (!m_services.scripts)
        m_services.scripts = std::make_shared<BasicCommandScriptEngine>();
    m_dns = std::make_unique<DnsRequests>(*this);

    AddPassThroughCommands(m_table);
    AddJoinPartCommands(m_table);
    AddChannelCommands(m_table);
    AddMessageCommands(m_table);
    AddBroadcastCommands(m_table);
    AddCtcpCommands(m_table);
    AddConnectionCommands(m_table);
    AddAwayCommands(m_table);
    AddAddressCommands(m_table);
    AddIrcxCommands(m_table);
    AddWindowCommands(m_table);
    AddOutputCommands(m_table);
    AddScriptCommands(m_table);
    AddListCommands(m_table);
    AddOptionCommands(m_table);
    AddTimerCommands(m_table);
    AddDccCommands(m_table);
}

void Interpreter::setScriptEngine(std::shared_ptr<CommandScriptEngine> engine)
{
    m_services.scripts = engine ? std::move(engine) : std::make_shared<BasicCommandScriptEngine>();
}

namespace {
// The line being run now, innermost first (one thread: the event loop's).
const CommandContext *runningContext = nullptr;
} // namespace

// Defined here because the header only declares DnsRequests, and unique_ptr needs the full type to
// delete it.
Interpreter::~Interpreter() = default;

QList<CommandAlias> Interpreter::aliases() const
{
    if (m_services.aliases)
        return m_services.aliases();
    // The loaded alias table; an entry without a name stands for an empty
    // file and matches nothing.
    QList<CommandAlias> out;
    for (const AliasEntry &entry : std::as_const(program().AliasTable)) {
        if (!entry.Name.isEmpty())
            out.append(CommandAlias{entry.Name, entry.Lines});
    }
    return out;
}

void Interpreter::ParseCommands(const QString &line, int connectionKey, const CommandContext &context)
{
    // While a runaway nesting unwinds, the lines still waiting in the outer
    // levels are dropped too.
    if (m_unwinding)
        return;
    // m_frames counts the calls open now, while context.depth comes with the line. With 32 calls
    // open the next is refused; a depth of 32 still passes and 33 does not.
    if (m_frames >= MaxNesting || context.depth > MaxNesting) {
        nestingLimitReached(line, connectionKey);
        return;
    }
    ++m_frames;
    struct Frame {
        Interpreter &ip;
        ~Frame()
        {
            // Done in a destructor, so the count falls on every way out. The outermost call clears
            // m_unwinding, which lets the next fresh line run.
            if (--ip.m_frames == 0)
                ip.m_unwinding = false;
        }
    } frame{*this};

    CommandCall c{*this, line, qint16(connectionKey), QString(), QString(), context};
    // A nested line puts its own context in front and the outer one comes back after it, so
    // RunningCommandContext answers for the innermost line.
    const CommandContext *outer = std::exchange(runningContext, &c.context);
    trapped(QStringLiteral("ParseCommands:"), c, [&] { run(c); });
    runningContext = outer;
}

CommandContext RunningCommandContext()
{
    return runningContext ? *runningContext : CommandContext();
}

void Interpreter::nestingLimitReached(const QString &line, int connectionKey)
{
    if (m_unwinding)
        return;
    // With no call open, when depth alone went over the limit, the flag must stay false: no Frame
    // would be left to clear it, and later lines would be dropped for good.
    m_unwinding = m_frames > 0;
    AddTextCurrent(QStringLiteral("* Commands nested more than %1 levels deep (an alias that calls itself?) - "
                                  "stopped at: ")
                           .arg(MaxNesting) +
                       MaskSecretsInLine(line),
                   connectionKey, SlotColor(Slot::ErrorMessage), Activity::Message);
}

void Interpreter::run(CommandCall &c)
{
    c.step = 1;
    if (c.line.isEmpty())
        return;

    c.step = 2;
    // Key 0 means no connection and goes on, as /server and others need none; any other key
    // without a connection ends the line quietly.
    if (c.key != 0 && !c.connection())
        return;

    c.step = 3;
    c.line.replace(ColorNotation(), QChar(3));

    c.step = 4;
    // Plain text and "//" lines from a link stop here, since the expansion below would evaluate
    // identifiers before originAllows sees the word.
    if (c.context.origin == CommandOrigin::DesktopLink && (!c.line.startsWith(u'/') || c.line.startsWith(u"//"))) {
        c.Error(QStringLiteral("* Refused: a desktop link may only connect and join"));
        return;
    }
    if (c.line.startsWith(QLatin1String("//"))) {
        QString text = c.line.mid(1);
        if (c.context.networkText) {
            // Text from the network is data: never evaluated as identifiers.
            c.line = text;
        } else {
            const qsizetype blank = c.line.indexOf(u' ');
            const QString params = blank < 0 ? QString() : c.line.mid(blank + 1);
            c.line = ParseIdentifiers(text, c.key, params);
            // A cancelled prompt or a failed evaluation leaves nothing: the
            // line ends as an empty one does, rather than going out as an
            // empty message to the active window.
            if (c.line.isEmpty())
                return;
        }
    }

    c.step = 5;
    // Comes before the anti-flood queue so that plain text waits too. The expansion is already
    // done: "//msg bob hi" is stored as "/msg bob hi" and is not evaluated again when played.
    if (heldForHandshake(c))
        return;
    if (!c.line.startsWith(u'/') && (program().Settings.AntiFlood || c.context.paced)) {
        ChildWindow *active = ActiveChildWindow();
        if (active && (active->Kind() == WindowKind::Channel || active->Kind() == WindowKind::Query)) {
            // The window's own connection: its queue sends to its target,
            // and the line's connection may be another network (or none).
            clsServer *server = windows().Server(active);
            (server ? *server : c.server()).AddAntiFlood(active->Object(), c.line);
            return;
        }
    }

    c.step = 6;
    split(c);

    c.step = 7;
    // Comes before the gate, so that a refused line is not stored there. Lines held in step 5 are
    // checked when they are played, with the context they came with.
    if (!originAllows(c))
        return;

    c.step = 8;
    // The table has not been asked yet, so aliases and unknown slash words are gated as well; text
    // without a slash is not.
    if (c.word.startsWith(u'/') && !passesGateUnchecked(c.word) && !gate(c))
        return;

    c.step = 9;
    const CommandTable::Entry *entry = m_table.Find(c.word);
    if (entry && entry->second) {
        ParseCommandSecond(c.line, c.key, c.context);
        return;
    }

    c.step = 10;
    if (entry)
        entry->function(c);
    else
        RunFallback(c);
}

bool Interpreter::originAllows(CommandCall &c) const
{
    // Links have a list of what is allowed, network text a list of what is barred. A new command
    // is closed to links by itself, but one that runs code must be added to runsCode.
    if (c.context.origin == CommandOrigin::DesktopLink && !linkMayRun(c.word)) {
        c.Error(QStringLiteral("* Refused: a desktop link may only connect and join"));
        return false;
    }
    if (c.context.networkText && runsCode(c.word)) {
        c.Error(QStringLiteral("* Refused: ") + c.word + QStringLiteral(" does not run lines built from network text"));
        return false;
    }
    return true;
}

bool Interpreter::heldForHandshake(CommandCall &c)
{
    // While a proxy's or the TLS hand-shake runs, or the certificate question
    // is open, every line that would go to the server waits for the
    // registration, as lines typed while it registers do: nothing goes to a
    // peer that is not yet the server, nor in clear before TLS.
    clsServer *server = c.key != 0 ? c.connection() : nullptr;
    if (!server || !server->HandshakePending())
        return false;
    if (c.line.startsWith(u'/')) {
        const QString word = c.line.section(u' ', 0, 0).toLower();
        // These three are free of the gate but send to the server, so they wait here with the
        // gated ones.
        if (word != QLatin1String("/raw") && word != QLatin1String("/quote") && word != QLatin1String("/nick") &&
            passesGateUnchecked(word))
            return false;
    }
    storeLine(*server, c);
    return true;
}

bool Interpreter::gate(CommandCall &c)
{
    if (c.key == 0) {
        c.Console(QStringLiteral("* You are not connected to a server (") + MaskSecretsInLine(c.line) +
                      QStringLiteral(")"),
                  Slot::ErrorMessage);
        return false;
    }
    clsServer &server = c.server();
    switch (server.ConnectedState()) {
    case 0:
        c.Error(QStringLiteral("* Connect to a server first"));
        return false;
    // False here means kept for later, not refused.
    case 1:
    case 2:
        storeLine(server, c);
        return false;
    default:
        return true;
    }
}

void Interpreter::storeLine(clsServer &server, const CommandCall &c)
{
    // Forget contexts of lines the connection no longer holds (it dropped
    // its list when it closed).
    m_stored.removeIf([](const StoredLine &s) { return s.server.isNull(); });
    qsizetype mine = 0;
    for (const StoredLine &s : std::as_const(m_stored))
        mine += s.server == &server ? 1 : 0;
    // Contexts beyond what the server still holds are stale, and the oldest go first. This must
    // come before AddStoredCommand, whose new line would raise the count: 3 contexts against 0
    // lines leaves none to be matched with a later line of the same text.
    while (mine > server.StoredCommandCount()) {
        for (qsizetype i = 0; i < m_stored.size(); ++i) {
            if (m_stored[i].server == &server) {
                m_stored.removeAt(i);
                break;
            }
        }
        --mine;
    }

    server.AddStoredCommand(c.line);
    m_stored.append(StoredLine{&server, c.line, c.context});
    // Looks up the interpreter when the line is played instead of capturing this one, which may
    // have been replaced by then.
    server.CommandRunner = [](const QString &line, qint16 key) {
        if (Interpreter *ip = CurrentInterpreter())
            ip->RunStoredLine(line, key);
        else
            ::ParseCommands(line, key, CommandContext{CommandOrigin::Program});
    };
}

void Interpreter::RunStoredLine(const QString &line, qint16 connectionKey)
{
    // Stands when no stored context matches.
    CommandContext context{CommandOrigin::Program};
    const auto &connections = program().Connections;
    clsServer *server = connections ? connections->Server(connectionKey) : nullptr;
    for (qsizetype i = 0; i < m_stored.size(); ++i) {
        // Server and text are the only link between the two lists. The oldest match is taken and
        // removed, so two equal lines get their contexts in the order they were stored.
        if (m_stored[i].server == server && m_stored[i].line == line) {
            context = m_stored[i].context;
            m_stored.removeAt(i);
            break;
        }
    }
    ParseCommands(line, connectionKey, context);
}

void Interpreter::ParseCommandSecond(const QString &line, int connectionKey, const CommandContext &context)
{
    CommandCall c{*this, line, qint16(connectionKey), QString(), QString(), context};
    trapped(QStringLiteral("ParseCommandSecond:"), c, [&] {
        c.step = 1;
        if (c.key != 0 && !c.connection())
            return;
        c.step = 2;
        split(c);
        c.step = 3;
        const CommandTable::Entry *entry = m_table.Find(c.word);
        if (entry && entry->second)
            entry->function(c);
    });
}

// ---- Installation --------------------------------------------------------------

std::shared_ptr<Interpreter> InstallCommandInterpreter(Interpreter::Services services)
{
    auto interpreter = std::make_shared<Interpreter>(std::move(services));
    program().Commands = interpreter;
    return interpreter;
}

Interpreter *CurrentInterpreter()
{
    // The pointer returned owns nothing, so it holds only while program().Commands keeps the same
    // interpreter.
    return dynamic_cast<Interpreter *>(program().Commands.get());
}
