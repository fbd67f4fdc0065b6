/*
 * Runs one DCC chat window: it makes the connection, turns the peer's bytes into lines for the
 * view and the scripts, and ends the chat on a close or a timer. SetChat has to come before Begin,
 * because strType picks the path there: 0 connects out, 1 listens and then offers the port, 2
 * opens no socket here. Both socket paths meet in adoptSocket, and from then on data runs through
 * dataArrival, ParseData and showLine. m_connectedState is 2 while the chat is connected and 0
 * after a close, and sending depends on it. Script events may destroy the window, so code that
 * goes on after one checks a QPointer first.
 */
#include "dcc/frmDccChat.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <algorithm>
#include <QMouseEvent>
#include <QTimer>

#include "connection/protocol/ServerTables.h"
#include "connection/server/clsServer.h"
#include "core/AddText.h"
#include "core/CLiteTimer.h"
#include "core/ChatLog.h"
#include "core/ChatText.h"
#include "core/ChatView.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/ListHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "core/TextHelpers.h"
#include "dcc/DccPorts.h"
#include "dcc/clsConnection.h"
#include "dcc/clsGenericServer.h"
#include "windows/ChatWindowSupport.h"
#include "windows/MainWindowLink.h"

namespace {
const QString ChatModule = QStringLiteral("frmDccChat");

// Slots used in this window: 0 peer text, 1 peer action, 2 own text, 3 progress, 17 errors and cut
// lines, 18 a made connection, 19 an ended one.
int chatSlot(int n)
{
    return program().ColorSlots[size_t(n)];
}

// The channel name in a word (from its first channel-type character of the
// connection on); "" when it holds none.
QString channelIn(const QString &word, const clsServer *server)
{
    // The channel-type characters belong to a connection, so without a server no word counts as a
    // channel.
    if (!server)
        return QString();
    // Leading punctuation is skipped but trailing characters stay: where '#' is a channel type,
    // "(#qt" gives "#qt" and "#qt)" gives "#qt)".
    for (qsizetype i = 0; i < word.size(); ++i)
        if (server->Tables().isChannelType(word[i]))
            return word.mid(i);
    return QString();
}
} // namespace

frmDccChat::frmDccChat(QWidget *parent)
    : ChildWindowBase(WindowKind::DccChat, parent), m_view(new ::ChatView(ChatViewRole::DccChat, this)),
      m_log(std::make_shared<ChatLogWriter>()), m_timeOut(new CLiteTimer(this))
{
    // Closing the window destroys it, so whoever keeps a pointer across a close needs a guarded
    // one.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmDccChat"));
    setWindowTitle(QStringLiteral("DCC Chat"));
    m_view->setHost(this);
    // The log target is passed as a function, not a value, because nick, address and server are
    // set only after construction, by SetChat.
    m_view->AttachLog(m_log, [this] {
        return ChatSupport::LogTargetOf(ChatLogKind::DccChat, Server(), strNick, strIP, DisableLogging);
    });
    // Mouse events of the text go to the viewport, not to the view, so the filter sits there;
    // tracking delivers moves while no button is held.
    m_view->viewport()->installEventFilter(this);
    m_view->viewport()->setMouseTracking(true);
    Guarded(ChatModule, QStringLiteral("Form_Load"), [&] {
        m_timeOut->setRepetitions(1);
        m_timeOut->setEnabled(false);
        // A value that is no number is the default 120 s (not a time-out
        // after one second); 0 or less is no time-out at all.
        const std::optional<double> seconds = IniDouble(ReadKey(program().MainIniPath, Ini::Dcc::DCCChatTimeout));
        const double s = seconds ? *seconds : 120.0;
        // The cap keeps the milliseconds inside an int: 2000000 s becomes 2000000000 ms, just
        // below the limit of 2147483647. Fractions survive, so 0.5 becomes 500 ms.
        m_timeOut->setInterval(s > 0 ? int(std::min(s, 2000000.0) * 1000) : 0);
    });
    connect(m_timeOut, &CLiteTimer::Timer, this, [this] { Guarded(ChatModule, QStringLiteral("TimeOutTimer"), [&] { TimeOutTimer_Timer(); }); });
}

// A window deleted without a close event still has to drop its sockets and leave the window list;
// after a normal close m_unloaded is set and nothing is done twice.
frmDccChat::~frmDccChat()
{
    if (!m_unloaded)
        queryUnload();
}

// ---- Set-up by the opener ---------------------------------------------------

void frmDccChat::SetChat(qint32 type, const QString &nick, qint32 port, clsServer *server,
                         const QString &dottedAddress)
{
    strType = type;
    strNick = nick;
    lngPort = port;
    setServer(server);
    // A listening chat has no peer address yet. For the other types an empty address leaves the
    // earlier strIP in place.
    if (type == 1)
        strIP.clear();
    else if (!dottedAddress.isEmpty())
        strIP = dottedAddress;
}

// While silent, AddText drops each line. Turning it off only lets later lines through; it does not
// show the window again.
void frmDccChat::setSilent(bool silent)
{
    Silent = silent;
    if (silent) {
        hide();
        setWindowState(windowState() | Qt::WindowMinimized);
    }
}

// May be called again: the old timer pair is deleted and replaced. Both timers start switched off;
// the session timer runs at once only if the chat is already connected, otherwise
// connectionRequest or the first dataArrival starts it.
void frmDccChat::EnableSessionTimer(qint32 sessionSeconds, qint32 warningSeconds)
{
    delete m_session;
    delete m_warning;
    m_session = new CLiteTimer(this);
    m_warning = new CLiteTimer(this);
    m_session->setEnabled(false);
    m_warning->setEnabled(false);
    // Seconds to milliseconds, with negative values taken as 0: a warning time of 10 gives 10000,
    // and -5 gives 0.
    m_warning->setInterval(std::max(0, warningSeconds) * 1000);
    // The session value is seconds, as the warning time is: taken as
    // milliseconds less 5000, the default 60 would never warn at all.
    m_session->setInterval(std::max(0, sessionSeconds) * 1000);
    connect(m_session, &CLiteTimer::Timer, this, [this] { Guarded(ChatModule, QStringLiteral("SessionTimer"), [&] { SessionTimer_Timer(); }); });
    connect(m_warning, &CLiteTimer::Timer, this, [this] { Guarded(ChatModule, QStringLiteral("WarningTimer"), [&] { WarningTimer_Timer(); }); });
    if (m_connectedState == 2)
        m_session->setEnabled(true);
}

int frmDccChat::TimeOutInterval() const
{
    return m_timeOut->Interval();
}

int frmDccChat::SessionInterval() const
{
    return m_session ? m_session->Interval() : 0;
}

int frmDccChat::WarningInterval() const
{
    return m_warning ? m_warning->Interval() : 0;
}

// ---- Start --------------------------------------------------------------------

void frmDccChat::Begin()
{
    // Activated calls this each time the window is activated, so the flag keeps a running chat
    // from being started again; ReActivate clears it. A window about to close starts nothing.
    if (m_activated || m_closing)
        return;
    m_activated = true;
    Guarded(ChatModule, QStringLiteral("Form_Activate:4"), [&] {
        switch (strType) {
        case 0: {
            // A re-connect starts clean: a half-received line left in the old buffer would
            // otherwise be joined to the first line of the new connection.
            dropSockets();
            m_lines = DccLineBuffer();
            // Clamping comes before the cast because quint16 would wrap: 70000 becomes 65535 here
            // instead of 4464.
            adoptSocket(clsConnection::ConnectTo(strIP, quint16(std::clamp(lngPort, 0, 65535)), 1, this));
            connect(m_socket.data(), &clsConnection::Connected, this, [this] {
                Guarded(ChatModule, QStringLiteral("DCCSocket_Connect"), [&] { connected(); });
            });
            setWindowTitle(QStringLiteral("DCC Chat ") + strNick + QLatin1Char('@') + strIP);
            AddText(QStringLiteral("* Trying to connect with ") + strNick + QStringLiteral(" on port ") +
                        QString::number(lngPort),
                    chatSlot(3));
            // Limits the connection attempt; connected() stops the timer.
            m_timeOut->setEnabled(true);
            break;
        }
        case 1: {
            dropSockets();
            m_lines = DccLineBuffer();
            m_listener = new clsGenericServer(this);
            // Both handlers are connected before ListenFirstFree runs, so a result reported during
            // that call is not lost. The offer goes out from offer(), once OnListen has told
            // whether a port was opened.
            connect(m_listener.data(), &clsGenericServer::OnConnectRequest, this, [this](qint32 id) {
                Guarded(ChatModule, QStringLiteral("DCCSocket_ConnectionRequest"), [&] { connectionRequest(id); });
            });
            connect(m_listener.data(), &clsGenericServer::OnListen, this, [this](qint32 id) {
                Guarded(ChatModule, QStringLiteral("DCCSocket_Listen"), [&] { offer(id != 0); });
            });
            // The port listens before the offer names it: a quick peer would
            // find it shut, and a port that cannot listen sends no offer.
            m_listener->ListenFirstFree(lngPort, DccPortsAfter(lngPort));
            break;
        }
        case 2:
            // Nothing is opened for this type, so neither a connection attempt nor a time-out is
            // running and the window only states the connection.
            setWindowTitle(QStringLiteral("DCC Server Chat ") + strNick + QLatin1Char('@') + strIP);
            AddText(QStringLiteral("* Connected with ") + strNick + QStringLiteral(" on port ") +
                        QString::number(lngPort),
                    chatSlot(3));
            m_timeOut->setEnabled(false);
            break;
        default:
            break;
        }
    });
}

void frmDccChat::offer(bool listening)
{
    if (!listening) {
        setWindowTitle(QStringLiteral("DCC Chat - Error"));
        AddText(QStringLiteral("* DCC Chat - Error"), chatSlot(17));
        AddText(QStringLiteral("* Unable to listen on port ") + QString::number(lngPort) + QStringLiteral(" (") +
                    m_listener->ListenError() + QStringLiteral("): no offer sent"),
                chatSlot(17));
        // The timer runs after a failure too: the window shows the error until the time-out ends
        // the chat in TimeOutTimer_Timer.
        m_timeOut->setEnabled(true);
        return;
    }
    // Another port of the range when the chosen one was taken.
    lngPort = m_listener->ListenPort();
    if (clsServer *server = Server()) {
        const QString address = DccOfferAddress(server);
        for (const QString &line : DccChatOfferLines(strNick, address, lngPort))
            server->SendRaw(line);
    }
    setWindowTitle(QStringLiteral("DCC Chat - Waiting for Connection"));
    AddText(QStringLiteral("* Waiting for connection with ") + strNick, chatSlot(3));
    m_timeOut->setEnabled(true);
}

void frmDccChat::ReActivate()
{
    // With the flag cleared, Activated reaches Begin's start code again, which drops the old
    // sockets for types 0 and 1 before it opens new ones.
    m_activated = false;
    Activated();
    Begin();
}

void frmDccChat::Activated()
{
    Guarded(ChatModule, QStringLiteral("Form_Activate:1"), [&] { ChildWindowBase::Activated(); });
    Guarded(ChatModule, QStringLiteral("Form_Activate:2"), [&] { ChatSupport::EndScroll(m_view); });
    if (Server())
        program().CurrentServerKey = Server()->CollectionKey();
    Begin();
    Guarded(ChatModule, QStringLiteral("Form_Activate:5"), [&] {
        MainWindowLink &host = MainWindow();
        host.ClearNickList();
        host.SetNickListHeader(QStringLiteral("Dcc Chat:") + strNick);
        DrawBar();
        host.RepaintNickPanel();
        host.FocusInput(QStringLiteral("frmDccChat Activate"), false);
    });
    FormResize();
    if (m_closing)
        unloadSoon();
}

// ---- Socket events --------------------------------------------------------------

void frmDccChat::adoptSocket(clsConnection *socket)
{
    // Used for the outgoing and the accepted socket alike. Connected is hooked up in Begin
    // instead, since only the outgoing socket still has to wait for it.
    m_socket = socket;
    // A peer that sends faster than the window shows waits in TCP.
    socket->setReadLimit(ReadLimit);
    connect(socket, &clsConnection::DataArrive, this, [this] {
        Guarded(ChatModule, QStringLiteral("DCCSocket_DataArrival"), [&] { dataArrival(); });
    });
    connect(socket, &clsConnection::Closed, this, [this] {
        Guarded(ChatModule, QStringLiteral("DCCSocket_Close"), [&] { DCCSocket_Close(); });
    });
    connect(socket, &clsConnection::Error, this, [this] {
        Guarded(ChatModule, QStringLiteral("DCCSocket_Error"), [&] { socketError(); });
    });
}

void frmDccChat::connected()
{
    // The state is set before the script event, because DCCSendData sends nothing unless it is 2
    // and a script may want to greet the peer at once. The event comes last, as the script may
    // close the window.
    m_connectedState = 2;
    m_timeOut->setEnabled(false);
    setWindowTitle(QStringLiteral("DCC Chat - Connected with ") + strNick);
    AddText(QStringLiteral("* DCC Chat - Connected with ") + strNick, chatSlot(18));
    Q_EMIT ConnectCaptionChanged(QStringLiteral("Disconnect"));
    raiseEvent(QStringLiteral("ONCHATCONNECT"), QStringLiteral("INBOUND"), strNick);
}

void frmDccChat::connectionRequest(qint32 listener)
{
    // A request that comes in after a peer was taken, or after the listener was dropped, is
    // ignored.
    if (!m_listener || m_socket)
        return;
    clsConnection *peer = m_listener->Accept(listener);
    if (!peer)
        return;
    // One peer per offer: nobody else gets in once it is taken.
    m_listener->StopListening();
    // The window becomes the Qt parent, so the socket is destroyed with it at the latest.
    peer->setParent(this);
    adoptSocket(peer);
    m_connectedState = 2;
    m_timeOut->setEnabled(false);
    setWindowTitle(QStringLiteral("DCC Chat - Connected with ") + strNick);
    AddText(QStringLiteral("* DCC Chat - Connection Accepted from ") + strNick, chatSlot(18));
    Q_EMIT ConnectCaptionChanged(QStringLiteral("Disconnect"));
    // The script may destroy the window during ONCHATCONNECT, and m_session would then be gone
    // with it.
    const QPointer<frmDccChat> alive(this);
    raiseEvent(QStringLiteral("ONCHATCONNECT"), QStringLiteral("OUTBOUND"), strNick);
    if (alive && m_session)
        m_session->setEnabled(true);
}

void frmDccChat::dataArrival()
{
    // Off and on again restarts the countdown, so received data counts as activity. A warning
    // already running is called off as well; lines sent from this side reset neither timer.
    if (m_session) {
        m_session->setEnabled(false);
        m_session->setEnabled(true);
    }
    if (m_warning)
        m_warning->setEnabled(false);
    // One slice per turn: the connection reports the rest again from the
    // event loop, so a flood of lines never holds the program up.
    QByteArray chunk;
    if (m_socket && m_socket->RecvBlock(chunk, ReadTurn) > 0)
        ParseData(chunk);
}

void frmDccChat::socketError()
{
    setWindowTitle(QStringLiteral("DCC Chat - Error"));
    AddText(QStringLiteral("* DCC Chat - Error"), chatSlot(17));
    // A failed start ends through the connect time-out: the socket is let go
    // so that no close follows the error. An error on a connected chat still
    // ends it as a close does (the socket reports one after the error), as
    // the chat could never go on.
    if (m_connectedState != 2)
        DropDccSockets(this, m_socket, m_listener);
}

// ---- Lines in and out -------------------------------------------------------------

void frmDccChat::ParseData(const QByteArray &data)
{
    const QPointer<frmDccChat> alive(this);
    const QStringList lines = m_lines.Feed(data);
    // Taken before the loop, because a script run by showLine may destroy the window and m_lines
    // with it. A count of 1 adds nothing to the notice, while 3 adds " (3 lines)".
    const int cut = m_lines.TakeCut();
    for (const QString &line : lines) {
        if (!alive)
            return;
        showLine(line);
    }
    if (cut > 0 && alive)
        AddText(QStringLiteral("* A DCC Chat line from ") + strNick + QStringLiteral(" was longer than ") +
                    QString::number(DccChatMaxLine) + QStringLiteral(" bytes and was cut") +
                    (cut > 1 ? QStringLiteral(" (") + QString::number(cut) + QStringLiteral(" lines)") : QString()),
                chatSlot(17));
}

void frmDccChat::showLine(const QString &line)
{
    // In both branches the script event comes after the line is shown, and no member is used after
    // it, since the script may destroy the window.
    Guarded(ChatModule, QStringLiteral("ParseData:3"), [&] {
        const DccChatLine parsed = ParseDccChatLine(line);
        // Only an action with text is an action; an empty one ("\x01ACTION"
        // with or without its closing ^A) is shown as the text line it is.
        // The view and the log get the peer's control bytes made visible;
        // the scripts get the line as it came.
        if (parsed.action && !parsed.text.isEmpty()) {
            AddText(QStringLiteral("* ") + strNick + CleanDccChatText(parsed.text), chatSlot(1));
            raiseEvent(QStringLiteral("ONCHATACTION"), strNick, parsed.text);
        } else {
            AddText(QLatin1Char('<') + strNick + QStringLiteral("> ") + CleanDccChatText(line), chatSlot(0));
            raiseEvent(QStringLiteral("ONCHATTEXT"), strNick, line);
        }
    });
}

void frmDccChat::DCCSendData(const QString &text)
{
    // Text that encodes to nothing, a chat that is not connected and type 2 are passed over
    // without a message.
    const QByteArray bytes = EncodeDccChatLine(text);
    if (bytes.isEmpty() || m_connectedState != 2 || (strType != 0 && strType != 1) || !m_socket)
        return;
    m_socket->Send(bytes);
}

void frmDccChat::Send(const QString &text)
{
    try {
        // The name in the brackets is read from the server for each line and is empty without one.
        // The line is shown before sending, so it appears even when DCCSendData sends nothing.
        const QString own = Server() ? Server()->ServerSetting(9) : QString();
        AddText(QLatin1Char('<') + own + QStringLiteral("> ") + text, chatSlot(2));
        DCCSendData(text);
    } catch (...) {
        // Errors while sending are of no interest here.
    }
}

void frmDccChat::AddText(const QString &text, int color)
{
    // Returning here also skips the activity mark, so a silent chat does not call for attention.
    if (Silent)
        return;
    AddTextToRTB(m_view, TimeStamp() + text, color, false);
    setEventTrigger(Activity::Message);
}

// ---- Ending -------------------------------------------------------------------

void frmDccChat::CloseConnection()
{
    DCCSocket_Close();
}

void frmDccChat::dropSockets()
{
    DropDccSockets(this, m_socket, m_listener);
}

// The common end for a peer that closes, CloseConnection and the timers. The caption signal goes
// out first, so it is sent even when one of the early returns below is taken.
void frmDccChat::DCCSocket_Close()
{
    Q_EMIT ConnectCaptionChanged(QStringLiteral("Re-connect"));
    if (strType == 2)
        return;
    // A chat closes once: a second close (the popup's Disconnect after the
    // peer left) would say "Disconnected" and raise ONCHATCLOSE again.
    if (!m_socket && !m_listener && m_connectedState == 0 && !m_timeOut->Enabled())
        return;
    const QPointer<frmDccChat> alive(this);
    // What the peer sent last without its LF is still a line.
    if (m_socket && m_socket->BytesWaiting() > 0)
        dataArrival();
    if (!alive)
        return;
    for (const QString &line : m_lines.Flush())
        showLine(line);
    if (!alive)
        return;
    // State, timer and sockets are cleared before ONCHATCLOSE is raised, so a script that
    // disconnects again from that event meets the early return above.
    m_connectedState = 0;
    m_timeOut->setEnabled(false);
    dropSockets();
    setWindowTitle(QStringLiteral("DCC Chat - Closed (") + strNick + QLatin1Char(')'));
    AddText(QStringLiteral("* DCC Chat - Disconnected"), chatSlot(19));
    raiseEvent(QStringLiteral("ONCHATCLOSE"), direction(), strNick);
    if (!alive)
        return;
    // With the setting at "1" the window goes away, so the notice is put in the console, where it
    // stays readable. A silent window also closes, but without a notice; any other stays open for
    // a re-connect.
    if (ReadKey(program().MainIniPath, Ini::Dcc::DCCChatAutoClose) == QLatin1String("1")) {
        if (ChildWindow *console = OpenWindows().Console())
            console->AddTextForConnection(QStringLiteral("* DCC Chat - Closed with ") + strNick, ServerKey(),
                                          chatSlot(19));
        unloadSoon();
    } else if (Silent) {
        unloadSoon();
    }
}

void frmDccChat::TimeOutTimer_Timer()
{
    m_timeOut->setEnabled(false);
    if (strType == 0 || strType == 1) {
        const QPointer<frmDccChat> alive(this);
        // The close routine runs only while something is still open.
        m_timeOut->setEnabled(true);
        // After a failed connect the sockets are already gone, and an idle timer would make this
        // call return early. The timer switched on just above lets it run through to ONCHATCLOSE
        // and the auto-close.
        DCCSocket_Close();
        if (!alive)
            return;
        m_timeOut->setEnabled(false);
        const QString text = (strType == 0 ? QStringLiteral("* DCC Chat Session Timed Out from ")
                                           : QStringLiteral("* DCC Chat Session Timed Out to ")) +
                             strNick;
        if (ChildWindow *console = OpenWindows().Console()) {
            console->AddTextForConnection(text, ServerKey(), chatSlot(19));
            console->setEventTrigger(Activity::Message);
        }
        // If the close above already scheduled the window to go, the console line is enough. A
        // hidden window that is still open is closed here, as the user cannot do it from the
        // window.
        if (!m_closing) {
            AddText(text, chatSlot(19));
            setWindowTitle(QStringLiteral("DCC Session Timed Out from ") + strNick);
            if (!isVisible())
                unloadSoon();
        }
    }
    if (m_closing)
        unloadSoon();
}

void frmDccChat::SessionTimer_Timer()
{
    // Example: a warning interval of 10000 ms announces 10 seconds. The warning timer then runs,
    // and unless data from the peer stops it, WarningTimer_Timer disconnects.
    const int warning = m_warning ? m_warning->Interval() / 1000 : 0;
    Send(QStringLiteral("Warning, inactivity will disconnect you in ") + QString::number(warning) +
         QStringLiteral(" seconds"));
    if (m_warning && !m_warning->Enabled())
        m_warning->setEnabled(true);
}

void frmDccChat::WarningTimer_Timer()
{
    // Sent before the close, while there is still a socket to carry it.
    Send(QStringLiteral("Inactivity time out, disconnecting"));
    const QPointer<frmDccChat> alive(this);
    DCCSocket_Close();
    // The close may read leftover data through dataArrival, which switches the session timer on
    // again, so both timers are stopped afterwards.
    if (alive && m_warning)
        m_warning->setEnabled(false);
    if (alive && m_session)
        m_session->setEnabled(false);
}

QString frmDccChat::direction() const
{
    return strType == 0 ? QStringLiteral("INBOUND") : QStringLiteral("OUTBOUND");
}

void frmDccChat::raiseEvent(const QString &event, const QString &first, const QString &second)
{
    RunScript(false, event, ScriptArgs{first, second, QVariant::fromValue(qint16(ServerKey()))});
}

void frmDccChat::unloadSoon()
{
    // Set at once, not when the window really closes: until then Begin refuses to start and the
    // time-out writes no more lines here.
    m_closing = true;
    // Closed from the event loop: the caller may still be inside this
    // window's own socket or timer event.
    QTimer::singleShot(0, this, [this] { ChatSupport::FrameOf(this)->close(); });
}

void frmDccChat::closeEvent(QCloseEvent *event)
{
    queryUnload();
    event->accept();
}

void frmDccChat::queryUnload()
{
    if (m_unloaded)
        return;
    // Set before the work starts, so a repeated call, such as the destructor's after closeEvent,
    // returns at once.
    m_unloaded = true;
    m_closing = true;
    Guarded(ChatModule, QStringLiteral("QueryUnload"), [&] {
        // Timers stop before the sockets go, so none of them fires into a chat that is being taken
        // apart.
        m_timeOut->setEnabled(false);
        if (m_session)
            m_session->setEnabled(false);
        if (m_warning)
            m_warning->setEnabled(false);
        dropSockets();
        if (IsActive())
            SetActiveWindow(nullptr);
        // Leaves the window list before the bar is drawn, so that the bar is drawn without this
        // window.
        Unregister();
        DrawBar();
        MainWindow().RepaintNickPanel();
    });
}

qint32 frmDccChat::ListeningPort() const
{
    // The port really opened, which may differ from the one asked for; 0 while there is no
    // listener.
    return m_listener ? m_listener->ListenPort() : 0;
}

// ---- Layout and the view ----------------------------------------------------------

WindowFacts frmDccChat::Facts() const
{
    WindowFacts f = ChildWindowBase::Facts();
    f.caption = windowTitle();
    f.name = strNick;
    return f;
}

void frmDccChat::FormResize()
{
    Guarded(ChatModule, QStringLiteral("Form_Resize"), [&] { ChatSupport::LayOutSingleView(this, m_view); });
}

void frmDccChat::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    PaintSkinFrame(this);
}

void frmDccChat::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

bool frmDccChat::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport()) {
        // sendEvent passes through this same filter again. The flag lets that inner event go on to
        // the view instead of looping, and returning true keeps the outer one from being delivered
        // a second time.
        if (event->type() == QEvent::MouseMove && !m_inMouseMove) {
            // The view sets its own pointer for its links first; the pointer
            // for channel names and the other words is set after it.
            m_inMouseMove = true;
            QCoreApplication::sendEvent(watched, event);
            m_inMouseMove = false;
            hover(static_cast<QMouseEvent *>(event)->position().toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick)
            doubleClick();
    }
    return ChildWindowBase::eventFilter(watched, event);
}

void frmDccChat::hover(const QPoint &point)
{
    Guarded(ChatModule, QStringLiteral("txtDccChat_MouseMove"), [&] {
        // Remembered for doubleClick, which acts on the word found at the last mouse move.
        m_pointedWord = WordAtPoint(m_view, point, false);
        const bool link = !channelIn(m_pointedWord, Server()).isEmpty() || IsLinkWord(m_pointedWord);
        const Qt::CursorShape shape = link ? Qt::PointingHandCursor : Qt::ArrowCursor;
        // Compared first, so the cursor is not set again on each move within the same word.
        if (m_view->viewport()->cursor().shape() != shape)
            m_view->viewport()->setCursor(shape);
    });
}

void frmDccChat::doubleClick()
{
    Guarded(ChatModule, QStringLiteral("txtDccChat_DblClick"), [&] {
        const QString word = m_pointedWord;
        clsServer *server = Server();
        const QString channel = channelIn(word, server);
        if (server && !channel.isEmpty()) {
            // A channel that already has a window is not joined again. The return below applies
            // either way, so a word holding a channel is never tried as a server link.
            if (!WindowExists(WindowKey::Channel(server->CollectionKey(), channel))) {
                QString name = channel;
                server->JoinChannel(name, QString());
            }
            return;
        }
        const int key = ServerKey();
        if (const QString host = ServerOfLinkWord(word); !host.isEmpty())
            ParseCommands(QStringLiteral("/server ") + host, key, {CommandOrigin::Program, true});
    });
}

void InstallDccChatWindows()
{
    // The window is created without a parent; closing it deletes it. This has to run before the
    // first chat window is asked for.
    SetDccChatFactory([]() -> IDccChatWindow * { return new frmDccChat; });
}
