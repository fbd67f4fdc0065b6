#pragma once
// One command line on its way through the interpreter: the values every
// command works on (the line, the connection key, the command word and the
// parameters), the context the line came with, and the helpers the command
// bodies share (words, the message forms, sending, window look-ups).

#include <QList>
#include <QString>
#include <QStringList>

#include "connection/server/OwnEchoes.h"
#include "core/ChildWindow.h"
#include "core/Services.h"

class Interpreter;
class clsServer;
class CommandWindows;
class CommandHost;

// Colour slots the command layer uses.
namespace Slot {
inline constexpr int ChannelMessage = 0;
inline constexpr int ChannelAction = 1;
inline constexpr int OwnText = 2;
inline constexpr int Notices = 3;
inline constexpr int UserJoin = 5;
inline constexpr int UserInvite = 22;
inline constexpr int ServerMessage = 11;
inline constexpr int ErrorMessage = 12;
} // namespace Slot

// The palette colour a colour slot holds.
int SlotColor(int slot);

// The colour notation of the program's own texts and of typed lines.
inline const QString &ColorNotation()
{
    static const QString n = QStringLiteral("\\%C");
    return n;
}

// Blanks removed at both ends (only blanks: a tab or a control code stays).
QString TrimBlanks(const QString &text);
// Word n (from 0) of a text split at every single blank; "" past the end.
QString WordOf(const QString &text, int n);
// The text after its n-th blank (n from 1), exactly as typed; "" when the
// text has fewer blanks.
QString AfterBlank(const QString &text, int n);

// A console message: the console's view of the connection, then its activity
// level 1. Goes to the console whatever window is active.
void ConsoleMessage(const QString &text, qint16 connectionKey, int slot);

// The windows of a connection in OpenWindows order, of one kind.
QList<ChildWindow *> WindowsOf(qint16 connectionKey, WindowKind kind);
// The window of a kind registered under a name for the connection, or null.
ChildWindow *FindWindow(qint16 connectionKey, WindowKind kind, const QString &name);
// The active window when it is a chat window, or null.
ChildWindow *ActiveChildWindow();
// An own message, action or notice just sent to the target on the server,
// shown in the window (null: where the user is looking) as head + text with
// the slot's colour and the activity level (-1: none): now, or with
// echo-message when the server echoes it.
void ShowOwnLine(clsServer &server, OwnEchoes::Kind kind, const QString &target, ChildWindow *window,
                 const QString &head, const QString &text, int slot, int trigger = -1);

struct CommandCall {
    Interpreter &interpreter;
    QString line;
    qint16 key = 0;
    QString word;   // lower case, with its leading "/"
    QString params; // blanks trimmed
    CommandContext context;
    // Number of the step that is running, for the error log.
    int step = 0;

    // The connection of the key, or null (key 0, or it has closed).
    clsServer *connection() const;
    // The same, but a missing connection is a run-time failure.
    clsServer &server() const;

    // Word n (from 0) of the parameters.
    QString Word(int n) const { return WordOf(params, n); }
    bool paramsHaveBlank() const { return params.contains(QLatin1Char(' ')); }

    // Sends one line on the connection (a missing one is a failure); Sent
    // tells whether it was written.
    void Send(const QString &text) const;
    bool Sent(const QString &text) const;

    // Message forms: information (slot 11), error (slot 12), any slot, usage.
    void Info(const QString &text, int level = 1) const;
    void Error(const QString &text, int level = 1) const;
    void Message(const QString &text, int slot, int level) const;
    void Usage(const QString &syntax, int slot = Slot::ErrorMessage) const;
    void Console(const QString &text, int slot) const { ConsoleMessage(text, key, slot); }

    CommandWindows &windows() const;
    CommandHost &host() const;

    // Runs another line through the interpreter, one level deeper, keeping
    // the origin and whether the line holds text from the network.
    void Run(const QString &text, qint16 connectionKey) const;
    void Run(const QString &text, qint16 connectionKey, CommandOrigin origin) const;
};

using CommandFunction = void (*)(CommandCall &);
