#pragma once
// The services that lower layers call and higher layers provide: the command
// interpreter, the identifier evaluator, the script host and the prompter.
// Each is an interface held in Program; the layer that builds it installs the
// real one at start-up and tests install fakes. The free functions below are
// what callers use: they work (doing the least harmful thing) when nothing is
// installed, so a lower layer never needs to know whether a higher one exists.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <optional>

class QObject;
class QWidget;

// Where a command line came from. Lines from the desktop link may only connect
// and join; lines built from text that came from the network never run code
// or programs (see CommandContext::networkText).
enum class CommandOrigin : quint8 {
    Typed,       // the input box
    Alias,       // a line of an alias body
    Popup,       // a popup menu, toolbar or menu item
    Timer,       // a user /timer
    Script,      // a script through the irc object
    AutoPerform, // a server entry's auto-perform list
    DesktopLink, // an irc:// link or a forwarded command from a second start
    Program,     // the program's own lines (buttons, handlers)
};

struct CommandContext {
    CommandOrigin origin = CommandOrigin::Typed;
    // The line holds text that came from a server or peer (a nick, host,
    // channel or message inserted into a template).
    bool networkText = false;
    // Nesting of aliases, timers and script calls; the interpreter refuses
    // lines past its limit.
    int depth = 0;
    // Plain text of this line goes through the connection's anti-flood queue
    // even while the AntiFlood setting is off (a multi-line paste).
    bool paced = false;
};

class CommandInterpreter {
public:
    virtual ~CommandInterpreter() = default;
    // Executes one command line for a connection key as the Parts describe.
    virtual void ParseCommands(const QString &line, int connectionKey, const CommandContext &context) = 0;
};

class IdentifierEvaluator {
public:
    virtual ~IdentifierEvaluator() = default;
    // Expands the $identifiers of text for the connection; $1, $2- come from
    // the blank-separated words of params. Writes the trimmed text with the
    // connection-free identifiers expanded back into text.
    virtual QString ParseIdentifiers(QString &text, int connectionKey, const QString &params) = 0;
    // Only the identifiers that need no connection.
    virtual QString IdentifiersNoServer(const QString &text) = 0;
};

// The alias and user-identifier stores: read a file into program().AliasTable
// or IdentifierTable. The default file (AliasesIniPath / IdentifiersIniPath,
// compared exactly) replaces the table; any other file adds to it.
class AliasStore {
public:
    virtual ~AliasStore() = default;
    virtual void LoadAliases(const QString &path) = 0;
    virtual void LoadIdentifers(const QString &path) = 0;
};

// Values passed to scripts: QString, qint16 (connection keys), qint32, bool,
// or QStringList (the script-function identifiers).
using ScriptArgs = QVariantList;

class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // Raises a named event in every module that defines it. With execute set
    // and nothing run, executes "name args..." as a statement.
    virtual bool RunScript(bool execute, const QString &name, const ScriptArgs &args) = 0;
    // Calls a value hook with exactly args.size() parameters; one-argument
    // hooks chain through args[0] (which holds the final value afterwards).
    virtual QString RunScriptValue(const QString &name, ScriptArgs &args) = 0;
    // The raw-line hook ONRAW: the result the last answering module gave.
    virtual QString RunRawHook(const QString &kind, const QString &second, const QString &third,
                               const QString &fourth, qint16 connectionKey) = 0;
    // True when a loaded module defines a procedure of that name (any case).
    virtual bool HasProcedure(const QString &name) const = 0;
};

// Every prompt of the program goes through one prompter so tests can answer.
class Prompter {
public:
    enum Button : int { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
    enum Buttons : int { OkOnly = 0, OkCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5 };
    enum Icon : int { NoIcon = 0, Critical = 16, Question = 32, Exclamation = 48, Information = 64 };

    virtual ~Prompter() = default;
    // A message box; buttons and icon as the style value of a message box
    // (buttons + icon). Returns the Button pressed.
    virtual int MessageBox(const QString &text, int style, const QString &title) = 0;
    // A message box that leaves the program's windows usable while it is open
    // (scripts' boxes); it waits in an event loop of its own. By default the
    // same as MessageBox.
    virtual int MessageBoxWithoutOwner(const QString &text, int style, const QString &title)
    {
        return MessageBox(text, style, title);
    }
    // An input box; nullopt when cancelled.
    virtual std::optional<QString> InputBox(const QString &prompt, const QString &title,
                                            const QString &defaultText) = 0;
    // A question that does not wait (what a received line or a peer asks):
    // it is shown and the call returns; `answer` gets the Button pressed
    // when the user answers. With a context, the question closes without an
    // answer once the context is destroyed. Returns the question's window
    // while it is open, null when it was answered at once. By default it
    // asks through MessageBox and answers before returning (test prompters).
    virtual QObject *Ask(const QString &text, int style, const QString &title, std::function<void(int)> answer,
                         QObject *context = nullptr);
};

// The window a question raised by a received line or a peer belongs to: the
// shown main window, or null. Owned by it, the question stays above it when
// the main window comes to the front (a channel opened in the same burst
// covered an ownerless question).
QWidget *QuestionOwner();

// How wide a dialog must be for a window manager to show its whole title
// (a narrow box showed "DCC S... a File").
int DialogWidthForTitle(const QString &title);

// A prompter that shows real dialogs (QMessageBox / QInputDialog).
class DialogPrompter : public Prompter {
public:
    int MessageBox(const QString &text, int style, const QString &title) override;
    int MessageBoxWithoutOwner(const QString &text, int style, const QString &title) override;
    std::optional<QString> InputBox(const QString &prompt, const QString &title, const QString &defaultText) override;
    QObject *Ask(const QString &text, int style, const QString &title, std::function<void(int)> answer,
                 QObject *context = nullptr) override;

private:
    int Show(const QString &text, int style, const QString &title, bool modal);
};

// ---- What callers use ------------------------------------------------------
// Runs a command line through the installed interpreter. Without one it logs
// one line saying so and does nothing.
void ParseCommands(const QString &line, int connectionKey, const CommandContext &context = {});
// Without an evaluator: the text trimmed, unexpanded.
QString ParseIdentifiers(QString &text, int connectionKey, const QString &params = QString());
QString ParseIdentifiersCopy(const QString &text, int connectionKey, const QString &params = QString());
// Without a script host (no scripts loaded): nothing runs; false / "".
bool RunScript(bool execute, const QString &name, const ScriptArgs &args = {});
QString RunScriptValue(const QString &name, ScriptArgs &args);
QString RunRawHook(const QString &kind, const QString &second, const QString &third, const QString &fourth,
                   qint16 connectionKey);
// Without an alias store: one log line, the tables stay as they are.
void LoadAliases(const QString &path);
void LoadIdentifers(const QString &path);
// The installed prompter (a DialogPrompter when none was installed).
Prompter &prompter();
