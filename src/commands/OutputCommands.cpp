// Output, log and browser commands: /echo and /addtext print without
// sending, /exportlog and /exportrtf save a window's text under logs/, /log
// switches a channel's log, /browser, /google, /googlevel and /help open
// pages, /velmora announces the program and /? evaluates an expression.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QUrlQuery>

#include "commands/CommandGroups.h"
#include "commands/CommandHelp.h"
#include "commands/CommandHost.h"
#include "commands/CommandScriptEngine.h"
#include "commands/CommandWindows.h"
#include "commands/Interpreter.h"
#include "commands/NumberText.h"
#include "commands/RtfWriter.h"
#include "connection/server/clsServer.h"
#include "core/ChatServices.h"
#include "core/ChatView.h"
#include "core/ErrorLog.h"
#include "core/HelpPages.h"
#include "core/HomePage.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "platform/GuardedFile.h"

namespace {

const QString VersionText = QStringLiteral("Velmora Version 5.50 Build 010905");
// The program's own pages hang off its home page setting.
QUrl commandsPage()
{
    // The setting may come with or without its final slash. Without this step "help/" would run
    // into the last part of the address.
    QString home = HomePageAddress();
    if (!home.endsWith(QLatin1Char('/')))
        home += QLatin1Char('/');
    return QUrl(home + QStringLiteral("help/commands.html"));
}
const QString SearchPage = QStringLiteral("https://www.google.com/search");

// These are the kinds that hold a conversation. The console is left out, so /echo without a target
// and /velmora do nothing there.
bool isChatKind(WindowKind kind)
{
    return kind == WindowKind::Channel || kind == WindowKind::Query || kind == WindowKind::DccChat;
}

// ---- /echo -------------------------------------------------------------------

void echo(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/echo [-a|s] <Your Message>"));
        return;
    }
    // A working copy, because a leading colour number is cut off before the target is looked for.
    QString params = c.params;
    int color = SlotColor(15);
    // For "4 -s hi" the colour becomes 4 and "-s hi" is left to be read as usual. A lone "4" sets
    // the colour and is also the text. A number outside the 16-bit range ends the command with the
    // overflow error from ToInteger16.
    if (const std::optional<double> number = NumericValue(c.Word(0))) {
        color = ToInteger16(*number);
        if (c.paramsHaveBlank())
            params = AfterBlank(params, 1);
    }
    // These parts are taken after the colour number is gone, so the switch or target is the first
    // word either way.
    const QString first = WordOf(params, 0);
    const QString afterFirst = AfterBlank(params, 1);
    const bool hasBlank = params.contains(u' ');
    // Three characters, so that the blank after the switch is part of the comparison and a longer
    // word such as "-stop" is not taken for "-s".
    const QString lower = params.left(3).toLower();

    if (lower == QLatin1String("-s ") || lower == QLatin1String("-c ")) {
        // Key 0 is refused before the console is looked up, since the line below has to be tagged
        // with a connection's key.
        if (c.key == 0)
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
        ChildWindow *console = program().OpenWindows ? program().OpenWindows->Console() : nullptr;
        if (!console)
            return;
        console->AddTextForConnection(afterFirst, c.key, color);
        console->setEventTrigger(Activity::Message);
        return;
    }
    if (lower == QLatin1String("-a ")) {
        AddTextCurrent(afterFirst, c.key, color, Activity::Message);
        return;
    }
    // The form with a blank has returned above, so this catches "-a" without text and words such
    // as "-about". They print nothing instead of showing up in the active window.
    if (params.startsWith(QLatin1String("-a"), Qt::CaseInsensitive))
        return;
    CommandWindows &windows = c.windows();
    // Both "#" and "&" start channel names in IRC. The text goes to the matching channel windows
    // of this connection; a name without text, or without a window, prints nothing.
    if (params.startsWith(u'#') || params.startsWith(u'&')) {
        if (!hasBlank)
            return;
        for (ChildWindow *w : WindowsOf(c.key, WindowKind::Channel)) {
            if (windows.ChannelName(w).compare(first, Qt::CaseInsensitive) == 0)
                w->AddText(afterFirst, color);
        }
        return;
    }
    // Here "=" names a query window, unlike in /msg, where it names a DCC chat. "=bob hello"
    // prints "hello" in bob's window; "=bob" alone prints the parameter itself, with its "=".
    if (params.startsWith(u'=')) {
        const QString target = (hasBlank ? first : params).mid(1);
        const QString text = hasBlank ? afterFirst : params;
        // An echo only shows: without a query window for the nick nothing
        // is opened and nothing is sent.
        for (ChildWindow *w : WindowsOf(c.key, WindowKind::Query)) {
            if (windows.UserName(w).compare(target, Qt::CaseInsensitive) == 0)
                w->AddText(text, color);
        }
        return;
    }
    // No switch or target was recognised, so the whole text goes to the active window, provided it
    // holds a conversation.
    ChildWindow *active = ActiveChildWindow();
    if (active && isChatKind(active->Kind()))
        active->AddText(params, color);
}

// ---- /addtext --------------------------------------------------------------------

void addText(CommandCall &c)
{
    if (c.params.isEmpty())
        return;
    const QList<QWidget *> boxes = c.host().InputBoxes();
    if (boxes.isEmpty()) {
        NotAvailable(QStringLiteral("The input box"), c.key);
        return;
    }
    // The first visible box wins; the last one in the list is the fallback when none is visible.
    // The empty list was handled above, so last() has something to return.
    QWidget *box = boxes.last();
    for (QWidget *b : boxes) {
        if (b->isVisible()) {
            box = b;
            break;
        }
    }
    // The text replaces what the box held. The added blank, with the cursor set behind it, lets
    // the user go on typing at once.
    const QString text = c.params + u' ';
    // The three editor classes share no common way to set their text, so each gets its own branch.
    // A box of another type keeps its content.
    if (auto *line = qobject_cast<QLineEdit *>(box)) {
        line->setText(text);
        line->setCursorPosition(int(text.size()));
    } else if (auto *edit = qobject_cast<QTextEdit *>(box)) {
        edit->setPlainText(text);
        edit->moveCursor(QTextCursor::End);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(box)) {
        plain->setPlainText(text);
        plain->moveCursor(QTextCursor::End);
    }
    ChatServices &chat = chatServices();
    // The service is an optional callback, so it is tested before it is called.
    if (chat.FocusInput)
        chat.FocusInput(QStringLiteral("/addtext"), false);
}

// ---- /exportlog and /exportrtf -------------------------------------------------------

QString exportPath(const QString &name)
{
    // The folder name is joined directly, so ProgramFolder has to end with a separator.
    const QString folder = program().ProgramFolder + QStringLiteral("logs/");
    QDir().mkpath(folder);
    // Names come from the network: control codes go too, not only the
    // characters a path gives meaning to.
    QString file = SafeFileName(name);
    for (QChar &ch : file) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            ch = u'_';
    }
    // Both export commands build their names here, so for one channel the text and the RTF export
    // share a single path.
    return folder + file + QStringLiteral(".txt");
}

void writeWhole(const QString &path, const QByteArray &data)
{
    QFile file;
    GuardedFile::WriteOptions options;
    options.mode = GuardedFile::WriteMode::Replace;
    // A short write counts as a failure just like a file that cannot be opened; both end the
    // command with error 75, so the callers print their "saved" line only after a complete write.
    if (!GuardedFile::openForWriting(file, path, options) || file.write(data) != data.size())
        throw RuntimeError(75, QStringLiteral("Path/File access error"));
}

std::unique_ptr<QTextDocument> documentOf(CommandCall &c, ChildWindow *window, int connectionKey)
{
    // The caller owns the returned document. It is never null, since a missing one throws, so
    // callers use the result directly without a test.
    std::unique_ptr<QTextDocument> document = c.windows().Document(window, connectionKey);
    if (!document)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
    return document;
}

void exportLog(CommandCall &c)
{
    // Works on whatever window is active. The kind decides the file name, the report line and
    // which connection's text is read; other kinds end without a file.
    ChildWindow *active = AsChildWindow(program().ActiveWindow.data());
    if (!active)
        return;
    CommandWindows &windows = c.windows();
    QString name;
    // Stays empty for the console, whose report is written separately at the end.
    QString saved;
    // The console takes lines from several connections, so its export passes the command's key to
    // select the view. The other kinds keep 0.
    int viewKey = 0;
    switch (active->Kind()) {
    case WindowKind::Console:
        // Without a current server the console export stops here, before the server's setting is
        // read for the file name.
        if (program().CurrentServerKey <= 0)
            return;
        name = c.server().ServerSetting(0);
        viewKey = c.key;
        break;
    case WindowKind::Channel:
        name = windows.ChannelName(active);
        saved = QStringLiteral("Channel log saved - ");
        break;
    case WindowKind::Query:
        name = windows.UserName(active);
        saved = QStringLiteral("Query log saved - ");
        break;
    case WindowKind::DccChat:
        name = windows.DccNick(active);
        saved = QStringLiteral("DCC Chat log saved - ");
        break;
    default:
        return;
    }
    const QString path = exportPath(name);
    // The temporary document lives until the end of this full statement, so it is still valid
    // while its text is converted and written.
    writeWhole(path, documentOf(c, active, viewKey)->toPlainText().toUtf8());
    if (active->Kind() == WindowKind::Console)
        active->AddTextForConnection(QStringLiteral("Console Log Saved - ") + path, c.key,
                                     SlotColor(Slot::ServerMessage));
    else
        c.Info(saved + path);
}

void exportRtf(CommandCall &c)
{
    ChildWindow *active = AsChildWindow(program().ActiveWindow.data());
    if (!active)
        return;
    // The console goes under the fixed name "console" with key 0, so unlike /exportlog it needs no
    // current server. Query and DCC chat windows match neither branch and are not exported.
    if (active->Kind() == WindowKind::Console) {
        writeWhole(exportPath(QStringLiteral("console")), DocumentToRtf(*documentOf(c, active, 0)));
        c.Run(QStringLiteral("/echo -a Console file rtf saved"), 0);
    } else if (active->Kind() == WindowKind::Channel) {
        writeWhole(exportPath(c.windows().ChannelName(active)), DocumentToRtf(*documentOf(c, active, 0)));
        c.Info(QStringLiteral("Channel file rtf saved "));
    }
}

// ---- /log ------------------------------------------------------------------------------

void switchLog(CommandCall &c, ChildWindow *channel, bool off)
{
    // The flag means "disabled": true turns the log off. The window must be a channel, because its
    // channel name is used in the line it prints.
    CommandWindows &windows = c.windows();
    windows.SetLoggingDisabled(channel, off);
    channel->AddText((off ? QStringLiteral("* Logging Disabled for ") : QStringLiteral("* Logging Enabled for ")) +
                         windows.ChannelName(channel),
                     SlotColor(Slot::ErrorMessage));
}

void log(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/log on [#channel] - /log off [#channel]"));
        return;
    }
    // A single word applies to the active window, which must be a channel. Words other than "on"
    // and "off" change nothing.
    if (!c.paramsHaveBlank()) {
        ChildWindow *active = ActiveChildWindow();
        if (!active || active->Kind() != WindowKind::Channel)
            return;
        const QString word = c.params.toLower();
        if (word == QLatin1String("off") || word == QLatin1String("on"))
            switchLog(c, active, word == QLatin1String("off"));
        return;
    }
    // The rest after the first blank is the channel name and must be valid as a whole, so further
    // words after the name fail the test.
    const QString channel = AfterBlank(c.params, 1);
    if (!c.server().IsValidChannel(channel))
        return;
    // Only "off" is tested in this form, so another first word counts as on.
    const bool off = c.Word(0).toLower() == QLatin1String("off");
    for (ChildWindow *w : WindowsOf(c.key, WindowKind::Channel)) {
        if (c.windows().ChannelName(w).compare(channel, Qt::CaseInsensitive) == 0)
            switchLog(c, w, off);
    }
}

// ---- Web pages ---------------------------------------------------------------------------

// The words go as an encoded query, not only with their blanks replaced: a
// typed "&" or "#" would otherwise cut the search short or add to the address.
QUrl searchAddress(const QString &words)
{
    QUrl url(SearchPage);
    QUrlQuery query;
    // The query class encodes the delimiter itself: the words "R&D" become q=R%26D and stay one
    // value.
    query.addQueryItem(QStringLiteral("q"), words);
    url.setQuery(query);
    return url;
}

// The address is passed on as fully encoded text. If no browser window service is set, nothing
// opens.
void openInBrowserWindow(const QUrl &url)
{
    ChatServices &chat = chatServices();
    if (chat.OpenBrowserWindow)
        chat.OpenBrowserWindow(url.toString(QUrl::FullyEncoded));
}

void browser(CommandCall &c)
{
    if (c.params.isEmpty()) {
        openInBrowserWindow(QUrl(HomePageAddress()));
        return;
    }
    // Lines from aliases, popups and scripts reach here too: only web
    // addresses open, never a local file or a script address.
    const QUrl url = QUrl::fromUserInput(c.params);
    // fromUserInput gives a bare host name the http scheme, so it passes the test, while a local
    // path becomes a file address and is refused. That is why the scheme is checked on the result
    // and not on the typed text.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp"))) {
        c.Error(QStringLiteral("* Only http, https and ftp addresses can be opened"));
        return;
    }
    openInBrowserWindow(url);
}

// Leaves through the host's OpenUrl, while /googlevel below shows the same address in the
// program's browser window. Without words both do nothing.
void google(CommandCall &c)
{
    if (!c.params.isEmpty())
        c.host().OpenUrl(searchAddress(c.params));
}

void googleInBrowser(CommandCall &c)
{
    if (!c.params.isEmpty())
        openInBrowserWindow(searchAddress(c.params));
}

// Without a word: the command list; with one: its usage line and where the
// pages say more, as a link to its place. Printed where it was typed.
// Nothing opens, nothing needs the network.
void help(CommandCall &c)
{
    // An empty address means there is no local page; the one under the home page is named instead,
    // both here and for the link to a single command.
    const QUrl page = LocalHelpPage(QStringLiteral("commands.htm"));
    const QString where = page.isEmpty() ? commandsPage().toString() : page.toString(QUrl::FullyEncoded);
    const QString word = c.Word(0);
    if (word.isEmpty()) {
        c.Message(QStringLiteral("* Commands (/help command shows how to use one):"), Slot::ServerMessage,
                  Activity::Message);
        QStringList words;
        for (const CommandHelpEntry &e : CommandHelpTable())
            words << QLatin1String(e.word);
        // Prints ten words to a line. mid() returns what is left for the last one, so 23 words
        // give lines of 10, 10 and 3.
        for (qsizetype at = 0; at < words.size(); at += 10)
            c.Message(QStringLiteral("  ") + words.mid(at, 10).join(QLatin1Char(' ')), Slot::ServerMessage,
                      Activity::Message);
        c.Message(QStringLiteral("* More on every command: ") + where, Slot::ServerMessage, Activity::Message);
        return;
    }
    const CommandHelpEntry *entry = FindCommandHelp(word);
    if (!entry) {
        c.Message(QStringLiteral("* No help for ") + word + QStringLiteral(": /help lists the commands"),
                  Slot::ServerMessage, Activity::Message);
        return;
    }
    QUrl at = page.isEmpty() ? commandsPage() : page;
    // The fragment is the table's word without its first character, so "/echo" leads to the place
    // "echo" on the page. The pages must name their anchors in the same way.
    at.setFragment(QString::fromLatin1(entry->word).mid(1));
    c.Message(QStringLiteral("* Usage: ") + QLatin1String(entry->usage), Slot::ServerMessage, Activity::Message);
    c.Message(QStringLiteral("  ") + QLatin1String(entry->text), Slot::ServerMessage, Activity::Message);
    c.Message(QStringLiteral("* More: ") + at.toString(QUrl::FullyEncoded), Slot::ServerMessage, Activity::Message);
}

// ---- /velmora and /? -------------------------------------------------------------------------

void velmora(CommandCall &c)
{
    ChildWindow *active = ActiveChildWindow();
    if (!active || !isChatKind(active->Kind()))
        return;
    CommandWindows &windows = c.windows();
    clsServer *own = windows.Server(active);
    const QString text = QStringLiteral("is using ") + VersionText;
    // A missing connection leaves the nick empty here. Only the DCC branch can go on like that;
    // the other kinds throw below.
    const QString head = QStringLiteral("* ") + (own ? own->ServerSetting(9) : QString()) + u' ';
    if (active->Kind() == WindowKind::DccChat) {
        // Character 1 is the CTCP delimiter. The chat partner needs the full ACTION wrapper, as
        // nothing is added to it on this path.
        windows.DccSendData(active, QChar(1) + QStringLiteral("ACTION ") + text + QChar(1));
        active->AddText(head + text, SlotColor(Slot::ChannelAction));
        return;
    }
    // Tested after the DCC branch, because a DCC chat needs no server connection to send, whereas
    // a channel or query does.
    if (!own)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
    QString sent = text;
    const QString target = active->Kind() == WindowKind::Channel ? windows.ChannelName(active) : windows.UserName(active);
    // Through the window's own connection, as typed text goes: a line of
    // another connection would name this channel on the wrong network.
    own->SendAction(sent, target);
    ShowOwnLine(*own, OwnEchoes::Kind::Action, target, active, head, text, Slot::ChannelAction);
}

void evaluate(CommandCall &c)
{
    if (c.params.isEmpty())
        return;
    // The typed expression becomes the argument of a PrintOut statement: "/? 1+2" hands "PrintOut
    // 1+2" to the script engine.
    c.interpreter.scripts().ExecuteStatement(QStringLiteral("PrintOut ") + c.params);
}

} // namespace

// /google and /googlevel are registered to different handlers, so they share the search address
// but not the place where it opens.
void AddOutputCommands(CommandTable &table)
{
    table.AddSecond(QStringLiteral("/echo"), echo);
    table.Add(QStringLiteral("/addtext"), addText);
    table.Add(QStringLiteral("/exportlog"), exportLog);
    table.Add(QStringLiteral("/exportrtf"), exportRtf);
    table.Add(QStringLiteral("/log"), log);
    table.Add(QStringLiteral("/browser"), browser);
    table.Add(QStringLiteral("/google"), google);
    table.Add(QStringLiteral("/googlevel"), googleInBrowser);
    table.Add(QStringLiteral("/velmora"), velmora);
    table.Add(QStringLiteral("/help"), help);
    table.Add(QStringLiteral("/?"), evaluate);
}
