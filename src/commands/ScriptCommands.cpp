// Script and program commands: /load adds aliases, identifiers, popup items
// or a script; /unload takes a script out; the /reload family loads files
// again; /remove ends a connection's tab or attempt; /run starts a program
// and /play (/sound) a wave file.
#include <QFile>
#include <QFileInfo>

#include "commands/CommandGroups.h"
#include "commands/CommandHost.h"
#include "commands/CommandScriptEngine.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatServices.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "platform/GuardedFile.h"

namespace {

const QString ScriptsSection = QStringLiteral("Scripts");

QString scriptPath(const QString &file)
{
    return program().ProgramFolder + QStringLiteral("scripts/") + file;
}

// Keys run n0, n1, n2 and so on. The walks below stop at the first empty value, so the numbers
// must stay without gaps.
QString scriptKey(int n)
{
    return u'n' + QString::number(n);
}

// The console line of a script change, in the connection's view.
void consoleLine(CommandCall &c, const QString &text)
{
    // Without a window registry or a console the line is dropped silently.
    ChildWindow *console = program().OpenWindows ? program().OpenWindows->Console() : nullptr;
    if (console)
        console->AddTextForConnection(text, c.key, SlotColor(Slot::ServerMessage));
}

// Lines of a UTF-8 file without their endings: "a\r\nb\n" gives "a" and "b". Throws 75 when the
// read is refused and 53 for any other failure, so callers never get a partial list.
QStringList readLines(const QString &path)
{
    // Refused unreported: the error raised names the file and its cap.
    const GuardedFile::Result file = GuardedFile::read(path, GuardedFile::TextCap);
    if (file.status == GuardedFile::Status::Refused)
        throw RuntimeError(75, file.problem);
    if (!file.ok())
        throw RuntimeError(53, QStringLiteral("File not found"));
    QByteArrayView bytes(file.bytes);
    // A byte order mark would otherwise become part of the first line and, when appended, land in
    // the middle of the target.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // split() returns at least one element, so last() is valid even for an empty file. Only one
    // empty element goes: "a\n\n" keeps its blank second line.
    if (lines.last().isEmpty())
        lines.removeLast(); // the last line's end, or an empty file
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

} // namespace

// The lines of one text file appended to another (created when missing),
// each with CR LF. A source that cannot be read fails before the target is
// touched.
void AppendFileLines(const QString &source, const QString &target)
{
    const QStringList lines = readLines(source);
    QFile out;
    GuardedFile::WriteOptions options;
    options.createMode |= QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!GuardedFile::openForWriting(out, target, options))
        throw RuntimeError(75, QStringLiteral("Path/File access error"));
    QByteArray data;
    for (const QString &line : lines)
        data += line.toUtf8() + "\r\n";
    // A short count is a failure just as -1 is.
    if (out.write(data) != data.size())
        throw RuntimeError(75, QStringLiteral("Path/File access error"));
}

namespace {

// The letter after the dash picks what is loaded, and for popups the next letter picks the menu.
// "/load -pc my popups.ini" gives kind p, menu c and the file "my popups.ini", since all text
// after the first blank is the name. Letters that match no branch end the command without a
// message.
void load(CommandCall &c)
{
    if (!c.paramsHaveBlank() || !c.params.startsWith(u'-')) {
        c.Error(QStringLiteral("* Improper use of Command - it should be: specified ") + ColorNotation() +
                QStringLiteral("12/load -a|i|p|s filename.ini"));
        return;
    }
    const QString file = AfterBlank(c.params, 1);
    const QString switches = c.Word(0).toLower();
    // A lone "-" has no second character; the null QChar then matches no branch.
    const QChar kind = switches.size() > 1 ? switches.at(1) : QChar();
    if (kind == u'a') {
        LoadAliases(file);
    } else if (kind == u'i') {
        LoadIdentifers(file);
    } else if (kind == u'p') {
        const QChar menu = switches.size() > 2 ? switches.at(2) : QChar();
        QString key, fallback;
        if (menu == u's') {
            key = QStringLiteral("Console");
            fallback = QStringLiteral("pop-console.ini");
        } else if (menu == u'c') {
            key = QStringLiteral("Channel");
            fallback = QStringLiteral("pop-channel.ini");
        } else if (menu == u'n') {
            key = QStringLiteral("Nicklist");
            fallback = QStringLiteral("pop-nicklist.ini");
        } else if (menu == u'm') {
            key = QStringLiteral("CommandMenu");
            fallback = QStringLiteral("command-menu.ini");
        } else {
            return;
        }
        c.step = 2;
        // The main ini may name another file for the menu. That name is taken relative to the
        // program folder, while the source file is used as typed.
        const QString popup = ReadINI(program().MainIniPath, QStringLiteral("PopupMenus"), key, fallback);
        AppendFileLines(file, program().ProgramFolder + popup);
        if (menu == u'm')
            c.host().RebuildCommandMenu();
    } else if (kind == u's') {
        const QString path = scriptPath(file);
        if (!QFileInfo(path).isFile()) {
            c.Error(QStringLiteral("* Script file [") + file + QStringLiteral("] does not exist"));
            return;
        }
        c.step = 3;
        CommandScriptEngine &engine = c.interpreter.scripts();
        // The module is named by its position: with two loaded, the new one is "3". This comes
        // before the ini is written, so if it throws, the script is not listed.
        engine.AddModule(QString::number(engine.ModuleCount() + 1), path);
        c.step = 4;
        const QString &ini = program().MainIniPath;
        // Finds the first free key: with n0 and n1 filled, the file is stored as n2.
        int n = 0;
        while (!ReadINI(ini, ScriptsSection, scriptKey(n)).isEmpty())
            ++n;
        WriteINI(ini, ScriptsSection, scriptKey(n), file);
        consoleLine(c, QStringLiteral("-- Loading ") + file + QStringLiteral(" into Script Engine"));
    }
}

// A [Scripts] value names the file, optionally followed by ":" and the
// module it was loaded as.
bool sameScript(const QString &value, const QString &file)
{
    // "foo.vel:3" matches "foo.vel" through the part before the colon. The comparison with the
    // full value also lets a name that itself holds a colon match.
    return value.compare(file, Qt::CaseInsensitive) == 0 ||
           value.section(u':', 0, 0).compare(file, Qt::CaseInsensitive) == 0;
}

// Takes a script out by rewriting the [Scripts] list without it and then loading the scripts anew.
// The parameter must be a single word, compared without regard to letter case.
void unload(CommandCall &c)
{
    if (c.params.isEmpty() || c.paramsHaveBlank()) {
        c.Error(QStringLiteral("* Improper use of Command - it should be: specified ") + ColorNotation() +
                QStringLiteral("12/unload filename.vel"));
        return;
    }
    const QString &ini = program().MainIniPath;
    bool listed = false;
    for (int n = 0;; ++n) {
        const QString value = ReadINI(ini, ScriptsSection, scriptKey(n));
        if (value.isEmpty())
            break;
        if (sameScript(value, c.params)) {
            listed = true;
            break;
        }
    }
    // A listed script is unloaded by its name, also when its file is gone.
    if (!listed) {
        // The message appears only when the script is neither listed nor on disk. A file that
        // exists but is not listed ends the command silently.
        if (!QFileInfo(scriptPath(c.params)).isFile())
            c.Error(QStringLiteral("* Script file [") + c.params + QStringLiteral("] does not exist"));
        return;
    }
    c.step = 2;
    QStringList keep;
    const QString section = ReadINISection(ini, ScriptsSection);
    // The section arrives as "key=value" entries separated by NUL characters. Only the values are
    // kept, as the keys are numbered afresh below, and every entry that matches is dropped, not
    // just the first.
    for (const QString &entry : section.split(QChar(0), Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(u'=');
        const QString value = eq < 0 ? QString() : entry.mid(eq + 1);
        if (!sameScript(value, c.params))
            keep << value;
    }
    // The section is emptied and written again from n0 to close the gap. With a, b, c listed,
    // removing b leaves n0=a and n1=c; were c left at n2, a walk would stop at the empty n1 and
    // miss it.
    WriteINISection(ini, ScriptsSection, QString());
    for (qsizetype i = 0; i < keep.size(); ++i)
        WriteINI(ini, ScriptsSection, scriptKey(int(i)), keep.at(i));
    consoleLine(c, QStringLiteral("-- Removed ") + c.params + QStringLiteral(" from Script Engine"));
    c.step = 3;
    // Has to follow the rewrite of the list. This is the same full load that /reload performs, not
    // the removal of a single module.
    c.interpreter.scripts().LoadScriptingInfo();
}

// Goes to the current view, unlike consoleLine, which writes to the console for one connection.
void reloadLine(const QString &text)
{
    AddTextCurrent(text, 0, SlotColor(Slot::ServerMessage), Activity::OwnNick);
}

void reload(CommandCall &c)
{
    reloadLine(QStringLiteral("* Restoring Scripts into Script Engine"));
    c.interpreter.scripts().LoadScriptingInfo();
}

void reloadSkins(CommandCall &c)
{
    reloadLine(QStringLiteral("* Restoring Skins Menu"));
    c.host().ReloadSkins(c.key);
}

// Uses the same loader as /load -i, but with the configured file in place of a typed one.
void reloadIdentifiers(CommandCall &)
{
    const QString path = program().IdentifiersIniPath;
    reloadLine(QStringLiteral("* Restoring Identifiers from file ") + path);
    LoadIdentifers(path);
}

void reloadAliases(CommandCall &)
{
    const QString path = program().AliasesIniPath;
    reloadLine(QStringLiteral("* Restoring Aliases from file ") + path);
    LoadAliases(path);
}

// What happens depends on the connection's state: in 0 the tab and the connection are removed, in
// 1 and 2 the state is reset without a question, and in any other the user is asked before a QUIT
// is sent.
void remove(CommandCall &c)
{
    clsServer *server = c.connection();
    if (!server)
        return;
    switch (server->ConnectedState()) {
    case 0:
        // Both calls work by key, the tab going first; the server pointer is not used after them.
        c.host().RemoveServerTab(c.key);
        program().Connections->Remove(c.key);
        return;
    case 1:
    case 2:
        server->SetConnectedState(false);
        return;
    default: {
        const QString name = server->ServerSetting(0);
        const int answer = prompter().MessageBox(
            QStringLiteral("Are you sure you want to disconnect from ") + name + u'?',
            int(Prompter::YesNo) + int(Prompter::Critical), name);
        // Any answer other than Yes leaves the connection as it is.
        if (answer != Prompter::Yes)
            return;
        // The connection may have gone while the box was open.
        server = c.connection();
        if (!server)
            return;
        // Setting 16 supplies the quit text, with its identifiers expanded for this connection.
        // Only the QUIT line is sent here; the tab and the entry in the connection list are left
        // alone.
        server->SendRaw(QStringLiteral("QUIT :") + ParseIdentifiersCopy(server->ServerSetting(16), c.key));
        return;
    }
    }
}

void runProgram(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Error(QStringLiteral("* No program specified ") + ColorNotation() +
                    QStringLiteral("12/run C:\\SomeFolder\\SomeProgram.Exe"),
                Activity::Other);
        return;
    }
    // The whole parameter text is handed on, blanks included, without being split into program and
    // arguments.
    c.host().StartProgram(c.params);
}

void play(CommandCall &c)
{
    if (c.params.isEmpty())
        return;
    // "/" is this platform's folder separator; a backslash still names a path.
    const bool hasFolder = c.params.contains(u'/') || c.params.contains(u'\\');
    // A bare "ding.wav" is looked for in the program's wavs folder; "sub/ding.wav" contains a
    // separator and is used as typed.
    const QString path = hasFolder ? c.params : program().ProgramFolder + QStringLiteral("wavs/") + c.params;
    ChatServices &chat = chatServices();
    // The player is an optional callback; while none is set the command does nothing.
    if (chat.PlaySound)
        chat.PlaySound(path);
}

} // namespace

void AddScriptCommands(CommandTable &table)
{
    table.Add(QStringLiteral("/load"), load);
    table.Add(QStringLiteral("/unload"), unload);
    table.Add(QStringLiteral("/reload"), reload);
    table.Add(QStringLiteral("/reloadskins"), reloadSkins);
    table.Add(QStringLiteral("/reloadident"), reloadIdentifiers);
    table.Add(QStringLiteral("/reloadalias"), reloadAliases);
    table.Add(QStringLiteral("/remove"), remove);
    table.Add(QStringLiteral("/run"), runProgram);
    table.Add(QStringLiteral("/play"), play);
    table.Add(QStringLiteral("/sound"), play);
}
