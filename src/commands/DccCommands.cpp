// Direct client-to-client commands: /dcc offers a chat or a file to a nick
// on a port chosen from the configured range; /dccserver switches the DCC
// Server; /creq sets how chat offers are treated.
#include <QFileInfo>
#include <QRandomGenerator>

#include "commands/CommandCall.h"
#include "commands/CommandGroups.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "core/ChildWindow.h"
#include "core/ChatServices.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "core/FileDialogs.h"
#include "core/TextHelpers.h"
#include "dcc/clsDccServer.h"
#include "dcc/clsGenericServer.h"
#include "dcc/DccPorts.h"
#include "platform/GuardedFile.h"

namespace {

// Reads one end of the port range from the main ini. Text that gives no number raises error 13,
// which ends /dcc before a port is chosen.
qint32 rangeEnd(const IniKey &key)
{
    const std::optional<qint32> n = IniLong(ReadKey(program().MainIniPath, key));
    if (!n)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    return *n;
}

void dcc(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/dcc chat nickname | /dcc send nickname"));
        return;
    }
    c.step = 2;
    const qint32 hi = rangeEnd(Ini::Dcc::DCCPortHi);
    const qint32 lo = rangeEnd(Ini::Dcc::DCCPortLo);
    // A range of a single port is tested here for its own message; for a wider range the search
    // below finds out whether a port is free.
    if (hi == lo && DccPortInUse(lo)) {
        c.Error(QStringLiteral("* All DCC ports in use"), Activity::Other);
        return;
    }
    // The random fraction and the in-use test are handed in, and no value comes back when no port
    // is found. This runs before the subcommand is checked, so a full range is reported even for a
    // mistyped one.
    const std::optional<qint32> port =
        ChooseDccPort(lo, hi, QRandomGenerator::global()->generateDouble(), DccPortInUse);
    if (!port) {
        c.Error(QStringLiteral("* No open DCC Port could be found, try again when some are closed."), Activity::Other);
        return;
    }

    c.step = 3;
    // Words are counted on the whole line, with the command as word 0: in "/dcc send bob a.txt"
    // word 1 is the subcommand, word 2 the nick, and the file follows the third blank.
    const QString sub = WordOf(c.line, 1).toUpper();
    const QString nick = WordOf(c.line, 2);
    // The leading minus marks the silent form of either subcommand.
    const bool known = sub == QLatin1String("CHAT") || sub == QLatin1String("-CHAT") ||
                       sub == QLatin1String("SEND") || sub == QLatin1String("-SEND");
    if (!known || AfterBlank(c.line, 2).isEmpty() || nick.isEmpty())
        return;
    clsServer &server = c.server();
    // Offers to the own nick or to a channel end here without a message, since DCC needs one other
    // user at the far end.
    if (nick.compare(server.ServerSetting(9), Qt::CaseInsensitive) == 0 || server.IsValidChannel(nick))
        return;

    c.step = 4;
    if (sub == QLatin1String("CHAT") || sub == QLatin1String("-CHAT")) {
        server.StartDCCChat(nick, *port, sub.startsWith(u'-'));
        return;
    }
    c.step = 5;
    const QString ini = program().MainIniPath;
    // A bare file name is appended to this text with nothing put between, so the setting must end
    // in a separator: "/home/a/" and "b.txt" give "/home/a/b.txt".
    const QString sendFolder = ReadKey(ini, Ini::Dcc::SendFolder);
    const bool silent = sub == QLatin1String("-SEND");
    // The file is what follows the third blank; a silent send needs that
    // blank, and takes what follows it as it stands.
    const bool fourWords = c.line.count(QLatin1Char(' ')) >= 3;
    // A silent send never opens the file dialog, so the name has to be on the line.
    if (silent && !fourWords) {
        c.Error(QStringLiteral("* No DCC File specified. Needed for silent DCC Send"), Activity::Other);
        return;
    }
    QString file;
    if (fourWords) {
        // Takes the rest of the line, so a name such as "my file.txt" stays whole. If trimming
        // leaves nothing, an ordinary send goes on to the dialog.
        file = WordsFrom(c.line, 3);
        if (!silent)
            file = TrimBlanks(file);
    }
    // A silent send with nothing after its third blank comes here too: the name becomes the bare
    // send folder, which fails the isFile test and is reported.
    if (!file.isEmpty() || silent) {
        // "/" is this platform's folder separator; a backslash still names a path.
        if (!file.contains(QLatin1Char('/')) && !file.contains(QLatin1Char('\\')))
            file = sendFolder + file;
        // A FIFO or a device named here would block the sending; a folder
        // is no file at all.
        const QFileInfo info(file);
        // A missing path and a folder both pass this test and are caught by the next one, so each
        // kind of failure gets a fitting message.
        if (info.exists() && !info.isDir() && !GuardedFile::isRegularFile(file)) {
            c.Error(QStringLiteral("* The File '") + file + QStringLiteral("' is not a regular file - Can not send"));
            return;
        }
        if (!info.isFile()) {
            c.Error(QStringLiteral("* The File '") + file + QStringLiteral("' does not exist - Can not send"));
            return;
        }
    } else {
        // With no name on the line the user picks the file, starting in the send folder; a false
        // result ends the command with nothing sent.
        QString title = QStringLiteral("Enter Filename");
        QString filter = QStringLiteral("All (*.*)|*.*");
        bool readOnly = false;
        int filterIndex = 1;
        qint32 flags = 0;
        if (!modFile::ShowOpenFileDialog(file, title, true, false, readOnly, true, filter, filterIndex, sendFolder,
                                         QStringLiteral("Enter File Name to Send to :") + nick, QString(), nullptr,
                                         flags))
            return;
    }
    if (file.isEmpty())
        return;
    // The folder becomes the dialog's next starting point and the base for bare names. Silent
    // sends leave it alone.
    if (!silent && ReadKey(ini, Ini::Dcc::RememberSendFolder) == QLatin1String("1"))
        WriteKey(ini, Ini::Dcc::SendFolder, FolderPart(file));
    // The dialog may have run the event loop: the connection may be gone.
    if (clsServer *alive = c.connection())
        alive->StartDCCFile(nick, *port, file, silent);
}

void dccserver(CommandCall &c)
{
    const QString usage = QStringLiteral("/dccserver ON|OFF [port]");
    if (c.params.isEmpty()) {
        c.Usage(usage, Slot::ServerMessage);
        return;
    }
    // Defaults for a line with no port: the whole text is the switch and the port is 59. "on 5000"
    // is split into "on" and 5000, while a second blank brings the usage line.
    QString on = c.params;
    qint32 port = 59;
    const qsizetype blank = c.params.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        on = c.params.left(blank);
        const QString portText = c.params.mid(blank + 1);
        if (portText.contains(QLatin1Char(' '))) {
            c.Usage(usage, Slot::ServerMessage);
            return;
        }
        const std::optional<qint32> n = IniLong(portText);
        // The port is checked before ON or OFF is looked at, so "/dccserver off 70000" also ends
        // in the overflow error.
        if (!n)
            throw RuntimeError(13, QStringLiteral("Type mismatch"));
        // A number that is no port fails as the listener's port check does.
        if (*n < 0 || *n > 65535)
            throw RuntimeError(6, QStringLiteral("Overflow"));
        port = *n;
    }
    on = on.toLower();
    clsDccServer *live = clsDccServer::Current();
    if (on == QLatin1String("on")) {
        if (live) {
            c.Error(QStringLiteral("* DCC Server is already live on Port ") + QString::number(live->DccPort));
            return;
        }
        // The new server is held locally until it listens. On failure the return drops this
        // reference and the shared DccServer is left as it was.
        auto server = std::make_shared<clsDccServer>();
        if (!server->Listen(port)) {
            // Nothing listens, so nothing claims to.
            c.Error(QStringLiteral("* DCC Server could not listen on Port ") + QString::number(port) +
                    QStringLiteral(" (") + server->ListenError() +
                    QStringLiteral(") - choose another port: /dccserver on <port>"));
            return;
        }
        chatServices().DccServer = server;
        c.Error(QStringLiteral("* DCC Server live on Port ") + QString::number(server->DccPort));
    } else if (on == QLatin1String("off")) {
        if (!live) {
            c.Error(QStringLiteral("* DCC Server is already off"));
            return;
        }
        // The port is copied first because live is a plain pointer and must not be used once the
        // shared reference is reset; the sockets are closed before that too.
        const qint32 was = live->DccPort;
        live->DccWinsock->CloseAll();
        chatServices().DccServer.reset();
        c.Error(QStringLiteral("* DCC Server disabled from Port ") + QString::number(was));
    }
}

// Two ini flags hold three states: ask is 0 and 0, auto sets only AutoAcceptDCCChat, ignore sets
// only IgnoreDCCChat. Each branch writes both, or a flag from an earlier choice would remain. An
// unknown word changes nothing.
void creq(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(QStringLiteral("/creq ask|auto|ignore"));
        return;
    }
    const QString ini = program().MainIniPath;
    const QString choice = c.params.toLower();
    if (choice == QLatin1String("ask")) {
        WriteKey(ini, Ini::Dcc::IgnoreDCCChat, QStringLiteral("0"));
        WriteKey(ini, Ini::Dcc::AutoAcceptDCCChat, QStringLiteral("0"));
        c.Error(QStringLiteral("* DCC Chat set to 'Ask'"));
    } else if (choice == QLatin1String("auto")) {
        WriteKey(ini, Ini::Dcc::AutoAcceptDCCChat, QStringLiteral("1"));
        WriteKey(ini, Ini::Dcc::IgnoreDCCChat, QStringLiteral("0"));
        c.Error(QStringLiteral("* DCC Chat set to 'Auto Accept'"));
    } else if (choice == QLatin1String("ignore")) {
        WriteKey(ini, Ini::Dcc::IgnoreDCCChat, QStringLiteral("1"));
        WriteKey(ini, Ini::Dcc::AutoAcceptDCCChat, QStringLiteral("0"));
        c.Error(QStringLiteral("* DCC Chat set to 'Ignore All'"));
    }
}

} // namespace

void AddDccCommands(CommandTable &table)
{
    table.AddSecond(QStringLiteral("/dcc"), dcc);
    table.Add(QStringLiteral("/creq"), creq);
    table.Add(QStringLiteral("/dccserver"), dccserver);
}
