/*
 * Accepts connections on one DCC port, reads a request line from each and turns it into a chat or
 * file window, by asking the user or by the automatic receive settings. Each accepted connection
 * is a Peer in m_peers, keyed by socket id, and waits unbound until a window takes it. Its bytes
 * pass through dataArrive() to the request parser, then into the early buffer while a question is
 * open, and last through deliver() to the window. Windows and signals can end a peer during a
 * call, so the methods look it up again afterwards. drop() is safe to repeat for one socket.
 */
#include "dcc/clsDccServer.h"

#include <QDateTime>
#include <utility>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatServices.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "core/TextHelpers.h"
#include "dcc/clsConnection.h"
#include "dcc/clsGenericServer.h"
#include "dcc/frmDccChat.h"
#include "dcc/frmDccFile.h"
#include "handlers/DccFileLink.h"
#include "handlers/DccOfferBudget.h"
#include "handlers/DccOfferRules.h"
#include "windows/MainWindowLink.h"

namespace {
const QString DccServerModule = QStringLiteral("clsDccServer");

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

int serverSlot(int n)
{
    return program().ColorSlots[size_t(n)];
}

// Writes nothing when there is no console window. colorSlot indexes program().ColorSlots: 12 shows
// the text in the colour held by ColorSlots[12].
void consoleLine(const QString &text, int colorSlot)
{
    if (ChildWindow *c = OpenWindows().Console()) {
        c->AddTextForConnection(text, program().CurrentServerKey, serverSlot(colorSlot));
        c->setEventTrigger(Activity::Message);
    }
}
} // namespace

clsDccServer::clsDccServer(QObject *parent)
    : QObject(parent), DccWinsock(new clsGenericServer(this)), m_sweep(new QTimer(this))
{
    connect(DccWinsock, &clsGenericServer::OnConnectRequest, this,
            [this](qint32 id) { Guarded(DccServerModule, QStringLiteral("DccWinsock_OnConnectRequest"), [&] { connectRequest(id); }); });
    connect(DccWinsock, &clsGenericServer::OnDataArrive, this,
            [this](qint32 id) { Guarded(DccServerModule, QStringLiteral("DccWinsock_OnDataArrive"), [&] { dataArrive(id); }); });
    connect(DccWinsock, &clsGenericServer::OnClose, this,
            [this](qint32 id) { Guarded(DccServerModule, QStringLiteral("DccWinsock_OnClose"), [&] { peerClosed(id); }); });
    // Started by the first successful Listen(). One pass a second means a silent peer can outlive
    // RequestTimeoutMs by about a second.
    m_sweep->setInterval(1000);
    connect(m_sweep, &QTimer::timeout, this, [this] { Guarded(DccServerModule, QStringLiteral("Sweep"), [&] { sweep(); }); });
}

// DccWinsock is a child object, deleted only by the QObject base destructor when m_peers is
// already gone. Closing here happens while this object is still whole.
clsDccServer::~clsDccServer()
{
    DccWinsock->CloseAll();
}

// Null when the service slot is empty or holds an object of another class.
clsDccServer *clsDccServer::Current()
{
    return qobject_cast<clsDccServer *>(chatServices().DccServer.get());
}

bool clsDccServer::Listen(qint32 port)
{
    // The port is kept even when listening fails. A result of 0 from the listener means failure,
    // and its error is copied for the caller.
    DccPort = port;
    if (DccWinsock->Listen(port) == 0) {
        m_listenError = DccWinsock->ListenError();
        return false;
    }
    m_sweep->start();
    return true;
}

qint32 clsDccServer::ListeningPort() const
{
    return DccWinsock->ListenPort();
}

// Null for an unknown socket. The pointer is good only while the entry stays in m_peers, and
// drop() erases it, so fetch it again after any call that may run window code or signals.
clsDccServer::Peer *clsDccServer::peer(qint32 socket)
{
    const auto it = m_peers.find(socket);
    return it == m_peers.end() ? nullptr : &it->second;
}

// Peers with an open question count too; only a bound window takes a peer out of this number.
int clsDccServer::PendingCount() const
{
    int n = 0;
    for (const auto &[id, p] : m_peers)
        if (!p.bound)
            ++n;
    return n;
}

void clsDccServer::connectRequest(qint32 listener)
{
    clsConnection *c = DccWinsock->Accept(listener);
    if (!c)
        return;
    const QString address = c->RemoteIP();
    // Counted before the newcomer is added, so the limits are the most that can wait: with a limit
    // of 3, the fourth unbound peer of one address is turned away. Peers that already have a
    // window do not count.
    int fromAddress = 0;
    for (const auto &[id, p] : m_peers)
        if (!p.bound && p.address == address)
            ++fromAddress;
    if (PendingCount() >= MaxPendingTotal || fromAddress >= MaxPendingPerAddress) {
        // Too many requests waiting: this one is not read at all.
        c->CloseSocket();
        // The refused connection never entered m_peers, so drop() would not find it. CloseSocket()
        // also keeps it from emitting Closed().
        c->deleteLater();
        return;
    }
    // Until a window takes it, a peer gets little room: what it sends while
    // the user is asked waits in TCP.
    c->setReadLimit(MaxEarlyBytes);
    Peer p;
    p.connection = c;
    p.address = address;
    // The request deadline runs from here, not from the last byte, so a line that trickles in does
    // not extend it.
    p.since = now();
    m_peers.emplace(c->Socket(), std::move(p));
}

void clsDccServer::sweep()
{
    const qint64 t = now();
    // Ids are collected first because drop() erases from m_peers, which would break the loop over
    // it. Peers whose question is open are spared: the user may take any time to answer.
    QList<qint32> late;
    for (const auto &[id, p] : m_peers)
        if (!p.bound && !p.asking && t - p.since >= RequestTimeoutMs)
            late << id;
    for (const qint32 id : late)
        drop(id);
}

// Handles one read according to the peer's stage: bound data goes to the window, data during a
// question is kept in early, and anything before that feeds the request line.
void clsDccServer::dataArrive(qint32 socket)
{
    Peer *p = peer(socket);
    if (!p || !p->connection)
        return;
    if (p->asking && p->early.size() >= MaxEarlyBytes)
        return; // taken up again after the answer
    // A bounded amount per turn, as the file window takes it; the
    // connection reports the rest again.
    QByteArray data;
    // A chat takes a line's worth at a time so its window turns the event
    // loop between slices; a file stream takes the transfer's block.
    const qint64 turn = p->bound && qobject_cast<frmDccChat *>(p->window.data()) ? frmDccChat::ReadTurn
                                                                                       : frmDccFile::ReceiveTurn;
    // Both 0 (nothing waits) and -1 (closed) stop here; the end of a peer is handled in
    // peerClosed().
    if (p->connection->RecvBlock(data, turn) <= 0)
        return;
    if (p->bound) {
        deliver(socket, data);
        return;
    }
    if (p->asking) {
        p->early += data;
        return;
    }
    // An unfinished line leaves the peer waiting for more data or for sweep().
    switch (p->request.Feed(data)) {
    case DccRequestBuffer::State::Waiting:
        return;
    case DccRequestBuffer::State::TooLong:
        drop(socket);
        return;
    case DccRequestBuffer::State::Complete:
        break;
    }
    // Bytes sent right behind the request line belong to the chat or file. They must be stored
    // before request() runs, since an automatic receive hands them to its window within that call.
    // The line is copied out because request() may drop the peer that holds it.
    p->early = p->request.Rest();
    const QByteArray line = p->request.Line();
    Guarded(DccServerModule, QStringLiteral("ParseData:4"), [&] { request(socket, line); });
}

// Code 100 asks for a chat and is answered with 101; code 120 offers a file and is answered with
// 121.
void clsDccServer::request(qint32 socket, const QByteArray &line)
{
    const std::optional<DccServerRequest> r = ParseDccServerRequest(line);
    if (!r || (r->code != 100 && r->code != 120)) {
        // Not a request this server answers. Unanswered requests (these, the
        // refused ones) end their connection instead of holding it open: any
        // peer may connect, and open connections that nothing will read are
        // what a peer would pile up.
        drop(socket);
        return;
    }
    if (!currentServer()) {
        // Requests need the own nick of a connection.
        drop(socket);
        return;
    }
    if (r->code == 100)
        chatRequest(socket, *r);
    else
        fileRequest(socket, *r);
}

// Looked up at each use, since the current connection may differ between a request and its answer.
// Null when there is none, which callers must check.
clsServer *clsDccServer::currentServer() const
{
    const auto &connections = program().Connections;
    return connections ? connections->Server(qint16(program().CurrentServerKey)) : nullptr;
}

void clsDccServer::chatRequest(qint32 socket, const DccServerRequest &r)
{
    const QString nick = r.nick;
    Peer *p = peer(socket);
    if (nick.trimmed().isEmpty() || !p) {
        drop(socket);
        return;
    }
    // The place travels in the answer callback, so it stays taken while the question is open.
    // Without a free place the peer is dropped unasked.
    DccOfferBudget::Place place = dccOfferBudget().Take(p->address, program().CurrentServerKey);
    if (!place) {
        drop(socket);
        return;
    }
    // Set before asking, so data that arrives from now on is kept in early instead of being parsed
    // as another request.
    p->asking = true;
    p->nick = nick;
    // The question does not wait: other peers, this one's close and the
    // server connections go on while it is open.
    const QPointer<clsDccServer> self(this);
    QObject *question = prompter().Ask(nick + QStringLiteral(" wants a DCC Chat, will you accept?"), Prompter::YesNo,
                                       QStringLiteral("DCC Chat Request"),
                                       [self, socket, nick, place](int answer) mutable {
                                           place.reset();
                                           if (self)
                                               Guarded(DccServerModule, QStringLiteral("ChatAnswer"),
                                                       [&] { self->chatAnswered(socket, nick, answer); });
                                       });
    // If the answer already came inside Ask(), the peer is gone or no longer asking, and the
    // question must not be stored.
    if (Peer *again = peer(socket); again && again->asking)
        again->question = question;
}

void clsDccServer::chatAnswered(qint32 socket, const QString &nick, int answer)
{
    Peer *p = peer(socket);
    if (!p || !p->connection)
        return; // its close was told when it came
    // Cleared before any drop(), which would otherwise disconnect and delete the question whose
    // answer is being handled.
    p->asking = false;
    p->question = nullptr;
    clsServer *server = currentServer();
    if (answer != Prompter::Yes || !server) {
        drop(socket);
        return;
    }
    // Sent before the window exists, so the peer gets the 101 line ahead of anything the chat
    // sends. A failing Send() reports later from the event loop, so p stays usable here.
    SendData(QStringLiteral("101 ") + server->ServerSetting(9), socket);
    auto *chat = new frmDccChat;
    // A new number for each window keeps two chats with the same nick apart in the window list.
    const qint64 serial = ++program().DccWindowSerial;
    chat->SetChat(2, nick, p->connection->RemotePort(), server, p->connection->RemoteIP());
    chat->DCCServerSocket = socket;
    chat->setRandomKey(serial);
    chat->setCaption(QStringLiteral("DCC Chat:") + nick);
    OpenWindows().Add(WindowKey::DccChat(server->CollectionKey(), serial, nick), chat);
    p->window = chat;
    // From here the peer no longer counts as pending, sweep() leaves it alone and new data goes to
    // the window.
    p->bound = true;
    // Destroying the window ends its connection. If the peer was dropped earlier, this finds no
    // entry and does nothing.
    connect(chat, &QObject::destroyed, this, [this, socket] { CloseSocket(socket); });
    MainWindow().ShowChild(chat, false);
    SetActiveWindow(chat);
    DrawBar();
    // Its first activation names it "DCC Server Chat nick@address".
    chat->Begin();
    p = peer(socket);
    if (!p)
        return;
    // Emptied before delivery, so the bytes cannot be handed over twice, and the local copy
    // survives if the window ends the peer while parsing.
    const QByteArray early = std::exchange(p->early, QByteArray());
    if (!early.isEmpty())
        deliver(socket, early);
    readOnLater(socket);
}

// The connection repeats its data event by itself only after its owner took some bytes. One posted
// read starts that cycle again, after the caller has finished its own work.
void clsDccServer::readOnLater(qint32 socket)
{
    // What waited in the socket while the user was asked gets no new
    // notice of its own.
    QTimer::singleShot(0, this, [this, socket] {
        Peer *p = peer(socket);
        if (p && p->connection && p->connection->BytesWaiting() > 0)
            Guarded(DccServerModule, QStringLiteral("DccWinsock_OnDataArrive"), [&] { dataArrive(socket); });
    });
}

void clsDccServer::fileRequest(qint32 socket, const DccServerRequest &r)
{
    const QString nick = r.nick;
    // Empty when the offered name cannot be used as a file name here. That case is shown in the
    // console, while a blank nick or a negative size only goes to the error log.
    const std::optional<QString> name = SafeReceivedName(r.fileName);
    if (nick.trimmed().isEmpty() || r.size < 0 || !name) {
        if (!name)
            consoleLine(QStringLiteral("* DCC Server - refused the file name offered by ") + VisibleName(nick, 40) +
                            QStringLiteral(" (") + VisibleName(r.fileName) + QLatin1Char(')'),
                        12);
        else
            LogError(DccServerModule, QStringLiteral("ParseData:6"), 13, QStringLiteral("Type mismatch"));
        drop(socket);
        return;
    }
    if (r.size == 0) {
        // As an empty file offered over IRC: nothing to receive, nothing to ask.
        consoleLine(QStringLiteral("* DCC Server - Ignoring 0 Byte File (") + *name + QStringLiteral(") from ") +
                        VisibleName(nick, 40),
                    11);
        drop(socket);
        return;
    }
    Peer *p = peer(socket);
    if (!p || !p->connection)
        return;
    DccOfferBudget::Place place = dccOfferBudget().Take(p->address, program().CurrentServerKey);
    if (!place) {
        drop(socket);
        return;
    }
    const QString ini = program().MainIniPath;
    const std::optional<double> autoAccept = IniDouble(ReadKey(ini, Ini::Dcc::AutoAcceptDCCSend));
    // A missing value or 0 leads to the question below; any other number receives without asking.
    if (autoAccept && *autoAccept != 0) {
        const QString folder = ReadKey(ini, Ini::Dcc::ReceiveFolder);
        MakeReceiveFolder(folder);
        QString target = PathInsideFolder(folder, *name);
        bool resume = false;
        if (target.isEmpty()) {
            consoleLine(QStringLiteral("* DCC Server - no receive folder for ") + *name, 12);
            drop(socket);
            return;
        }
        // An existing file is never emptied unasked (any peer may send here):
        // the rule for automatic receives of IRC offers decides, as there.
        const QFileInfo info(target);
        // -1 stands for no file. isSymLink() is asked as well because exists() follows a link and
        // is false when its target is missing. A link is passed on as size 1 whatever it points
        // to, so it does not read as absent.
        const qint64 local = info.exists() || info.isSymLink() ? info.size() : -1;
        const std::optional<qint32> policy = IniLong(ReadKey(ini, Ini::Dcc::AutoAcceptFileExists));
        switch (DccExistingRule(info.isSymLink() ? 1 : local, r.size, policy.value_or(0))) {
        case DccExisting::Fresh:
            break;
        case DccExisting::Resume:
            resume = true;
            break;
        case DccExisting::SameSize:
        case DccExisting::Cancel:
            consoleLine(QStringLiteral("* DCC File Receive Canceled (Duplicate File Name) (") + *name +
                            QStringLiteral(") from ") + nick,
                        11);
            drop(socket);
            return;
        // Nobody is asked on the automatic path, so a rule that says to ask takes a free name too,
        // and the existing file stays as it is.
        case DccExisting::Ask:
        case DccExisting::NewName:
            target = NextFreeName(target);
            break;
        }
        startReceive(socket, nick, r.size, target, resume, std::move(place));
        return;
    }
    p->asking = true;
    p->nick = nick;
    const QPointer<clsDccServer> self(this);
    // Copied for the callback: r belongs to request(), which has returned by the time the user
    // answers.
    const qint64 size = r.size;
    const QString file = *name;
    QObject *question = AskDccAcceptLater(
        {QString(), file, size, program().CurrentServerKey, p->connection->RemoteIP(), p->connection->RemotePort()},
        [self, socket, nick, file, size, place](const DccAcceptAnswer &answer) mutable {
            place.reset();
            if (!self)
                return;
            Guarded(DccServerModule, QStringLiteral("FileAnswer"), [&] {
                Peer *q = self->peer(socket);
                if (!q || !q->connection)
                    return; // its close was told when it came
                q->asking = false;
                q->question = nullptr;
                // An empty path is how the dialog reports a rejection.
                if (answer.FullPathname.isEmpty()) {
                    consoleLine(QStringLiteral("* DCC Send Rejected - ") + file + QStringLiteral(" - from ") + nick, 11);
                    self->drop(socket);
                    return;
                }
                // The place was given back when the answer came, so the window gets none to hold.
                self->startReceive(socket, nick, size, answer.FullPathname, answer.ResumeFile, nullptr);
            });
        });
    if (Peer *again = peer(socket); again && again->asking)
        again->question = question;
}

// Expects a peer that is no longer asking and a target already chosen. The place, if given, is
// held for as long as the window lives.
void clsDccServer::startReceive(qint32 socket, const QString &nick, qint64 size, const QString &target, bool resume,
                                std::shared_ptr<void> place)
{
    clsServer *server = currentServer();
    Peer *p = peer(socket);
    if (!server || !p || !p->connection) {
        if (p)
            drop(socket);
        return;
    }
    auto *window = new frmDccFile;
    const qint64 serial = ++program().DccWindowSerial;
    window->SetServerReceive(nick, p->connection->RemoteIP(), p->connection->RemotePort(), server, socket, target,
                             size, resume);
    window->setRandomKey(serial);
    HoldPlaceWhileAlive(window, std::move(place));
    OpenWindows().Add(WindowKey::DccFile(server->CollectionKey(), serial, nick, FileNamePart(target)), window);
    p->window = window;
    p->bound = true;
    // As a file window's own connection: a faster sender waits in TCP.
    p->connection->setReadLimit(2 * frmDccFile::ReceiveTurn);
    connect(window, &QObject::destroyed, this, [this, socket] { CloseSocket(socket); });
    MainWindow().ShowChild(window, true);
    DrawBar();
    const QPointer<frmDccFile> alive(window);
    window->Begin();
    p = peer(socket);
    // alive is tested first, because Begin() may have destroyed the window and its state could
    // then not be read.
    if (!alive || !p || window->ConnectedState() != 2) {
        // The target could not be opened; the window says why.
        drop(socket);
        return;
    }
    // The peer is told where to start: with 1000 of 5000 bytes on disk a resume sends position
    // 1000, a fresh receive sends 0.
    qint64 position = 0;
    if (resume) {
        position = QFileInfo(target).size();
        consoleLine(QStringLiteral("* Attempting to Resume from File Position ") + QString::number(position) +
                        QLatin1Char('/') + QString::number(size) + QStringLiteral(" (") + target + QLatin1Char(')'),
                    11);
    }
    // Sent only after Begin() has opened the target, so the peer is not told to start before the
    // file can take data.
    SendData(QStringLiteral("121 ") + server->ServerSetting(9) + QLatin1Char(' ') + QString::number(position), socket);
    p = peer(socket);
    if (!p)
        return;
    const QByteArray early = std::exchange(p->early, QByteArray());
    if (!early.isEmpty())
        deliver(socket, early);
    readOnLater(socket);
}

// Data for a window that no longer exists is discarded, as both casts then give null.
void clsDccServer::deliver(qint32 socket, const QByteArray &data)
{
    Peer *p = peer(socket);
    if (!p)
        return;
    if (auto *chat = qobject_cast<frmDccChat *>(p->window.data()))
        chat->ParseData(data);
    else if (auto *file = qobject_cast<frmDccFile *>(p->window.data()))
        file->ParseData(data);
}

// UTF-8, as every chat line (see EncodeDccChatLine).
void clsDccServer::SendData(const QString &strData, qint32 lngSocket)
{
    SendRaw(strData.toUtf8() + "\r\n", lngSocket);
}

// Throws for a socket that has no connection, unlike CloseSocket(), which ignores an unknown one.
void clsDccServer::SendRaw(const QByteArray &bytes, qint32 lngSocket)
{
    Peer *p = peer(lngSocket);
    if (!p || !p->connection)
        throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
    p->connection->Send(bytes);
}

void clsDccServer::CloseSocket(qint32 lngSocket)
{
    drop(lngSocket);
}

void clsDccServer::drop(qint32 socket)
{
    const auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return;
    // Both pointers are copied out and the entry erased before anything is closed, so a nested
    // call for the same socket finds nothing to do. The window is not touched.
    QPointer<clsConnection> c = it->second.connection;
    const QPointer<QObject> question = it->second.question;
    m_peers.erase(it);
    if (question) {
        // Closed unanswered: nothing is left for its answer to act on.
        question->disconnect();
        question->deleteLater();
    }
    if (c) {
        c->CloseSocket();
        // Deferred because drop() can run inside this connection's own data event. Bytes already
        // queued still go out after CloseSocket().
        c->deleteLater();
    }
}

void clsDccServer::peerClosed(qint32 socket)
{
    Peer *p = peer(socket);
    if (!p)
        return;
    // What arrived with the close still belongs to the transfer.
    for (qint64 left = p->bound && p->connection ? p->connection->BytesWaiting() : 0; left > 0;) {
        dataArrive(socket);
        p = peer(socket);
        const qint64 now = p && p->connection ? p->connection->BytesWaiting() : 0;
        // Stops when a round took nothing, which would otherwise loop forever. If a read takes
        // 8000 of 20000 bytes, the next round starts with left at 12000.
        if (now >= left)
            break;
        left = now;
    }
    p = peer(socket);
    if (!p)
        return;
    if (p->asking)
        consoleLine(QStringLiteral("* DCC Server - ") + VisibleName(p->nick, 40) +
                        QStringLiteral(" closed the connection before the answer"),
                    12);
    // Saved before drop() erases the entry. The window is told last, when its socket is already
    // gone from m_peers.
    const QPointer<QObject> window = p->window;
    drop(socket);
    if (auto *chat = qobject_cast<frmDccChat *>(window.data())) {
        chat->setCaption(QStringLiteral("DCC Chat - Closed"));
        chat->AddText(QStringLiteral("* DCC Chat - Disconnected"), serverSlot(19));
    } else if (auto *file = qobject_cast<frmDccFile *>(window.data())) {
        file->ServerConnectionClosed();
    }
}
