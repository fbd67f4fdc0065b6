// Window commands: emptying text views and the input boxes (/clear,
// /clearinput, /clearall), closing groups of windows (/close and the
// /partall family), reports on the windows (/activewindow, /totalwindows) and
// a window bar button's own colour (/chanbarcolor).
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "commands/CommandGroups.h"
#include "commands/CommandHost.h"
#include "commands/CommandWindows.h"
#include "commands/Interpreter.h"
#include "commands/NumberText.h"
#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Program.h"

namespace {

// The kinds /clear and /clearall act on; windows of any other kind are passed over without a
// message.
bool hasTextView(WindowKind kind)
{
    switch (kind) {
    case WindowKind::Console:
    case WindowKind::Channel:
    case WindowKind::Query:
    case WindowKind::DccChat:
    case WindowKind::Debug:
        return true;
    default:
        return false;
    }
}

// Every open window, held weakly: closing one (which may close or re-key
// others) never invalidates the walk.
QList<QPointer<QObject>> snapshot()
{
    // An entry turns null once its object is destroyed, so callers test each one just before use
    // instead of once at the start.
    QList<QPointer<QObject>> out;
    const auto &registry = program().OpenWindows;
    if (!registry)
        return out;
    for (ChildWindow *w : registry->Windows())
        out << QPointer<QObject>(w->Object());
    return out;
}

void clear(CommandCall &c)
{
    ChildWindow *active = AsChildWindow(program().ActiveWindow.data());
    if (!active || !hasTextView(active->Kind()))
        return;
    // The console shows text for several connections, so it is given the key of the one whose text
    // is meant. The other kinds pass 0.
    c.windows().ClearText(active, active->Kind() == WindowKind::Console ? c.key : 0);
}

void clearInput(CommandCall &c)
{
    // These widget classes share no base with a clear() method, hence the casts one by one. A box
    // of another class is left untouched.
    for (QWidget *box : c.host().InputBoxes()) {
        if (auto *line = qobject_cast<QLineEdit *>(box))
            line->clear();
        else if (auto *text = qobject_cast<QTextEdit *>(box))
            text->clear();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
            plain->clear();
    }
}

void clearAll(CommandCall &c)
{
    for (const QPointer<QObject> &object : snapshot()) {
        ChildWindow *w = AsChildWindow(object.data());
        if (w && hasTextView(w->Kind()))
            c.windows().ClearAllText(w);
    }
}

void closeUsage(CommandCall &c)
{
    c.Usage(QStringLiteral("/close -cgms [nick]"));
}

// Closes nothing itself: the letters are translated into one of the commands below, which is then
// run as a line on the same connection. "/close -c bob" runs "/partallchat bob".
void close(CommandCall &c)
{
    if (c.params.isEmpty() || !c.params.startsWith(u'-') || c.params == QLatin1String("-")) {
        closeUsage(c);
        return;
    }
    QString line;
    // With a nick only m and c have a meaning, and m wins when both are given. Words after the
    // nick are ignored.
    if (c.paramsHaveBlank()) {
        const QString letters = c.Word(0).mid(1).toLower();
        const QString nick = c.Word(1);
        if (letters.contains(u'm'))
            line = QStringLiteral("/closemsg ") + nick;
        else if (letters.contains(u'c'))
            line = QStringLiteral("/partallchat ") + nick;
    } else {
        // One command runs at most, tested in the order c, g, s, m: "-gs" runs /partallget alone.
        const QString letters = c.params.mid(1).toLower();
        if (letters.contains(u'c'))
            line = QStringLiteral("/partallchat");
        else if (letters.contains(u'g'))
            line = QStringLiteral("/partallget");
        else if (letters.contains(u's'))
            line = QStringLiteral("/partallsend");
        else if (letters.contains(u'm'))
            line = QStringLiteral("/partallquery");
    }
    // Letters that select nothing leave the line empty, and the command ends without a usage
    // message.
    if (!line.isEmpty())
        c.Run(line, c.key);
}

// Whether a walk is limited to the windows of the command's own connection or covers those of all
// connections.
enum class Scope { Connection, Everywhere };

// Closes the windows of a kind (DCC files: of a type) whose nick equals the
// parameters, letter case ignored (any nick when they are empty); with
// firstOnly the walk ends after the first window closed.
void closeWindows(CommandCall &c, WindowKind kind, int dccFileType, Scope scope, bool useNick, bool firstOnly)
{
    clsServer *own = scope == Scope::Connection ? c.connection() : nullptr;
    // A null own switches the connection test in the loop off, which is meant for Everywhere
    // alone. Without this throw, a command lacking a connection would close windows belonging to
    // the others.
    if (scope == Scope::Connection && !own)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
    const QString nick = useNick ? c.params.toLower() : QString();
    CommandWindows &windows = c.windows();
    for (const QPointer<QObject> &object : snapshot()) {
        ChildWindow *w = AsChildWindow(object.data());
        if (!w || w->Kind() != kind)
            continue;
        if (own && windows.Server(w) != own)
            continue;
        // The type counts for DCC file windows only; callers closing other kinds pass 0, which is
        // never looked at.
        if (kind == WindowKind::DccFile && windows.DccType(w) != dccFileType)
            continue;
        if (!nick.isEmpty()) {
            // Query windows are matched by user name, and the DCC kinds by the nick of the
            // transfer or chat.
            const QString name = kind == WindowKind::Query ? windows.UserName(w) : windows.DccNick(w);
            if (name.toLower() != nick)
                continue;
        }
        windows.CloseWindow(w);
        if (firstOnly)
            return;
    }
}

void closeMsg(CommandCall &c)
{
    // An empty nick means any nick to closeWindows, so without this check a bare /closemsg would
    // close the first query window found.
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/closemsg nickname"));
        return;
    }
    closeWindows(c, WindowKind::Query, 0, Scope::Connection, true, true);
}

// The four commands below stay within the connection and take an optional nick. Among DCC file
// windows, type 1 marks those closed for sends and 0 those closed for gets.
void partAllChat(CommandCall &c) { closeWindows(c, WindowKind::DccChat, 0, Scope::Connection, true, false); }
void partAllSend(CommandCall &c) { closeWindows(c, WindowKind::DccFile, 1, Scope::Connection, true, false); }
void partAllGet(CommandCall &c) { closeWindows(c, WindowKind::DccFile, 0, Scope::Connection, true, false); }
void partAllQuery(CommandCall &c) { closeWindows(c, WindowKind::Query, 0, Scope::Connection, true, false); }
// Crosses all connections and ignores its parameters, so typing a nick here does not narrow what
// is closed.
void partAllQueries(CommandCall &c) { closeWindows(c, WindowKind::Query, 0, Scope::Everywhere, false, false); }

void activeWindow(CommandCall &c)
{
    // With no active child window, the host's name for the active form is reported instead.
    if (ChildWindow *active = AsChildWindow(program().ActiveWindow.data()))
        c.Error(QStringLiteral("ActiveWindow=") + WindowKindName(active->Kind()));
    else
        c.Error(QStringLiteral("No ActiveWindow:") + c.host().ActiveChildFormName());
}

void totalWindows(CommandCall &c)
{
    const auto &registry = program().OpenWindows;
    // A missing registry counts as no windows.
    c.Error(QStringLiteral("Total Windows=") + QString::number(registry ? registry->Count() : 0));
}

// Sets the colour on the first window of this connection whose name matches, and does nothing when
// there is none.
void chanBarColor(CommandCall &c)
{
    if (!c.paramsHaveBlank()) {
        c.Usage(QStringLiteral("/chanbarcolor <#channel/Nickname> <color>"));
        return;
    }
    const qsizetype blank = c.params.indexOf(u' ');
    const QString name = c.params.left(blank);
    // Everything after the first blank must read as a number: "#chat 4" gives the name "#chat" and
    // colour 4, while a word such as "red" raises a type mismatch.
    const std::optional<double> number = NumericValue(c.params.mid(blank + 1));
    if (!number)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    const int color = ToInteger16(*number);
    clsServer &server = c.server();
    CommandWindows &windows = c.windows();
    // The form of the name decides which windows are searched; a valid channel name is never
    // looked up among the queries.
    if (server.IsValidChannel(name)) {
        for (ChildWindow *w : WindowsOf(c.key, WindowKind::Channel)) {
            // Compared exactly, letter case included, unlike the nicks in closeWindows.
            if (windows.ChannelName(w) == name) {
                w->setEventColor(color);
                return;
            }
        }
        return;
    }
    for (ChildWindow *w : WindowsOf(c.key, WindowKind::Query)) {
        if (windows.UserName(w) == name) {
            // The bar is redrawn at once so that the button shows its new colour.
            w->setEventColor(color);
            DrawBar();
            return;
        }
    }
}

} // namespace

void AddWindowCommands(CommandTable &table)
{
    table.Add(QStringLiteral("/clear"), clear);
    table.Add(QStringLiteral("/clearinput"), clearInput);
    table.Add(QStringLiteral("/clearall"), clearAll);
    table.Add(QStringLiteral("/close"), close);
    table.Add(QStringLiteral("/closemsg"), closeMsg);
    table.Add(QStringLiteral("/partallchat"), partAllChat);
    table.Add(QStringLiteral("/partallsend"), partAllSend);
    table.Add(QStringLiteral("/partallget"), partAllGet);
    table.Add(QStringLiteral("/partallquery"), partAllQuery);
    // A second name for /partallquery, bound to this connection; the plural pair below reaches
    // every connection.
    table.Add(QStringLiteral("/closeallquery"), partAllQuery);
    table.Add(QStringLiteral("/partallqueries"), partAllQueries);
    table.Add(QStringLiteral("/closeallqueries"), partAllQueries);
    table.Add(QStringLiteral("/activewindow"), activeWindow);
    table.Add(QStringLiteral("/totalwindows"), totalWindows);
    table.Add(QStringLiteral("/chanbarcolor"), chanBarColor);
}
