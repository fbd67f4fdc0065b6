/*
 * Puts a temporary program around a script host and records what scripts ask of it. ScriptFixture
 * places the fakes in the global program() object and then installs the host. A test writes and
 * lists scripts, loads them, and reads the recorded lists of the fakes or calls the host directly.
 * Because program() is shared by the whole process, only one fixture may live at a time, and its
 * destructor takes the services out again.
 */
#pragma once
// Fixtures of the script host tests: a console that records its lines, a
// command interpreter and identifier evaluator that record what scripts
// ask of them, a prompter with scripted answers, an environment with fake
// channel windows, and a program folder with a scripts folder and a main
// settings file.

#include <QDir>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/ChildWindow.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "scripting/ScriptHost.h"
#include "scripting/ScriptSetup.h"
#include "scripting/clsScriptEnvironment.h"
#include "support/TempProgramFolder.h"

// Keeps every line with its colour and connection key, in the order received, so tests can check
// the sequence as well as the text.
class FakeConsole : public QObject, public ChildWindow {
public:
    struct Line {
        QString text;
        int color = 0;
        int key = 0;
    };
    WindowKind Kind() const override { return WindowKind::Console; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return trigger; }
    void setEventTrigger(int level) override { trigger = level; }
    // Text added without a connection is stored with key -1, which tells it apart from text sent
    // for a real key.
    void AddText(const QString &text, int color) override { lines.push_back({text, color, -1}); }
    void AddTextForConnection(const QString &text, int key, int color) override { lines.push_back({text, color, key}); }
    QStringList texts() const
    {
        QStringList out;
        for (const Line &l : lines)
            out << l.text;
        return out;
    }
    QList<Line> lines;
    int trigger = 0;
};

class RecordingCommands : public CommandInterpreter {
public:
    struct Call {
        QString line;
        int key = 0;
        CommandContext context;
    };
    void ParseCommands(const QString &line, int key, const CommandContext &context) override
    {
        // The call is stored before the callback runs, so onLine already finds it in calls.
        calls.push_back({line, key, context});
        // Calling an empty std::function would throw, so tests that need no reaction can leave
        // onLine unset.
        if (onLine)
            onLine(line, key);
    }
    QStringList lines() const
    {
        QStringList out;
        for (const Call &c : calls)
            out << c.line;
        return out;
    }
    QList<Call> calls;
    std::function<void(const QString &, int)> onLine;
};

// "$me", "$server", "$network", "$away" per connection key; anything else
// comes back with the parameters appended after a bar.
class FakeIdentifiers : public IdentifierEvaluator {
public:
    // The text parameter is both input and output, so the request is stored before it is
    // overwritten. With key 4, "$me" is looked up as "4|$me", and letter case counts. An
    // identifier without a value stands for itself: "$x" with the parameters "a" becomes "$x|a".
    QString ParseIdentifiers(QString &text, int key, const QString &params) override
    {
        asked.push_back({text, key, params});
        const QString value = values.value(QStringLiteral("%1|%2").arg(key).arg(text), text);
        text = params.isEmpty() ? value : value + QLatin1Char('|') + params;
        return text;
    }
    QString IdentifiersNoServer(const QString &text) override { return text; }
    struct Ask {
        QString text;
        int key;
        QString params;
    };
    QList<Ask> asked;
    QHash<QString, QString> values; // "key|identifier" -> value
};

// Answers at once without showing anything. Set answer before the script runs to choose the
// button; an input box returns no value.
class FakePrompter : public Prompter {
public:
    int MessageBox(const QString &text, int style, const QString &title) override
    {
        boxes.push_back({text, style, title});
        return answer;
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return std::nullopt; }
    struct Box {
        QString text;
        int style;
        QString title;
    };
    QList<Box> boxes;
    int answer = Ok;
};

class FakeEnvironment : public ScriptEnvironment {
public:
    struct Channel {
        qint16 key;
        QString name;
        QStringList nicks;
        // The nicks used as keys here must be in lower case, because NickHasFlag() lowers the nick
        // before it looks it up.
        QHash<QString, QList<NickFlag>> flags; // nick -> flags it has
    };
    bool NickHasFlag(qint16 key, const QString &channel, const QString &nick, NickFlag flag) override
    {
        // The first channel with this key and name decides, and letter case in the name is
        // ignored. An unknown nick has an empty flag list and so gives false.
        for (const Channel &c : channels)
            if (c.key == key && c.name.compare(channel, Qt::CaseInsensitive) == 0)
                return c.flags.value(nick.toLower()).contains(flag);
        return false;
    }
    // No value means there is no such channel; a channel without nicks gives an empty string
    // instead.
    std::optional<QString> ChannelNicks(qint16 key, const QString &channel) override
    {
        for (const Channel &c : channels)
            if (c.key == key && c.name.compare(channel, Qt::CaseInsensitive) == 0)
                return c.nicks.join(QLatin1Char(' '));
        return std::nullopt;
    }
    bool AnyChannelWindow() override { return !channels.isEmpty(); }
    void PlaySound(const QString &path) override { sounds << path; }
    bool OpenWithShell(const QString &target) override
    {
        shell << target;
        return true;
    }
    QString InputBox(const QString &prompt, const QString &title) override
    {
        // Stored as "prompt|title", so one string shows both parts and their order.
        inputs << prompt + QLatin1Char('|') + title;
        return inputAnswer;
    }
    // The clock stands still until a test changes ticks, so scripts that measure time give
    // repeatable results.
    qint32 TickCount() override { return ticks; }

    QList<Channel> channels;
    QStringList sounds, shell, inputs;
    QString inputAnswer;
    qint32 ticks = 0;
};

// A program folder with a console, recording services and an installed
// script host.
class ScriptFixture {
public:
    // The order counts: folders, settings path, windows, colours and services are in place before
    // the host is installed, so it finds them from its first moment.
    ScriptFixture()
    {
        Program &p = program();
        for (const char *sub : {"logs", "scripts", "wavs"})
            QDir().mkpath(folder.file(QString::fromLatin1(sub)));
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        // The registry gets only the address; the console belongs to the fixture.
        p.OpenWindows->Add(WindowKey::Console(), &console);
        // Gives each slot a value of its own, so a test can tell from a line's colour which slot
        // it came from: slot 12 gives 112.
        for (int i = 0; i < int(p.ColorSlots.size()); ++i)
            p.ColorSlots[size_t(i)] = qint16(100 + i);
        p.Commands = commands;
        p.Identifiers = identifiers;
        p.Prompts = prompts;
        host = InstallScriptHost(environment);
    }
    ~ScriptFixture()
    {
        Program &p = program();
        // The script host is released first, while the services that scripts may use are still in
        // place.
        p.Scripts.reset();
        p.Commands.reset();
        p.Identifiers.reset();
        p.Prompts.reset();
    }

    void writeScript(const QString &name, const QString &code) const
    {
        folder.write(QStringLiteral("scripts/") + name, code.toUtf8());
    }
    void listScripts(const QStringList &entries) const
    {
        WriteINIList(program().MainIniPath, QStringLiteral("Scripts"), entries, 0);
    }
    QStringList listed() const { return ReadINIList(program().MainIniPath, QStringLiteral("Scripts"), 0); }
    // Loads each code into a module of its own, in order.
    void load(const QStringList &codes)
    {
        QStringList entries;
        // Files are named m0.vel, m1.vel and so on. No entry names a module, so the first one
        // loads into module "2", the next into "3".
        for (int i = 0; i < codes.size(); ++i) {
            const QString name = QStringLiteral("m%1.vel").arg(i);
            writeScript(name, codes[i]);
            entries << name;
        }
        listScripts(entries);
        host->LoadScriptingInfo();
        // Drops the loading lines so that tests see only what comes later. Load errors go with
        // them; a test that wants those has to call LoadScriptingInfo() itself.
        console.lines.clear();
    }
    // Value of an expression in the global module (the irc members included).
    vbs::Variant eval(const QString &expression) { return host->SE().Eval(expression); }
    QString errorLog() const { return QString::fromUtf8(folder.read(QStringLiteral("logs/errors.txt"))); }
    QStringList errorLines() const
    {
        QStringList out;
        // Picks errors by their prefix and leaves out loading lines and script output.
        for (const FakeConsole::Line &l : console.lines)
            if (l.text.startsWith(QLatin1String("-- Script Engine Error:")))
                out << l.text;
        return out;
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlasts everything
    // that may still use its files.
    TempProgramFolder folder;
    FakeConsole console;
    std::shared_ptr<RecordingCommands> commands = std::make_shared<RecordingCommands>();
    std::shared_ptr<FakeIdentifiers> identifiers = std::make_shared<FakeIdentifiers>();
    std::shared_ptr<FakePrompter> prompts = std::make_shared<FakePrompter>();
    std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
    // Declared last, so this reference is dropped before the fakes and the console are destroyed.
    std::shared_ptr<ScriptEngineHost> host;
};
