/*
 * Gives command bodies their shared tools: cutting words out of a line, finding windows, showing
 * messages and reaching the connection. A call stores only the connection's key, so each send
 * looks the server up again through server() and connection(). The message forms turn a slot into
 * a palette colour and end in AddTextCurrent. Run closes the circle by handing a new line back to
 * the interpreter with a deeper context.
 */
#include "commands/CommandCall.h"

#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"

// A slot outside the array gives colour 0 instead of reading past its end.
int SlotColor(int slot)
{
    const ColorSlotArray &colorSlots = program().ColorSlots;
    if (slot < 0 || slot >= int(colorSlots.size()))
        return 0;
    return colorSlots[size_t(slot)];
}

QString TrimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == u' ')
        ++start;
    while (end > start && text.at(end - 1) == u' ')
        --end;
    return text.mid(start, end - start);
}

// Blanks are not merged, so two in a row enclose an empty word: in "a  b" word 1 is "" and word 2
// is "b". An empty result can therefore mean an empty word or one past the end.
QString WordOf(const QString &text, int n)
{
    if (n < 0)
        return QString();
    qsizetype start = 0;
    for (int w = 0; w < n; ++w) {
        const qsizetype blank = text.indexOf(u' ', start);
        if (blank < 0)
            return QString();
        start = blank + 1;
    }
    const qsizetype end = text.indexOf(u' ', start);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

// Starting at -1 makes the first search begin at index 0, and lets n = 0 return the whole text.
// For "#c nick go away" and n = 2 the second blank is at index 7, so the result is "go away", with
// any further blanks kept.
QString AfterBlank(const QString &text, int n)
{
    qsizetype pos = -1;
    for (int b = 0; b < n; ++b) {
        pos = text.indexOf(u' ', pos + 1);
        if (pos < 0)
            return QString();
    }
    return text.mid(pos + 1);
}

void ConsoleMessage(const QString &text, qint16 connectionKey, int slot)
{
    Program &p = program();
    ChildWindow *console = p.OpenWindows ? p.OpenWindows->Console() : nullptr;
    if (!console)
        return;
    console->AddTextForConnection(text, connectionKey, SlotColor(slot));
    console->setEventTrigger(Activity::Message);
}

QList<ChildWindow *> WindowsOf(qint16 connectionKey, WindowKind kind)
{
    QList<ChildWindow *> out;
    const auto &registry = program().OpenWindows;
    if (!registry)
        return out;
    for (const WindowKey &k : registry->Keys()) {
        if (k.connection != connectionKey || k.kind != kind)
            continue;
        // A key whose window is no longer found is passed over, so callers get no null pointers in
        // the list.
        if (ChildWindow *w = registry->Find(k))
            out.append(w);
    }
    return out;
}

ChildWindow *FindWindow(qint16 connectionKey, WindowKind kind, const QString &name)
{
    const auto &registry = program().OpenWindows;
    return registry ? registry->Find(WindowKey(connectionKey, kind, name)) : nullptr;
}

ChildWindow *ActiveChildWindow()
{
    return AsChildWindow(program().ActiveWindow.data());
}

// The line is only described here; Echoes() decides when it appears. Without a window,
// form.current is set in place of a fixed one.
void ShowOwnLine(clsServer &server, OwnEchoes::Kind kind, const QString &target, ChildWindow *window,
                 const QString &head, const QString &text, int slot, int trigger)
{
    OwnLineForm form;
    if (window)
        form.window = window->Object();
    else
        form.current = true;
    form.head = head;
    form.color = SlotColor(slot);
    form.trigger = trigger;
    server.Echoes().ShowOwn(kind, target, form, text);
}

clsServer *CommandCall::connection() const
{
    const auto &connections = program().Connections;
    if (key == 0 || !connections)
        return nullptr;
    return connections->Server(key);
}

// Throwing lets command bodies use the reference without a null check. The lookup is repeated on
// every call, so a connection that closes midway through a command is noticed at the next use.
clsServer &CommandCall::server() const
{
    clsServer *s = connection();
    if (!s)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
    return *s;
}

void CommandCall::Send(const QString &text) const
{
    server().SendRaw(text);
}

bool CommandCall::Sent(const QString &text) const
{
    return server().SendLine(text);
}

void CommandCall::Info(const QString &text, int level) const
{
    AddTextCurrent(text, key, SlotColor(Slot::ServerMessage), level);
}

void CommandCall::Error(const QString &text, int level) const
{
    AddTextCurrent(text, key, SlotColor(Slot::ErrorMessage), level);
}

void CommandCall::Message(const QString &text, int slot, int level) const
{
    AddTextCurrent(text, key, SlotColor(slot), level);
}

// The colour notation followed by 12 sets the syntax off from the sentence before it.
void CommandCall::Usage(const QString &syntax, int slot) const
{
    Message(QStringLiteral("* Improper use of Command - it should be: ") + ColorNotation() + QStringLiteral("12") +
                syntax,
            slot, Activity::Message);
}

CommandWindows &CommandCall::windows() const
{
    return interpreter.windows();
}

CommandHost &CommandCall::host() const
{
    return interpreter.host();
}

void CommandCall::Run(const QString &text, qint16 connectionKey) const
{
    Run(text, connectionKey, context.origin);
}

// The context is copied, so the caller's own origin and depth stay as they were. Depth grows by
// one for each nested line: a line run from depth 0 gets 1, and one run from that gets 2.
void CommandCall::Run(const QString &text, qint16 connectionKey, CommandOrigin origin) const
{
    CommandContext inner = context;
    inner.origin = origin;
    inner.depth = context.depth + 1;
    interpreter.ParseCommands(text, connectionKey, inner);
}
