#pragma once
// The command interpreter: every command line of the program passes through
// ParseCommands, which runs the prologue (colour notation, "//" expansion,
// anti-flood queueing, the split into command word and parameters), the
// checks of the line's origin, the connection gate, and then a built-in
// command, an alias, the scripts' "Aliases" hook or the raw fall-back.
//
// Built-in commands live in one file per group; each group adds its words to
// the table (CommandGroups.h). Nine words run in ParseCommandSecond.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "commands/CommandCall.h"
#include "core/Services.h"

class CommandWindows;
class CommandHost;
class HostResolver;
class CommandScriptEngine;
class DnsRequests;
class clsServer;

// One alias: its name (with the leading "/") and its lines.
struct CommandAlias {
    QString name;
    QStringList lines;
};

// The command words and the functions that run them.
class CommandTable {
public:
    // A word run by ParseCommands after the gate.
    void Add(const QString &word, CommandFunction function);
    // A word handed to ParseCommandSecond.
    void AddSecond(const QString &word, CommandFunction function);

    struct Entry {
        CommandFunction function = nullptr;
        bool second = false;
    };
    const Entry *Find(const QString &word) const;
    int Count() const { return int(m_entries.size()); }

private:
    QHash<QString, Entry> m_entries;
};

class Interpreter : public CommandInterpreter {
public:
    struct Services {
        std::shared_ptr<CommandWindows> windows;
        std::shared_ptr<CommandHost> host;
        std::shared_ptr<HostResolver> resolver;
        // The script engine as /load, /unload, /reload and /? use it.
        std::shared_ptr<CommandScriptEngine> scripts;
        // The loaded aliases in table order; unset: program().AliasTable.
        std::function<QList<CommandAlias>()> aliases;
    };

    // Lines nested deeper than this (aliases calling aliases, commands
    // running commands) are not run; one line says so.
    static constexpr int MaxNesting = 32;

    explicit Interpreter(Services services = {});
    ~Interpreter() override;
    Interpreter(const Interpreter &) = delete;
    Interpreter &operator=(const Interpreter &) = delete;

    void ParseCommands(const QString &line, int connectionKey, const CommandContext &context) override;
    // The second half: the nine hand-off words, on a line that has been
    // through the prologue and the gate.
    void ParseCommandSecond(const QString &line, int connectionKey, const CommandContext &context);

    // A line stored while its connection registered, run now with the context
    // it came with.
    void RunStoredLine(const QString &line, qint16 connectionKey);

    CommandWindows &windows() const { return *m_services.windows; }
    CommandHost &host() const { return *m_services.host; }
    HostResolver &resolver() const { return *m_services.resolver; }
    CommandScriptEngine &scripts() const { return *m_services.scripts; }
    // The script layer installs its engine once it exists.
    void setScriptEngine(std::shared_ptr<CommandScriptEngine> engine);
    QList<CommandAlias> aliases() const;
    DnsRequests &dns() const { return *m_dns; }
    const CommandTable &table() const { return m_table; }

private:
    struct StoredLine {
        QPointer<clsServer> server;
        QString line;
        CommandContext context;
    };

    void run(CommandCall &c);
    bool originAllows(CommandCall &c) const;
    bool gate(CommandCall &c);
    // Stores a line typed while the connection's hand-shake is pending.
    bool heldForHandshake(CommandCall &c);
    void storeLine(clsServer &server, const CommandCall &c);
    void nestingLimitReached(const QString &line, int connectionKey);

    Services m_services;
    CommandTable m_table;
    std::unique_ptr<DnsRequests> m_dns;
    QList<StoredLine> m_stored;
    int m_frames = 0;
    bool m_unwinding = false;
};

// Creates the interpreter with the given services (the basic ones where none
// is given) and installs it as program().Commands.
std::shared_ptr<Interpreter> InstallCommandInterpreter(Interpreter::Services services = {});

// The installed interpreter, or null when none (or another kind) is installed.
Interpreter *CurrentInterpreter();
