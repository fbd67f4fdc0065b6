// Command lines through the interpreter's prologue and ParseCommandSecond,
// on a real connection to a loopback peer. Nothing may crash, and what the
// peer receives must be whole lines: no NUL, every CR followed by LF and
// every LF preceded by CR, whatever the input held.
//
// The first byte chooses the connection key, the state, the origin and the
// active window; the rest is lines separated by LF. Lines that would connect
// elsewhere (/server and its relatives) are left out, and what the desktop
// would do (programs, addresses, boxes) is stubbed: a fuzz run never leaves
// this machine.
// Each input starts where the one before did: the same settings files, no
// timer left from an earlier input, and a new connection when a line ended
// or removed the old one (/quit, /remove while disconnected) or left objects
// on it, so nothing keeps a pointer to it across inputs.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/CommandHost.h"
#include "commands/CommandWindows.h"
#include "commands/HostResolver.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatServices.h"
#include "core/ChildWindow.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "platform/IniFile.h"
#include "servers/colServerSetting.h"

#include "FuzzSupport.h"

namespace {

class Window : public QObject, public ChildWindow {
public:
    Window(WindowKind kind, QString name) : m_kind(kind), name(std::move(name)) {}
    WindowKind Kind() const override { return m_kind; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return level; }
    void setEventTrigger(int l) override { level = l; }
    void AddText(const QString &text, int) override { shown += text.size(); }
    void AddTextForConnection(const QString &text, int, int) override { shown += text.size(); }
    int ServerKey() const override { return m_kind == WindowKind::Console ? 0 : 1; }
    WindowKind m_kind;
    QString name;
    int level = 0;
    qsizetype shown = 0;
};

class Windows : public CommandWindows {
public:
    static Window *w(ChildWindow *c) { return dynamic_cast<Window *>(c); }
    clsServer *Server(ChildWindow *c) const override
    {
        return c && c->ServerKey() ? program().Connections->Server(qint16(c->ServerKey())) : nullptr;
    }
    QString ChannelName(ChildWindow *c) const override { return w(c) ? w(c)->name : QString(); }
    QString ChannelKey(ChildWindow *) const override { return QStringLiteral("key"); }
    std::optional<QString> Topic(ChildWindow *) const override { return QStringLiteral("topic"); }
    void SetPartReason(ChildWindow *, const QString &) override {}
    void ClearUsers(ChildWindow *) override {}
    QString UserName(ChildWindow *c) const override { return w(c) ? w(c)->name : QString(); }
    void SetNoSendAwayMessage(ChildWindow *, bool) override {}
    ChildWindow *OpenQuery(qint16, const QString &) override { return nullptr; }
    QString DccNick(ChildWindow *c) const override { return w(c) ? w(c)->name : QString(); }
    int DccType(ChildWindow *) const override { return 2; }
    void DccSendData(ChildWindow *, const QString &) override {}
    bool DccServerSend(ChildWindow *, const QString &) override { return false; }
    // Windows stay: the next input finds them again.
    void CloseWindow(ChildWindow *) override {}
};

// Nothing a fuzzed line asks of the desktop happens: no program starts, no
// address opens, no help viewer, no box waits for an answer.
class Host : public BasicCommandHost {
public:
    QList<QWidget *> InputBoxes() override { return {}; }
    void OpenUrl(const QUrl &) override {}
    void StartProgram(const QString &) override {}
    void RemoveServerTab(qint16) override {}
};

class Answers : public Prompter {
public:
    int MessageBox(const QString &, int, const QString &) override { return No; }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
};

class NoResolver : public HostResolver {
public:
    void LookUpHost(const QString &, Done done) override { done(QString()); }
    void LookUpAddress(const QString &, Done done) override { done(QString()); }
};

// The server end of the connection: a plain loopback socket. A Qt socket
// would take a fresh 16 KiB buffer for every piece it reads, which costs more
// under the address checker than most inputs.
class Peer {
public:
    Peer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
    }
    ~Peer()
    {
        drop();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    bool connected() const { return m_socket >= 0 && !m_closed; }
    bool accept()
    {
        drop();
        m_socket = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        m_closed = false;
        return m_socket >= 0;
    }
    void drop()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
    }
    // What arrived since the last call.
    void readInto(QByteArray &out)
    {
        char buffer[4096];
        while (m_socket >= 0) {
            const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (n > 0) {
                out.append(buffer, n);
                continue;
            }
            if (n == 0)
                m_closed = true;
            return;
        }
    }

private:
    int m_listener = -1;
    int m_socket = -1;
    bool m_closed = false;
    quint16 m_port = 0;
};

struct Environment {
    Peer peer;
    std::unique_ptr<Window> console;
    std::unique_ptr<Window> channel;
    std::unique_ptr<Window> query;
    std::unique_ptr<Window> dcc;
    std::shared_ptr<Interpreter> interpreter;
    QByteArray received;
    qsizetype ownObjects = 0;
    timespec folderStamp{};
    nlink_t folderLinks = 0;

    Environment()
    {
        Program &p = resetProgram();
        // Settings the commands write end in an fsync: kept in memory.
        p.ProgramFolder = fuzzScratchFolder() + u'/';
        keepErrorLogInMemory();
        // A close after the input needs no wait for the peer's last bytes: an
        // input a run, as fast as it goes.
        clsServer::setCloseQuietMs(0);
        p.MainIniPath = p.ProgramFolder + QStringLiteral("velmora.ini");
        p.ServersIniPath = p.ProgramFolder + QStringLiteral("servers.ini");
        p.Connections = std::make_shared<colServerList>();
        p.FavoriteServers = std::make_shared<colServerSetting>();
        p.OpenWindows = std::make_shared<WindowRegistry>();
        console = std::make_unique<Window>(WindowKind::Console, QString());
        channel = std::make_unique<Window>(WindowKind::Channel, QStringLiteral("#fuzz"));
        query = std::make_unique<Window>(WindowKind::Query, QStringLiteral("peer"));
        dcc = std::make_unique<Window>(WindowKind::DccChat, QStringLiteral("peer"));
        p.OpenWindows->Add(WindowKey::Console(), console.get());
        p.OpenWindows->Add(WindowKey::Channel(1, channel->name), channel.get());
        p.OpenWindows->Add(WindowKey::Query(1, query->name), query.get());
        p.OpenWindows->Add(WindowKey::DccChat(1, 1, dcc->name), dcc.get());
        Interpreter::Services services;
        services.windows = std::make_shared<Windows>();
        services.resolver = std::make_shared<NoResolver>();
        services.host = std::make_shared<Host>();
        p.Prompts = std::make_shared<Answers>();
        ChatServices &chat = chatServices();
        chat.OpenBrowserWindow = [](const QString &) {};
        chat.PlaySound = [](const QString &) {};
        chat.FocusInput = [](const QString &, bool) -> QWidget * { return nullptr; };
        interpreter = InstallCommandInterpreter(services);
    }

    // The connection under key 1, made again after a line removed it.
    clsServer *server()
    {
        if (clsServer *s = program().Connections->Server(1))
            return s;
        clsServer *s = program().Connections->Add(1)->Server();
        s->setIdentPort(0);
        ownObjects = s->children().size();
        return s;
    }

    void connectServer()
    {
        clsServer *server = this->server();
        if (server->ConnectedState() != 0 && peer.connected())
            return;
        server->SetConnectedState(false);
        peer.drop();
        server->setServerSetting(0, QStringLiteral("127.0.0.1"));
        server->setServerSetting(4, QString::number(peer.port()));
        server->setServerSetting(9, QStringLiteral("me"));
        server->setServerSetting(5, QStringLiteral("ident"));
        server->setServerSetting(8, QStringLiteral("Full Name"));
        server->setListIndex(1);
        server->SetConnectedState(true);
        QElapsedTimer t;
        t.start();
        bool accepted = false;
        while (t.elapsed() < 3000 && !(accepted && server->ConnectedState() >= 2)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            accepted = accepted || peer.accept();
        }
        if (!accepted)
            std::abort();
        flush();
        received.clear();
    }

    // A new connection, no timer an input started, the same settings files.
    void startOver()
    {
        // A connection that gained objects (a timed ignore's timer, for one)
        // is made again; most inputs leave it as it was, and keeping it spares
        // a connect for every input.
        if (clsServer *s = program().Connections->Server(1); s && s->children().size() != ownObjects) {
            s->SetConnectedState(false);
            program().Connections->Remove(1);
        }
        // Single-shot timers (a look-up's deadline, for one) belong to the
        // event dispatcher until they fire, a minute later.
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
            for (QObject *child : dispatcher->children())
                if (qstrcmp(child->metaObject()->className(), "QSingleShotTimer") == 0)
                    delete child;
        }
        connectServer();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Reading the folder costs more than most inputs: it is read only when
        // its change time says an input made or removed something in it.
        if (folderChanged()) {
            QDir folder(program().ProgramFolder);
            for (const QFileInfo &entry : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
                if (entry.isDir() && !entry.isSymLink())
                    QDir(entry.filePath()).removeRecursively();
                else
                    QFile::remove(entry.filePath());
            }
            folderChanged();
        }
        IniFile::clearCache();
        forgetRepeatedErrors();
    }

    // Whether the program folder changed since the last call. Every file
    // made there (settings, a logs folder) changes the folder itself, as
    // the files are removed after each input.
    bool folderChanged()
    {
        static const QByteArray path = QFile::encodeName(program().ProgramFolder);
        struct stat now {};
        if (::stat(path.constData(), &now) != 0)
            std::abort();
        const bool changed = now.st_mtim.tv_sec != folderStamp.tv_sec || now.st_mtim.tv_nsec != folderStamp.tv_nsec ||
                             now.st_nlink != folderLinks;
        folderStamp = now.st_mtim;
        folderLinks = now.st_nlink;
        return changed;
    }

    // Everything the connection sent so far.
    void flush()
    {
        static const QByteArray mark = "FUZZ-END\r\n";
        clsServer *server = program().Connections->Server(1);
        if (server && server->ConnectedState() != 0 && peer.connected()) {
            const qint32 state = server->ConnectedState();
            server->setConnectedState(3);
            server->SendRaw(QStringLiteral("FUZZ-END"));
            server->setConnectedState(state);
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2000 && peer.connected() && !received.endsWith(mark)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            peer.readInto(received);
        }
    }
};

void checkFraming(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\0')
            std::abort();
        if (c == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))
            std::abort();
        if (c == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            std::abort();
    }
}

bool leavesThisMachine(const QString &line)
{
    const QString l = line.toLower();
    return l.contains(QLatin1String("server")) || l.contains(QLatin1String("joinserv")) ||
           l.contains(QLatin1String("reconnect"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "commands_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    static Environment env;
    if (size == 0)
        return 0;

    const uint8_t choice = data[0];
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    env.connectServer();
    env.server()->setConnectedState(1 + (choice & 3) % 3); // 1, 2 or 3
    const int key = (choice >> 2) % 3;                    // 0, 1, or a key without connection
    CommandContext context;
    context.origin = CommandOrigin((choice >> 4) % 8);
    context.networkText = choice & 0x40;
    Window *active[] = {env.console.get(), env.channel.get(), env.query.get(), env.dcc.get()};
    program().ActiveWindow = active[(choice >> 5) & 3];
    program().CurrentServerKey = key;

    for (const QString &line : text.split(u'\n')) {
        if (leavesThisMachine(line))
            continue;
        ::ParseCommands(line, key, context);
        env.interpreter->ParseCommandSecond(line, key, context);
    }
    // Lines kept while the connection registers go out when the server
    // welcomes it, as on a real connection; kept until a later input, they
    // would pile up over the whole run.
    if (clsServer *s = program().Connections->Server(1); s && s->StoredCommandCount() > 0) {
        s->setConnectedState(2);
        s->IncomingData(QByteArrayLiteral(":fuzz.local 376 me :End of MOTD\r\n"));
    }
    env.flush();
    checkFraming(env.received);
    env.received.clear();
    // The next input starts where this one did. A run that ends holding more
    // memory than it started with is run again under a leak scan, which costs
    // more than the run; and an input that fails then fails on its own.
    env.startOver();
    return 0;
}
