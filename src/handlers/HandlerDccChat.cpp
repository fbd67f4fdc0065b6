// DCC chat offers: a received offer is ignored, accepted without asking or
// put to the user, then a chat window connects to it; an own offer opens a
// window that listens and sends the offer.
#include <QPointer>
#include <QWidget>

#include "handlers/HandlerSupport.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "core/IniHelpers.h"
#include "handlers/DccChatLink.h"
#include "handlers/DccOfferBudget.h"
#include "handlers/DccOfferRules.h"
#include "handlers/clsServerHandler.h"
#include "servers/clsServerSetting.h"
#include "windows/DesktopNotices.h"
#include "windows/MainWindowLink.h"

namespace {
// Carries a DCC chat from offer to running window. Server_DCCChat takes both directions: an own
// offer (type 1) goes straight to openDccChat, while a received one (type 0) passes the ignore
// setting, the address check, the auto-accept rules and the offer budget before it starts by
// itself or waits for a yes. openDccChat then reuses an idle window or makes one through the
// factory kept in program(), which has to be set beforehand. Both methods number their steps in
// one sequence, so the error log tells how far an offer got.
const QString HandlerDccChatModule = QStringLiteral("clsServerHandler");

// Text that is no number throws error 13, which ends the handling of the offer in the caller's
// catch. A fraction is cut off: 0.5 comes back as 0, so it leaves auto-accept switched off.
qint32 numberSetting(const IniKey &key)
{
    const QString text = ReadKey(program().MainIniPath, key);
    const std::optional<double> n = IniDouble(text);
    if (!n)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    return qint32(*n);
}

// The first idle chat window of this connection with exactly this nick.
IDccChatWindow *idleWindow(clsServer *server, const QString &nick)
{
    const Program &p = program();
    if (!p.OpenWindows)
        return nullptr;
    // The key picks the windows of the connection, and the pointer test below also rules out one
    // that still belongs to another server object. The nick comparison is case-sensitive, so a
    // window for "Ann" is not reused for "ann".
    for (ChildWindow *w : p.OpenWindows->WindowsOf(server->CollectionKey(), WindowKind::DccChat)) {
        IDccChatWindow *chat = AsDccChat(w);
        if (chat && chat->ChatServer() == server && chat->Nick() == nick && chat->ConnectedState() == 0)
            return chat;
    }
    return nullptr;
}
} // namespace

void SetDccChatFactory(DccChatFactory factory)
{
    program().MakeDccChatWindow = std::move(factory);
}

IDccChatWindow *MakeDccChatWindow()
{
    // Null without a factory; openDccChat turns that into a console line.
    Program &p = program();
    if (!p.MakeDccChatWindow)
        return nullptr;
    return p.MakeDccChatWindow();
}

IDccChatWindow *AsDccChat(ChildWindow *window)
{
    return window ? dynamic_cast<IDccChatWindow *>(window) : nullptr;
}

void clsServerHandler::Server_DCCChat(QString &strNick, QString &strHost, qint32 &lngPort, QString &strIP,
                                      qint32 &strType, bool &bSilent)
{
    // Type 0 is a received offer and 1 an own one; other values are dropped before anything is
    // read or logged.
    if (strType != 0 && strType != 1)
        return;
    int step = 0;
    try {
        // Copies are taken because the answer to the question may come after this call has
        // returned, when the caller's references can no longer be used.
        const QString nick = strNick;
        const QString host = strHost;
        const qint32 port = lngPort;
        const QString ip = strIP;
        const qint32 type = strType;
        const bool silent = bSilent;
        const QString ini = program().MainIniPath;
        const auto line = [this](const QString &text) {
            consoleText(text, 11);
            consoleActivity(Activity::Message);
        };

        // An own offer skips the rules for received ones: it has no address to check yet and takes
        // no place in the budget.
        if (type == 1) {
            openDccChat(type, nick, port, QString(), silent, nullptr);
            return;
        }
        step = 1;
        if (ReadKey(ini, Ini::Dcc::IgnoreDCCChat) == QLatin1String("1")) {
            line(QStringLiteral("* DCC Chat Ignored from ") + nick);
            return;
        }
        step = 2;
        // The address is checked before auto-accept is looked at, since the outcome decides
        // further down whether an accepted offer may start without a question.
        const quint32 number = CheckedDccOfferNumber(ip, port);
        const QString address = DottedAddress(number);
        const bool safe = DccAutoTargetAllowed(number, port);

        step = 3;
        bool accepted = false;
        int matches = 0;
        if (numberSetting(Ini::Dcc::AutoAcceptDCCChat) != 0) {
            matches = 1;
            // The global setting wins over the server's own list and counts as one match. The list
            // reports its own number, and the loop below writes one line for each: 2 matches give
            // two "started" lines.
            accepted = true;
        } else if (m_server->ListIndex() < 1000) {
            step = 4;
            const std::shared_ptr<clsServerSetting> entry = ServerEntry();
            if (entry && entry->EnableAutoDCC() && DccAutoListAccepts(*entry, nick, host, &matches))
                accepted = true;
        }
        // Every offer that waits for an answer or starts by itself holds a
        // place; a flood is refused here, before anything is made for it.
        const int key = CollectionKey();
        // Taken after the ignore and address checks, so an ignored offer uses up no place. The
        // copies of a place share it, and it is freed when the last copy goes, which covers the
        // early returns below.
        DccOfferBudget::Place place = dccOfferBudget().Take(nick, key);
        if (!place)
            return;
        if (accepted && !safe) {
            // A local, private, reserved or low-port target is never
            // connected to without the user's yes.
            line(QStringLiteral("* DCC Chat from ") + nick + QStringLiteral(" names ") + address +
                 QLatin1Char(':') + QString::number(port) + QStringLiteral(": asking first"));
            accepted = false;
        }
        for (int i = 0; i < matches && accepted; ++i)
            line(QStringLiteral("* Auto DCC Chat started with ") + nick);
        if (accepted) {
            openDccChat(type, nick, port, address, silent, std::move(place));
            return;
        }

        step = 5;
        // With the main window in the tray there is no question and no notice: the offer lapses
        // and its place is freed on return.
        if (MainWindow().InSystemTray())
            return;
        NotifyDesktop(NoticeKind::DccOffer, OpenWindows().Console(), nick,
                      nick + QStringLiteral(" offers a DCC chat"));
        // The question does not hold up this connection: its lines go on
        // being handled, and the answer looks the connection up again.
        const QPointer<clsServerHandler> self(this);
        const QPointer<clsServer> server(m_server.get());
        prompter().Ask(nick + QStringLiteral(" wants a DCC Chat, will you accept?\n\nAddress ") + address +
                           QStringLiteral(", port ") + QString::number(port),
                       Prompter::YesNo, QStringLiteral("DCC Chat Request"),
                       [self, server, key, type, nick, port, address, silent, place](int answer) mutable {
                           // The offer no longer waits, so its place is given back on a yes as
                           // well as on a no. A chat accepted by hand therefore passes a null
                           // place to openDccChat.
                           place.reset();
                           if (answer != Prompter::Yes)
                               return;
                           const auto &connections = program().Connections;
                           // Being alive is not enough: the key must still lead to the same server
                           // object, or the chat would be started for a connection that is no
                           // longer in the list or has been replaced.
                           if (!self || !server || !connections || connections->Server(qint16(key)) != server.data()) {
                               if (ChildWindow *console = OpenWindows().Console())
                                   console->AddTextForConnection(
                                       QStringLiteral("* DCC Chat from ") + nick +
                                           QStringLiteral(" not started: its connection closed before the answer"),
                                       key, program().ColorSlots[12]);
                               return;
                           }
                           self->openDccChat(type, nick, port, address, silent, nullptr);
                       });
    } catch (const RuntimeError &e) {
        // The text holds the last step reached: an unreadable auto-accept setting gives
        // "DccChat:3:" followed by the offered address, with number 13.
        LogError(HandlerDccChatModule, QStringLiteral("DccChat:") + QString::number(step) + QLatin1Char(':') + strIP, e.number(),
                 e.text());
    } catch (const std::exception &e) {
        LogError(HandlerDccChatModule, QStringLiteral("DccChat:") + QString::number(step) + QLatin1Char(':') + strIP, 0,
                 QString::fromUtf8(e.what()));
    }
}

// Exceptions end in here, so callers are not told of a failure. The place is null for an own offer
// and for one the user accepted.
void clsServerHandler::openDccChat(qint32 type, const QString &nick, qint32 port, const QString &address, bool silent,
                                   std::shared_ptr<void> place)
{
    int step = 6;
    try {
        const auto line = [this](const QString &text) {
            consoleText(text, 11);
            consoleActivity(Activity::Message);
        };
        clsServer *server = m_server.get();
        const int key = CollectionKey();
        // An idle window is already registered, so it keeps its key and serial and is woken with
        // ReActivate instead of Begin.
        if (IDccChatWindow *idle = idleWindow(server, nick)) {
            SetActiveWindow(idle->Window());
            idle->setCaption((type == 0 ? QStringLiteral("DCC Chat:") : QStringLiteral("Starting DCC Chat:")) + nick);
            idle->SetChat(type, nick, port, server, address);
            HoldPlaceWhileAlive(idle->Window()->Object(), std::move(place));
            program().CurrentServerKey = key;
            idle->ReActivate();
            return;
        }

        step = 7;
        // Silence counts for own offers alone; a received chat gets a visible window even with
        // silent set.
        const bool hidden = type == 1 && silent;
        qint32 session = 0, warning = 0;
        if (hidden) {
            // Both timeouts are read before the window is made, so a bad number throws while there
            // is no half-prepared window to leave behind.
            session = numberSetting(Ini::Dcc::SessionTimeout);
            warning = numberSetting(Ini::Dcc::WanringTimeout);
        }
        step = 8;
        IDccChatWindow *chat = MakeDccChatWindow();
        if (!chat) {
            line(QStringLiteral("* DCC chat windows are not available"));
            return;
        }
        Program &p = program();
        // The counter is shared with the file windows and goes up for each new window, so two
        // chats with the same nick on one connection still get different keys.
        const qint64 serial = ++p.DccWindowSerial;
        if (hidden) {
            chat->setSilent(true);
            chat->EnableSessionTimer(session, warning);
        }
        step = 9;
        chat->SetChat(type, nick, port, server, address);
        chat->setRandomKey(serial);
        chat->setCaption((type == 0 ? QStringLiteral("DCC Chat:") : QStringLiteral("Starting DCC Chat:")) + nick);
        HoldPlaceWhileAlive(chat->Window()->Object(), std::move(place));
        OpenWindows().Add(WindowKey::DccChat(key, serial, nick), chat->Window());
        p.CurrentServerKey = key;
        // A hidden chat is registered and started like any other, just not shown or made active.
        if (!hidden) {
            if (auto *w = qobject_cast<QWidget *>(chat->Window()->Object()))
                MainWindow().ShowChild(w, false);
            SetActiveWindow(chat->Window());
        }
        DrawBar();
        // Last on purpose: by now the window has its data, key and registration, so whatever
        // starting it sets off can find it.
        chat->Begin();
    } catch (const RuntimeError &e) {
        LogError(HandlerDccChatModule, QStringLiteral("DccChat:") + QString::number(step) + QLatin1Char(':') + address,
                 e.number(), e.text());
    } catch (const std::exception &e) {
        LogError(HandlerDccChatModule, QStringLiteral("DccChat:") + QString::number(step) + QLatin1Char(':') + address, 0,
                 QString::fromUtf8(e.what()));
    }
}
