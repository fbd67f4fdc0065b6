// DCC file offers: a received offer passes the ignore and type rules, is
// accepted automatically or put to the user, and a file window receives it
// (after the sender accepted a resume, when the file is continued); an own
// file opens a window that offers and sends it.
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include "handlers/HandlerSupport.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChildWindow.h"
#include "core/ChatServices.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "core/TextHelpers.h"
#include "handlers/DccFileLink.h"
#include "handlers/DccOfferBudget.h"
#include "handlers/DccOfferRules.h"
#include "handlers/clsServerHandler.h"
#include "platform/GuardedFile.h"
#include "servers/clsServerSetting.h"
#include "windows/DesktopNotices.h"
#include "windows/MainWindowLink.h"

namespace {
// Takes DCC files in both directions. For an own file Server_DCCFile checks it on disk and opens a
// sending window at once; a received offer is filtered by name, type, size and address, then gets
// a target from the auto-accept rules or from the accept dialog. Both routes fill a DccReceivePlan
// and end in openDccReceive, which asks for a resume if needed and starts the window. The
// remaining functions reach the replaceable window and dialog services, or find the open window
// that a resume message is about by connection, port and nick.
const QString DccFileModule = QStringLiteral("clsServerHandler");

// Error 13 on text that is no number ends the offer in the caller's catch. The value stays a
// double, so 0.5 differs from 0 and counts as switched on.
double offerSetting(const IniKey &key)
{
    const std::optional<double> n = IniDouble(ReadKey(program().MainIniPath, key));
    if (!n)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    return *n;
}

QString ensureSlash(const QString &folder)
{
    // Lets a nick folder or a file name be appended directly: "/home/dl" becomes "/home/dl/", and
    // a path that has the slash stays as it is.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The folder is made (0700) when missing; empty when the path would leave it.
QString inside(const QString &folder, const QString &name)
{
    return MakeReceiveFolder(folder) ? PathInsideFolder(folder, name) : QString();
}

// Finds an own offer that is still open. Port and nick identify it, as a resume request is matched
// without the file name; the nick is compared without regard to case, and the first match wins.
IDccFileWindow *offerWindow(const clsServer &server, const QString &nick, qint32 port)
{
    const Program &p = program();
    if (!p.OpenWindows)
        return nullptr;
    for (ChildWindow *w : p.OpenWindows->WindowsOf(server.CollectionKey(), WindowKind::DccFile)) {
        IDccFileWindow *f = AsDccFile(w);
        // A finished send on the same port is not the offer asked about.
        if (f && f->Type() == 1 && f->OfferOpen() && f->FileServer() == &server && f->Port() == port &&
            f->Nick().compare(nick, Qt::CaseInsensitive) == 0)
            return f;
    }
    return nullptr;
}
} // namespace

void SetDccFileServices(DccFileServices services)
{
    // Replaces the whole set of services at once; a member left empty in the new set is handled by
    // the functions below as not available.
    chatServices().DccFiles = std::make_shared<DccFileServices>(std::move(services));
}

IDccFileWindow *MakeDccFileWindow()
{
    const auto &s = chatServices().DccFiles;
    // Null when no services or no window maker are set; both callers say so in the console and
    // stop.
    return s && s->MakeWindow ? s->MakeWindow() : nullptr;
}

DccAcceptAnswer AskDccAccept(const QString &sender, const QString &file, qint64 size, int key)
{
    const auto &s = chatServices().DccFiles;
    if (!s || !s->Accept) {
        if (ChildWindow *console = OpenWindows().Console())
            console->AddTextForConnection(QStringLiteral("* The DCC accept dialog is not available: offer declined"),
                                          key, program().ColorSlots[12]);
        // The default answer has an empty path, which the callback in Server_DCCFile reads as a
        // No, so a missing dialog declines the offer.
        return {};
    }
    return s->Accept(sender, file, size, key);
}

// With AcceptLater set, this returns its object and the answer comes through done. Without it the
// question is asked on the spot: done has already run when this returns, and the result is null.
// Callers must therefore be ready for done to run inside the call.
QObject *AskDccAcceptLater(const DccAcceptRequest &request, std::function<void(const DccAcceptAnswer &)> done,
                           QObject *context)
{
    const auto &s = chatServices().DccFiles;
    if (s && s->AcceptLater)
        return s->AcceptLater(request, std::move(done), context);
    // A dialog that answers at once (tests) or none at all.
    const QPointer<QObject> alive(context);
    // The context may be destroyed while the dialog is open, and then the answer is dropped. A
    // null context means there is nothing to watch, so done is called in any case.
    const DccAcceptAnswer answer = AskDccAccept(request.sender, request.file, request.size, request.key);
    if ((!context || alive) && done)
        done(answer);
    return nullptr;
}

IDccFileWindow *AsDccFile(ChildWindow *window)
{
    return window ? dynamic_cast<IDccFileWindow *>(window) : nullptr;
}

// Gives -1 when no open offer matches, which cannot be mistaken for the size of an offered file,
// since empty files are not sent.
qint64 clsServerHandler::DccOfferSize(const clsServer &server, const QString &nick, qint32 port)
{
    // Only an offer that has not started sending can still move its start.
    IDccFileWindow *w = offerWindow(server, nick, port);
    return w ? w->FileSize() : -1;
}

void clsServerHandler::DccStartResume(clsServer &server, const QString &nick, qint32 port, qint64 position)
{
    // Looks the offer up anew, so a request for one that has meanwhile started or finished does
    // nothing.
    if (IDccFileWindow *w = offerWindow(server, nick, port))
        w->StartResume(position);
}

void clsServerHandler::DccResumeAccepted(clsServer &server, const QString &nick, qint32 port, qint64 position)
{
    const Program &p = program();
    if (!p.OpenWindows)
        return;
    // Unlike offerWindow this goes on after a match: several receiving windows may share nick and
    // port, and the one still waiting need not be the first.
    for (ChildWindow *w : p.OpenWindows->WindowsOf(server.CollectionKey(), WindowKind::DccFile)) {
        IDccFileWindow *f = AsDccFile(w);
        if (f && f->Type() == 0 && f->FileServer() == &server && f->Port() == port &&
            f->Nick().compare(nick, Qt::CaseInsensitive) == 0)
            f->ResumeAccepted(position); // only a window that waits for it acts
    }
}

void clsServerHandler::Server_DCCFile(QString &strNick, QString &strHost, qint32 &lngPort, QString &strFile,
                                      qint64 &lngFileSize, QString &strIP, qint32 &strType, bool &bSilent)
{
    int step = 0;
    try {
        const QString ini = program().MainIniPath;
        {
            // Read afresh on each call, so a changed setting holds from the next offer on. The
            // bounds keep the cast within qint32; anything else falls back: "4096" gives 4096,
            // while "0" or plain text gives 1024.
            const std::optional<double> packet = IniDouble(ReadKey(ini, Ini::Dcc::PacketSize));
            program().DccPacketSize = packet && *packet >= 1 && *packet <= 2147483647.0 ? qint32(*packet) : 1024;
        }
        if (strType != 0 && strType != 1)
            return;
        const QString nick = strNick;
        const QString host = strHost;
        const qint32 port = lngPort;
        const qint64 size = lngFileSize;
        const QString ip = strIP;
        const bool silent = bSilent;
        const auto line = [this](const QString &text, bool activity) {
            consoleText(text, 11);
            if (activity)
                consoleActivity(Activity::Message);
        };
        clsServer *server = m_server.get();
        const int key = CollectionKey();

        if (strType == 1) {
            step = 20;
            const QFileInfo info(strFile);
            // Something that exists but is no regular file, such as a folder, is explained in the
            // console. A path that does not exist fails the isFile test below and goes to the
            // error log as number 53, step 20.
            if (info.exists() && !GuardedFile::isRegularFile(strFile)) {
                line(QStringLiteral("* DCC - Not Sending (") + strFile + QStringLiteral("): it is not a regular file"),
                     true);
                return;
            }
            if (!info.isFile())
                throw RuntimeError(53, QStringLiteral("File not found"));
            // This length is what gets offered; an empty file is turned down before a window is
            // made for it.
            const qint64 length = info.size();
            if (length == 0) {
                line(QStringLiteral("* DCC - Not Sending 0 Byte File (") + strFile + QLatin1Char(')'), false);
                return;
            }
            IDccFileWindow *window = MakeDccFileWindow();
            if (!window) {
                line(QStringLiteral("* DCC file windows are not available"), true);
                return;
            }
            step = 21;
            QString offered = FileNamePart(strFile);
            // Parts of a DCC message are separated by spaces, so "my file.txt" is offered as
            // "my_file.txt". The file is still read under its real path, strFile.
            offered.replace(QLatin1Char(' '), QLatin1Char('_'));
            Program &p = program();
            const qint64 serial = ++p.DccWindowSerial;
            // The window needs its data and key before it is registered, and Begin comes last. A
            // silent send goes through the same steps but is not shown.
            window->SetSend(nick, port, server, strFile, offered, length, silent);
            window->setRandomKey(serial);
            OpenWindows().Add(WindowKey::DccFile(key, serial, nick, offered), window->Window());
            p.CurrentServerKey = key;
            if (!silent)
                if (auto *w = qobject_cast<QWidget *>(window->Window()->Object()))
                    MainWindow().ShowChild(w, true);
            DrawBar();
            window->Begin();
            return;
        }

        // An offer received.
        step = 1;
        // Just the exact text "1" switches the ignoring on. The name is still the sender's raw
        // text here, hence VisibleName for display.
        if (ReadKey(ini, Ini::Dcc::IgnoreDCCFile) == QLatin1String("1")) {
            line(QStringLiteral("* DCC File Receive Ignored (") + VisibleName(strFile) + QStringLiteral(") from ") + nick,
                 true);
            return;
        }
        step = 2;
        // From here on the cleaned name replaces the offered one, in the type check and the target
        // path as well as in the messages.
        const std::optional<QString> safe = SafeReceivedName(strFile);
        if (!safe) {
            line(QStringLiteral("* DCC - Refusing the file name offered by ") + nick + QStringLiteral(" (") +
                     VisibleName(strFile) + QLatin1Char(')'),
                 true);
            return;
        }
        const QString file = *safe;
        const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
        // The last dot counts: "a.tar.gz" gives "gz". A name without a dot is its own extension,
        // so "README" is tested as "README", and one ending in a dot gives an empty extension.
        const QString extension = dot >= 0 ? file.mid(dot + 1) : file;
        step = 3;
        if (DccTypeRefused(extension, ReadKey(ini, Ini::Dcc::DCCIgnoreFileType), ReadKey(ini, Ini::Dcc::DCCIgnoreType))) {
            line(QStringLiteral("* DCC - Ignoring File type [") + VisibleName(extension.toUpper(), 20) +
                     QStringLiteral("] for file (") + VisibleName(file) + QLatin1Char(')'),
                 false);
            return;
        }
        step = 4;
        // Catches negative sizes too, so the size comparisons further down work with at least 1.
        if (size <= 0) {
            line(QStringLiteral("* DCC - Ignoring 0 Byte File (") + file + QLatin1Char(')'), false);
            return;
        }
        step = 41;
        const quint32 number = CheckedDccOfferNumber(ip, port);
        const QString address = DottedAddress(number);

        step = 5;
        const QString receive = ensureSlash(ReadKey(ini, Ini::Dcc::ReceiveFolder));
        QString target;
        bool automatic = false;
        if (offerSetting(Ini::Dcc::AutoAcceptDCCSend) != 0) {
            QString folder = receive;
            // With the receive folder "/home/dl/" and a nick folder named Ann, the target lies in
            // "/home/dl/Ann/". The inside call also creates that folder.
            if (offerSetting(Ini::Dcc::AutoDCCNickFolder) != 0)
                folder += SafeFileName(nick) + QLatin1Char('/');
            target = inside(folder, file);
            automatic = true;
        } else if (m_server->ListIndex() < 1000) {
            step = 6;
            const std::shared_ptr<clsServerSetting> entry = ServerEntry();
            int matches = 0;
            bool byNick = false;
            // Consulted when the global setting is off. It reports how many entries matched, for
            // the console lines, and whether the deciding one was a nick.
            if (entry && entry->EnableAutoDCC() && DccAutoListAccepts(*entry, nick, host, &matches, &byNick)) {
                for (int i = 0; i < matches; ++i)
                    line(QStringLiteral("* Auto DCC File Receive started with ") + nick + QStringLiteral(" (") + file +
                             QLatin1Char(')'),
                         true);
                // The last matching item decides: a nick item honours the
                // nick folder, a mask item never takes one.
                QString folder = receive;
                if (byNick && offerSetting(Ini::Dcc::AutoDCCNickFolder) != 0)
                    folder += SafeFileName(nick) + QLatin1Char('/');
                target = inside(folder, file);
                automatic = true;
            }
        }
        if (automatic && !DccAutoTargetAllowed(number, port)) {
            // A local, broadcast or low-port target is never connected to
            // without the user's yes.
            line(QStringLiteral("* DCC Send from ") + nick + QStringLiteral(" names ") + address + QLatin1Char(':') +
                     QString::number(port) + QStringLiteral(": asking first"),
                 true);
            // The target worked out above is then no longer used: the dialog further down starts
            // from the bare file name.
            automatic = false;
        }
        // Tested after the address rule, so an unusable folder stops the offers that would start
        // by themselves and not those the user is asked about.
        if (automatic && target.isEmpty()) {
            line(QStringLiteral("* DCC - The receive folder cannot be used for (") + file + QLatin1Char(')'), true);
            return;
        }

        // Every offer that waits for an answer or starts by itself holds a
        // place; a flood is refused here, before anything is made for it.
        DccOfferBudget::Place place = dccOfferBudget().Take(nick, key);
        if (!place)
            return;
        DccReceivePlan plan;
        plan.nick = nick;
        plan.file = file;
        plan.address = address;
        plan.port = port;
        plan.size = size;
        plan.key = key;
        // Both pointers turn null when their objects go, and the callbacks carry them instead of a
        // bare this.
        const QPointer<clsServerHandler> self(this);
        const QPointer<clsServer> alive(server);
        // The answer comes later: the connection may have gone by then.
        const auto answered = [self, alive, key, nick, file](const QString &what) -> clsServerHandler * {
            const auto &connections = program().Connections;
            if (self && alive && connections && connections->Server(qint16(key)) == alive.data())
                return self.data();
            if (ChildWindow *console = OpenWindows().Console())
                console->AddTextForConnection(QStringLiteral("* DCC ") + what + QStringLiteral(" from ") + nick +
                                                  QStringLiteral(" (") + file +
                                                  QStringLiteral(") not started: its connection closed before the answer"),
                                              key, program().ColorSlots[12]);
            return nullptr;
        };
        // What an answer to the accept dialog does: the connection looked up
        // again, a No told in the console, a Yes received where it says.
        const auto onAnswer = [answered, plan, place](const QString &what, const QString &rejected) {
            return [answered, plan, place, what, rejected](const DccAcceptAnswer &answer) mutable {
                // Gives up the callback's own copy at once, whatever the answer. With a dialog
                // that answers inside the call, the place is free when Server_DCCFile returns, as
                // its locals hold copies as well.
                place.reset();
                clsServerHandler *h = answered(what);
                if (!h)
                    return;
                if (answer.FullPathname.isEmpty()) {
                    h->consoleText(rejected, 11);
                    h->consoleActivity(Activity::Message);
                    return;
                }
                plan.target = answer.FullPathname;
                plan.resume = answer.ResumeFile;
                h->openDccReceive(plan);
            };
        };
        if (automatic) {
            step = 7;
            const QFileInfo info(target);
            // Here -1 means no file, otherwise it is the size on disk. A link is tested first and
            // counts as an existing file of 1 byte, because exists() follows links and would
            // report one that points nowhere as missing.
            const qint64 local = info.isSymLink() ? 1 : (info.exists() ? info.size() : -1);
            // An unreadable policy counts as 0 here, whereas the settings read through
            // offerSetting throw.
            const std::optional<qint32> policy = IniLong(ReadKey(ini, Ini::Dcc::AutoAcceptFileExists));
            switch (DccExistingRule(local, size, policy.value_or(0))) {
            case DccExisting::Fresh:
                break;
            case DccExisting::Resume:
                // The target stays the same; openDccReceive works out the position from the file's
                // size.
                plan.resume = true;
                break;
            case DccExisting::NewName:
                // The existing file is left alone and the new one gets another name, which is also
                // the one used in the window's key.
                target = NextFreeName(target);
                break;
            case DccExisting::SameSize:
                line(QStringLiteral("* DCC File Receive Stopped (Auto-Receive) (") + file + QStringLiteral(") from ") +
                         nick + QStringLiteral(" - Resume File Same Size as Local File"),
                     true);
                return;
            case DccExisting::Cancel:
                line(QStringLiteral("* DCC File Receive Canceled (Duplicate File Name) (") + file +
                         QStringLiteral(") from ") + nick,
                     false);
                return;
            case DccExisting::Ask:
                // The dialog gets the full target path here, unlike the plain question at the end,
                // which passes just the file name.
                AskDccAcceptLater({host, target, size, key, address, port},
                                  onAnswer(QStringLiteral("File Receive (Auto-Receive)"),
                                           QStringLiteral("* DCC File Receive Rejected (Auto-Receive) (") + file +
                                               QStringLiteral(") from ") + nick));
                return;
            }
            plan.target = target;
            // An offer that starts by itself takes its place along into the window, so it goes on
            // counting against the budget during the transfer.
            plan.place = std::move(place);
            openDccReceive(plan);
            return;
        }
        step = 8;
        // As with chats, an offer that needs a question is dropped without a word while the main
        // window is in the tray.
        if (MainWindow().InSystemTray())
            return;
        NotifyDesktop(NoticeKind::DccOffer, OpenWindows().Console(), nick,
                      nick + QStringLiteral(" offers a file: ") + file + QStringLiteral(" (") + QString::number(size) +
                          QStringLiteral(" bytes)"));
        // The dialog proposes the receive folder, with the cleaned name; the
        // connection goes on while it is open.
        AskDccAcceptLater({host, file, size, key, address, port},
                          onAnswer(QStringLiteral("Send"), QStringLiteral("* DCC Send Rejected - ") + file +
                                                               QStringLiteral(" - from ") + nick));
    } catch (const RuntimeError &e) {
        // The step tells where it stopped: an unreadable AutoAcceptDCCSend gives "DccFile:5:" and
        // the offered address. Steps 20 and 21 belong to own files, and 41 lies between 4 and 5.
        LogError(DccFileModule, QStringLiteral("DccFile:") + QString::number(step) + QLatin1Char(':') + strIP, e.number(),
                 e.text());
    } catch (const std::exception &e) {
        LogError(DccFileModule, QStringLiteral("DccFile:") + QString::number(step) + QLatin1Char(':') + strIP, 0,
                 QString::fromUtf8(e.what()));
    }
}

// Expects a plan with its target set. It is reached directly for automatic offers and from the
// dialog's callback for the others, and it catches its own exceptions because the callback has no
// handler around it.
void clsServerHandler::openDccReceive(const DccReceivePlan &plan)
{
    int step = 9;
    try {
        const auto line = [this](const QString &text) {
            consoleText(text, 11);
            consoleActivity(Activity::Message);
        };
        const QString &target = plan.target;
        // Measured again because the file may have grown while the dialog was open. With an offer
        // of 500 bytes, a local file of 499 goes on and one of 500 stops here.
        if (plan.resume && QFileInfo(target).size() >= plan.size) {
            // Never continue past the end of the offer.
            line(QStringLiteral("* DCC File Receive Stopped (") + plan.file + QStringLiteral(") from ") + plan.nick +
                 QStringLiteral(" - the local file is not shorter than the offer"));
            return;
        }
        IDccFileWindow *window = MakeDccFileWindow();
        if (!window) {
            line(QStringLiteral("* DCC file windows are not available"));
            return;
        }
        clsServer *server = m_server.get();
        const int key = CollectionKey();
        Program &p = program();
        const qint64 serial = ++p.DccWindowSerial;
        step = 10;
        if (plan.resume) {
            const qint64 local = QFileInfo(target).size();
            line(QStringLiteral("* Attempting to Resume from File Position ") + QString::number(local) +
                 QLatin1Char('/') + QString::number(plan.size) + QStringLiteral(" (") + target + QLatin1Char(')'));
            // Sending can end in the connection being closed, which may take this handler or the
            // window with it; the pointers show that afterwards.
            const QPointer<QObject> windowAlive(window->Window()->Object());
            const QPointer<clsServerHandler> self(this);
            // The name is a fixed filler: the answer is matched by nick and port in
            // DccResumeAccepted. For port 5000 and 1024 bytes on disk the text reads "DCC RESUME
            // file.ext 5000 1024".
            m_server->SendRaw(QStringLiteral("PRIVMSG ") + plan.nick + QStringLiteral(" :") + QChar(CTCPChar) +
                              QStringLiteral("DCC RESUME file.ext ") + QString::number(plan.port) + QLatin1Char(' ') +
                              QString::number(local) + QChar(CTCPChar));
            // The order matters: self is tested first, as no member may be touched once the
            // handler is gone. The old server pointer is merely compared, not followed. The window
            // is not registered yet, so it has to be unloaded here.
            if (!self || !windowAlive || !p.Connections || p.Connections->Server(qint16(key)) != server) {
                if (windowAlive)
                    window->Unload();
                return;
            }
        }
        step = 11;
        window->SetReceive(plan.nick, plan.address, plan.port, server, target, plan.size, plan.resume);
        window->setRandomKey(serial);
        // The place is null when the user accepted the offer, so just an automatic transfer
        // occupies one.
        HoldPlaceWhileAlive(window->Window()->Object(), plan.place);
        // Registration has to come before the sender's resume answer is handled, because
        // DccResumeAccepted finds the window through this list. The key uses the name on disk,
        // which may differ from the offered one.
        OpenWindows().Add(WindowKey::DccFile(key, serial, plan.nick, FileNamePart(target)), window->Window());
        p.CurrentServerKey = key;
        if (auto *w = qobject_cast<QWidget *>(window->Window()->Object()))
            MainWindow().ShowChild(w, true);
        DrawBar();
        // Runs last, when the window is filled in, registered and shown.
        window->Begin();
    } catch (const RuntimeError &e) {
        // Steps 9 to 11 carry on the numbering of Server_DCCFile, so one log entry is enough to
        // tell which of the two methods stopped.
        LogError(DccFileModule, QStringLiteral("DccFile:") + QString::number(step) + QLatin1Char(':') + plan.address,
                 e.number(), e.text());
    } catch (const std::exception &e) {
        LogError(DccFileModule, QStringLiteral("DccFile:") + QString::number(step) + QLatin1Char(':') + plan.address, 0,
                 QString::fromUtf8(e.what()));
    }
}
