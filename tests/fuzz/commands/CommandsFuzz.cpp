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
// A line may remove the connection (/remove while disconnected): the next
// input gets a new one, so nothing keeps a pointer to it across lines.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "commands/CommandHost.h"
#include "commands/CommandWindows.h"
#include "commands/HostResolver.h"
#include "commands/Interpreter.h"
#include "connection/clsServer.h"
#include "connection/colServerList.h"
#include "core/ChatServices.h"
#include "core/ChildWindow.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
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
    bool ShowHelp() override { return true; }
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

struct Environment {
    QTcpServer listener;
    QTcpSocket *peer = nullptr;
    std::unique_ptr<Window> console;
    std::unique_ptr<Window> channel;
    std::unique_ptr<Window> query;
    std::unique_ptr<Window> dcc;
    std::shared_ptr<Interpreter> interpreter;
    QByteArray received;

    Environment()
    {
        Program &p = resetProgram();
        // Settings the commands write end in an fsync: kept in memory.
        p.ProgramFolder = fuzzScratchFolder() + u'/';
        keepErrorLogInMemory();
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
        if (!listener.listen(QHostAddress::LocalHost, 0))
            std::abort();
    }

    // The connection under key 1, made again after a line removed it.
    clsServer *server()
    {
        if (clsServer *s = program().Connections->Server(1))
            return s;
        clsServer *s = program().Connections->Add(1)->Server();
        s->setIdentPort(0);
        return s;
    }

    void connectServer()
    {
        clsServer *server = this->server();
        if (server->ConnectedState() != 0 && peer && peer->state() == QAbstractSocket::ConnectedState)
            return;
        server->SetConnectedState(false);
        delete peer;
        peer = nullptr;
        server->setServerSetting(0, QStringLiteral("127.0.0.1"));
        server->setServerSetting(4, QString::number(listener.serverPort()));
        server->setServerSetting(9, QStringLiteral("me"));
        server->setServerSetting(5, QStringLiteral("ident"));
        server->setServerSetting(8, QStringLiteral("Full Name"));
        server->setListIndex(1);
        server->SetConnectedState(true);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000 && !(listener.hasPendingConnections() && server->ConnectedState() >= 2))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        peer = listener.nextPendingConnection();
        if (!peer)
            std::abort();
        flush();
        received.clear();
    }

    // Everything the connection sent so far.
    void flush()
    {
        static const QByteArray mark = "FUZZ-END\r\n";
        clsServer *server = program().Connections->Server(1);
        if (server && server->ConnectedState() != 0 && peer) {
            const qint32 state = server->ConnectedState();
            server->setConnectedState(3);
            server->SendRaw(QStringLiteral("FUZZ-END"));
            server->setConnectedState(state);
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2000 && peer && !received.endsWith(mark)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            received += peer->readAll();
            if (peer->state() != QAbstractSocket::ConnectedState && peer->bytesAvailable() == 0)
                break;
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
    return 0;
}
