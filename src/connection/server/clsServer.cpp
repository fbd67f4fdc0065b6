// One server connection: its settings, sending and the pacing queue, the
// received bytes handed to the parser in turns, and its event raisers.
#include "connection/server/clsServer.h"
#include "connection/protocol/ParseSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "connection/server/BatchCollector.h"
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/OwnEchoes.h"
#include "connection/server/ParserWindows.h"
#include "connection/server/clsQueue.h"
#include "connection/protocol/SendFilter.h"
#include "connection/road/SocketAddresses.h"
#include "connection/road/StsRoad.h"
#include "connection/server/IdentListener.h"
#include "core/CLiteTimer.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/SettingsSchema.h"
#include "core/SlicedWork.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"

using ConnectionParse::toLong;
using ConnectionParse::typeMismatch;

namespace {

const QString Module = QStringLiteral("clsServer");
const QChar ServerBoldChar(2);
const QChar ServerCtcpChar(1);
const QChar ServerColorChar(3);
// How the program's own texts write the colour code.
const QString ColorNotation = QStringLiteral("\\%C");

constexpr int SlotOwnText = 2;
constexpr int SlotErrorMessage = 12;
constexpr int SlotConnected = 18;


// The pacing delay; a delay of 0 still has to tick, or the queue would stop
// after its first message.
int antiFloodInterval()
{
    return qMax<qint32>(1, qint32(program().Settings.AntiFloodDelay) * 1000);
}

qint64 toTick(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (ok)
        return v;
    const auto d = IniDouble(text);
    if (!d || *d > 9.2e18 || *d < -9.2e18)
        typeMismatch();
    return qint64(std::llround(*d));
}

} // namespace


clsServer::clsServer(QObject *parent) : QObject(parent)
{
    m_ident = new IdentListener(this);
    m_caps = new CapNegotiation(m_capBridge, this);
    m_sts = new StsRoad(this);
    m_work = new SlicedWork(this);
    // Past its first slice a close under way hands its lines to the logs
    // only: a window would show them long after the close.
    m_work->setSliceScope([this]() -> std::function<void()> {
        if (!m_closing || !m_closeLogsOnly)
            return {};
        ++program().LogsOnly;
        return [] { --program().LogsOnly; };
    });
    m_batches = new BatchCollector(*this);
    m_echoes = std::make_unique<OwnEchoes>(*this);

    m_road = new ConnectRoad(m_roadBridge, this);
    m_registrationDeadline = new CLiteTimer(this);
    m_registrationDeadline->setRepetitions(1);
    connect(m_registrationDeadline, &CLiteTimer::Timer, this, &clsServer::onRegistrationDeadline);

    m_antiFloodTimer = new CLiteTimer(this);
    connect(m_antiFloodTimer, &CLiteTimer::Timer, this, &clsServer::onAntiFloodTick);
    m_antiFloodTimer->setInterval(antiFloodInterval());
    if (program().Settings.AntiFlood)
        m_antiFloodTimer->setEnabled(true);
}

clsServer::~clsServer()
{
    // No QUIT and no event: the socket goes without a word. The road goes
    // first, while the stream it may still hold is there.
    m_closingSelf = true;
    // Received lines still waiting go while this object is whole.
    m_work->Clear();
    delete m_road;
    m_road = nullptr;
    if (m_stream) {
        m_stream->setEvents(nullptr);
        m_stream->abort();
    }
    m_ident->close();
    m_antiFloodTimer->setEnabled(false);
    if (program().SendQueue)
        program().SendQueue->DropConnection(this);
}

// ---- Settings vector ------------------------------------------------------

QString clsServer::ServerSetting(int Item) const
{
    if (Item < 0 || Item >= SettingCount)
        return QString();
    switch (Item) {
    case 4: return QString::number(m_port);
    case 13: return QString::number(m_awayTick);
    case 15: return m_away ? QStringLiteral("True") : QStringLiteral("False");
    case 19: return QString::number(m_setting19);
    default: return m_settings[Item];
    }
}

void clsServer::setServerSetting(int Item, const QString &Value)
{
    if (Item < 0 || Item >= SettingCount)
        return;
    switch (Item) {
    case 4: m_port = toLong(Value); break;
    case 13: m_awayTick = toTick(Value); break;
    case 15: {
        const auto flag = IniFlag(Value);
        if (!flag)
            typeMismatch();
        m_away = *flag;
        break;
    }
    case 19: m_setting19 = toLong(Value); break;
    default: m_settings[Item] = Value; break;
    }
}

// ---- Small helpers --------------------------------------------------------

void clsServer::mirror(const QString &text)
{
    if (program().DebugWindowOpen && m_debugWindow)
        emit DebugText(text);
}

void clsServer::consoleLine(const QString &text, int colorSlot)
{
    emit ConsoleText(text, colorSlot);
}

void clsServer::raiseMessage(const QString &text)
{
    QString trigger;
    QString message = text;
    events().ServerMessage(trigger, message);
}

IpAddress clsServer::serverAddress() const
{
    return m_stream ? ToIpAddress(m_stream->peerAddress()) : IpAddress();
}

IpAddress clsServer::SocketLocalAddress() const
{
    return m_stream ? ToIpAddress(m_stream->localAddress()) : IpAddress();
}

bool clsServer::SocketIsConnected() const
{
    return m_stream && m_stream->state() == ServerStream::State::Connected;
}

quint16 clsServer::serverLocalPort() const
{
    return m_stream ? m_stream->localPort() : 0;
}

quint16 clsServer::serverPeerPort() const
{
    return m_stream ? m_stream->peerPort() : 0;
}

bool clsServer::identListening() const
{
    return m_ident->isListening();
}

void clsServer::CloseIdentListener()
{
    m_ident->close();
}

QString clsServer::channelTypeChars() const
{
    if (!m_tables.hasChannelTypes())
        return QStringLiteral("#&");
    // The count only creates the table when there is none; there is one.
    auto &tables = const_cast<ServerTables &>(m_tables);
    QString out;
    const int last = tables.ChannelTypeCount();
    for (int i = 0; i <= last; ++i)
        out += tables.ChannelTypeIndex(i);
    return out;
}




















void clsServer::handleBouncerData(const QByteArray &data)
{
    // The welcome numerics of the real server end the bouncer phase. Every
    // line of the block is looked at, not only the first.
    for (const QByteArray &line : data.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 2 && words.at(1).startsWith("00")) {
            m_bncConnection = false;
            break;
        }
    }
    if (!m_bncConnection) {
        deliver(data);
        return;
    }
    const QString text = QString::fromUtf8(data);
    mirror(QStringLiteral("BNC=") + text);
    deliver(data);
    if (!m_bncConnection)
        return;
    QString result;
    if (BncConnectHook) {
        result = BncConnectHook(text, m_collectionKey);
    } else {
        ScriptArgs args{text, m_collectionKey};
        result = RunScriptValue(QStringLiteral("ONBNCCONNECT"), args);
    }
    if (result.isEmpty())
        result = QStringLiteral("0");
    if (result == QLatin1String("BNC") || IniLong(result) == std::optional<qint32>(m_collectionKey))
        m_bncConnection = false;
}

void clsServer::deliver(const QByteArray &bytes)
{
    emit DataReceived(bytes);
    IncomingData(bytes);
}





void clsServer::onBytesWritten()
{
    if (m_closeFinal && m_stream->bytesToWrite() == 0)
        m_finallyClosed = true;
}


// ---- Sending --------------------------------------------------------------

bool clsServer::sendRefused(const QString &line)
{
    Q_UNUSED(line)
    // A close under way answers into nothing (writeRaw).
    if (m_connectedState != 0 || m_closing)
        return false;
    // The close was handled when it happened: a send now only says so, in
    // one line however many lines one command tried to send. Handling the
    // close again for every refused line raised SocketClosed anew and, with
    // reconnecting on, started an attempt per line: a paste or a script
    // used up the tries and restarted a pending wait.
    if (!m_refusalShown) {
        m_refusalShown = true;
        consoleLine(QStringLiteral("** You are not connected to a server"), SlotErrorMessage);
        emit ConsoleActivity(1);
        QTimer::singleShot(0, this, [this] { m_refusalShown = false; });
    }
    return true;
}

bool clsServer::writeRaw(const QByteArray &bytes, const QString &shown)
{
    if (sendRefused(QString()))
        return false;
    // The lines handled before a close the peer made answer into nothing: the
    // close is handled once, after the last of them.
    if (m_closing || (m_draining && !SocketIsConnected()))
        return false;
    // Nothing answers a line played back from a history: what it asked for
    // was answered when it was said.
    if (m_batches->ReplayingHistory())
        return false;
    if (!shown.isEmpty())
        mirror(QString::number(m_collectionKey) + QStringLiteral("-:") + shown);
    if (SocketIsConnected()) {
        m_stream->write(bytes);
        return true;
    }
    Ending lost;
    lost.lost = true;
    endConnection(lost);
    return false;
}

void clsServer::SendRaw(const QString &strData)
{
    SendLine(strData);
}

bool clsServer::SendLine(const QString &strData)
{
    // A failed send closes the connection and raises its events; whoever
    // releases the connection then waits until this returns.
    BusyGuard busy(this);
    QString tags;
    QString line = CutAtLineBreak(strData);
    if (line.startsWith(u'@')) {
        // Tags have their own limit beside the line's.
        const qsizetype blank = line.indexOf(u' ');
        tags = OutgoingTags(QStringView(line).mid(1, blank < 0 ? -1 : blank - 1),
                            m_caps->IsEnabled(u"message-tags"));
        line = blank < 0 ? QString() : line.mid(blank + 1);
        while (line.startsWith(u' '))
            line.remove(0, 1);
        if (line.isEmpty())
            return false;
        if (!tags.isEmpty())
            tags = u'@' + tags + u' ';
    }
    // Over 510 bytes a server cuts the line, or (ngircd) closes the
    // connection over it: what does not fit is not sent.
    line = CutToUtf8Bytes(line, ServerLineBytes);
    // Nothing but the road's own hand-shakes is written before it is through.
    if (m_connectedState != 0) {
        const QString notYet = sendingNotYet();
        if (!notYet.isEmpty()) {
            consoleLine(notYet, SlotErrorMessage);
            return false;
        }
    }
    if (m_connectedState == 3 && line.startsWith(QLatin1String("NICK "), Qt::CaseInsensitive)) {
        QString nick = line.mid(5).trimmed().section(u' ', 0, 0);
        if (nick.startsWith(u':'))
            nick.remove(0, 1);
        if (m_nickRequests.size() >= 8)
            m_nickRequests.removeFirst();
        m_nickRequests.append(nick);
    }
    if (!writeRaw(tags.toUtf8() + line.toUtf8() + "\r\n", tags + MaskSecrets(line) + QStringLiteral("\r\n")))
        return false;
    if (m_caps->IsEnabled(u"echo-message"))
        m_echoes->Sent(line);
    // Whoever asks (the negotiation, /cap, a script): an ACK may enable it.
    if (line.startsWith(QLatin1String("CAP REQ "), Qt::CaseInsensitive)) {
        QStringView list = QStringView(line).mid(8).trimmed();
        if (list.startsWith(u':'))
            list = list.mid(1);
        m_caps->NoteRequest(list);
    }
    return true;
}

void clsServer::SendLabelled(const QString &strData, const ReplyRoute &route)
{
    if (route && m_caps->IsEnabled(u"labeled-response"))
        SendRaw(QStringLiteral("@label=") + m_labels.Issue(route) + u' ' + strData);
    else
        SendRaw(strData);
}

bool clsServer::TakeNickRequest(const QString &nick)
{
    for (qsizetype i = m_nickRequests.size() - 1; i >= 0; --i) {
        if (IrcEquals(m_nickRequests.at(i), nick, Tables().caseMapping())) {
            m_nickRequests.remove(0, i + 1);
            return true;
        }
    }
    return false;
}

void clsServer::JoinChannel(QString &strChannel, const QString &strKey)
{
    if (!IsValidChannel(strChannel))
        strChannel.prepend(channelTypeChars().left(1));
    SendRaw(QStringLiteral("JOIN ") + strChannel + (strKey.isEmpty() ? QString() : u' ' + strKey));
}

void clsServer::PartChannel(const QString &strChannel, const QString &Reason)
{
    SendRaw(QStringLiteral("PART ") + strChannel + (Reason.isEmpty() ? QString() : QStringLiteral(" :") + Reason));
}

void clsServer::sendMessageLines(const QString &head, const QString &text, const QString &tail)
{
    // The server puts the sender (":nick!user@host ", user names up to 10
    // bytes, host names up to 63) in front of a message it passes on.
    constexpr qsizetype SourceBytesBesideNick = 1 + 1 + 10 + 1 + 63 + 1;
    const qsizetype room = ServerLineBytes - SourceBytesBesideNick - m_settings[9].toUtf8().size() -
                           head.toUtf8().size() - tail.toUtf8().size();
    BusyGuard busy(this);
    // A target so long that hardly any text fits beside it: one line, cut,
    // rather than a line for every few characters.
    if (room < 64) {
        SendRaw(head + text + tail);
        return;
    }
    for (const QString &piece : SplitMessageText(CutAtLineBreak(text), room)) {
        SendRaw(head + piece + tail);
        // A failed send closed the connection: the rest has nowhere to go.
        if (m_connectedState == 0)
            return;
    }
}

void clsServer::SendAction(QString &strMsg, const QString &strChannel)
{
    strMsg.replace(ColorNotation, ServerColorChar);
    sendMessageLines(QStringLiteral("PRIVMSG ") + strChannel + QStringLiteral(" :") + ServerCtcpChar +
                         QStringLiteral("ACTION "),
                     strMsg, QString(ServerCtcpChar));
}

void clsServer::SendChannelMessage(QString &strMsg, const QString &strChannel)
{
    strMsg.replace(ColorNotation, ServerColorChar);
    sendMessageLines(QStringLiteral("PRIVMSG ") + strChannel + QStringLiteral(" :"), strMsg);
}

void clsServer::SendServerMessage(QString &strMsg)
{
    strMsg.replace(ColorNotation, ServerColorChar);
    QString trigger;
    events().ServerMessage(trigger, strMsg);
}

void clsServer::SendMode(const QString &strChannel, const QString &strMode, const QString &strNick)
{
    SendRaw(QStringLiteral("MODE ") + strChannel + u' ' + strMode + (strNick.isEmpty() ? QString() : u' ' + strNick));
}

void clsServer::SendNotice(const QString &strNick, QString &strMsg)
{
    strMsg.replace(ColorNotation, ServerColorChar);
    sendMessageLines(QStringLiteral("NOTICE ") + strNick + QStringLiteral(" :"), strMsg);
}

bool clsServer::IsValidChannel(const QString &strChannel) const
{
    // Asked for every message a handler routes: no text is built here.
    return !strChannel.isEmpty() && m_tables.isChannelType(strChannel.at(0));
}

// ---- Stored commands ------------------------------------------------------

void clsServer::AddStoredCommand(const QString &strCommand)
{
    m_storedCommands.append(strCommand);
}

void clsServer::RunStoredCommands()
{
    // Taken first: a stored line may store again or end the connection. A
    // line may also remove it (/quit, then /remove): the rest are dropped.
    const QStringList lines = std::exchange(m_storedCommands, QStringList());
    QPointer<clsServer> alive(this);
    for (const QString &line : lines) {
        if (!alive)
            return;
        Guarded(Module, QStringLiteral("RunStoredCommands"), [&] {
            if (CommandRunner)
                CommandRunner(line, m_collectionKey);
        });
    }
}

// ---- Pacing queue ---------------------------------------------------------

void clsServer::AddAntiFlood(QObject *Window, const QString &Message)
{
    clsAntiFlood item;
    item.Window = Window;
    item.Message = Message;
    m_antiFlood.append(item);
    QPointer<clsServer> alive(this);
    const bool sentNow = !m_antiFloodBusy;
    if (sentNow)
        onAntiFloodTick();
    if (!alive)
        return;
    // The timer runs from construction, at any phase; a message that left at
    // once restarts it so the next one waits a full delay, not what is left
    // of the current period.
    if (sentNow || !m_antiFloodTimer->Enabled()) {
        m_antiFloodTimer->setInterval(antiFloodInterval()); // restarts a running timer
        m_antiFloodTimer->setEnabled(true);
    }
}

bool clsServer::AntiFloodRunning() const
{
    return m_antiFloodTimer->Enabled();
}

void clsServer::onAntiFloodTick()
{
    BusyGuard busy(this);
    if (m_antiFlood.isEmpty()) {
        m_antiFloodBusy = false;
        m_antiFloodTimer->setEnabled(false);
        return;
    }
    m_antiFloodBusy = true;
    // The head always leaves the queue, sent or not, so one bad item cannot
    // hold up the rest.
    clsAntiFlood item = m_antiFlood.takeFirst();
    Guarded(Module, QStringLiteral("AntiFloodTimer_Timer"), [&] {
        auto *window = dynamic_cast<IPacedWindow *>(item.Window.data());
        if (!window)
            return;
        const QString form = window->FormName();
        QString message = item.Message;
        const QString target = window->PacedTarget();
        if (form == QLatin1String("frmChannel")) {
            SendChannelMessage(message, target);
        } else if (form == QLatin1String("frmQuery")) {
            SendChannelMessage(message, target);
            if (item.Window)
                window->SetNoSendAwayMessage(true);
        } else {
            return;
        }
        if (!item.Window)
            return;
        OwnLineForm shown;
        shown.window = item.Window;
        shown.head = u'<' + m_settings[9] + QStringLiteral("> ");
        shown.color = program().ColorSlots[SlotOwnText];
        if (!m_echoes->Defer(OwnEchoes::Kind::Message, target, shown))
            window->AddText(shown.head + message, shown.color);
    });
}

// ---- Event raisers --------------------------------------------------------

void clsServer::StartDCCChat(const QString &strNick, qint32 lngPort, bool bSilent)
{
    QString nick = strNick, host, ip;
    qint32 port = lngPort, type = 1;
    bool silent = bSilent;
    events().DCCChat(nick, host, port, ip, type, silent);
}

void clsServer::EnableServerLag(bool bValue)
{
    bool v = bValue;
    events().ServerLagEnable(v);
}

void clsServer::StartDCCFile(const QString &strNick, qint32 lngPort, const QString &strFile, bool bSilent)
{
    QString nick = strNick, host, file = strFile, ip;
    qint32 port = lngPort, type = 1;
    qint64 size = 0;
    bool silent = bSilent;
    events().DCCFile(nick, host, port, file, size, ip, type, silent);
}

void clsServer::OpenTriggerList()
{
    events().TriggerDetector();
}

void clsServer::OpenUrlDetectorList()
{
    events().UrlDetector();
}

void clsServer::CreateTimer(const QString &strID, qint16 intReps, qint32 lngInterval, const QString &strCommand)
{
    QString id = strID, command = strCommand;
    qint16 reps = intReps;
    qint32 interval = lngInterval;
    events().AddTimer(id, reps, interval, command);
}

void clsServer::RemoveTimer(const QString &strID)
{
    QString id = strID;
    events().RemoveTimerEvent(id);
}

void clsServer::SetAway(bool bAway, const QString &strReason, qint64 lngTime)
{
    bool away = bAway;
    QString reason = strReason;
    qint64 time = lngTime;
    events().ServerAway(away, reason, time);
}

void clsServer::DestroyTimer(const QString &strID)
{
    QString id = strID;
    events().DestroyTimerEvent(id);
}

void clsServer::CallAwayTimer()
{
    events().AwayTimer();
}
