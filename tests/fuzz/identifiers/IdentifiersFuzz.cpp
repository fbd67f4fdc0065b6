// Fuzz target for the identifier evaluator: the first line of the input is the
// parameter text, the rest the text to evaluate, on a connection with channel
// windows, timers and user identifiers that name themselves. Every evaluation
// must end (the depth and step limits hold) and must not crash.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/Program.h"
#include "core/Services.h"
#include "scripting/IdentifierEngine.h"
#include "scripting/colTimerList.h"

#include "FuzzSupport.h"

namespace {

// The identifiers' random numbers, seeded from each input.
uint32_t randomState = 0;

class Channel : public IdentifierChannel {
public:
    explicit Channel(QString name) : m_name(std::move(name))
    {
        for (int i = 0; i < 5; ++i) {
            IdentifierUser u;
            u.Nick = i == 3 ? QStringLiteral("$1") : QStringLiteral("nick%1").arg(i);
            u.Ident = QStringLiteral("id$me");
            u.Host = QStringLiteral("h%1.example.org").arg(i);
            u.Opped = i == 0;
            m_users.append(u);
        }
    }
    QString ChannelName() const override { return m_name; }
    QString Topic() const override { return QStringLiteral("$$?=\"x\" $1 $read(a) (a,b) $+ #$1"); }
    QString ModeString() const override { return QStringLiteral("+nt"); }
    QString ChannelKey() const override { return QString(); }
    qint32 Limit() const override { return 0; }
    qint64 WindowHandle() const override { return 1; }
    qint32 UserCount() const override { return qint32(m_users.size()); }
    std::optional<IdentifierUser> UserAt(qint32 position) const override
    {
        if (position < 1 || position > m_users.size())
            return std::nullopt;
        return m_users[position - 1];
    }
    qint32 NickNameNumber(const QString &nick) const override
    {
        for (qsizetype i = 0; i < m_users.size(); ++i)
            if (m_users[i].Nick.compare(nick, Qt::CaseInsensitive) == 0)
                return qint32(i + 1);
        return 0;
    }

private:
    QString m_name;
    QList<IdentifierUser> m_users;
};

class Sources : public IdentifierSources {
public:
    Sources()
    {
        m_channels.append(std::make_shared<Channel>(QStringLiteral("#a")));
        m_channels.append(std::make_shared<Channel>(QStringLiteral("#b.c")));
    }
    QList<std::shared_ptr<IdentifierChannel>> ChannelWindows(int key) const override
    {
        return key == 1 ? m_channels : QList<std::shared_ptr<IdentifierChannel>>();
    }
    std::shared_ptr<IdentifierChannel> ChannelWindow(const QString &name, int key) const override
    {
        for (const auto &c : ChannelWindows(key))
            if (c->ChannelName().compare(name, Qt::CaseInsensitive) == 0)
                return c;
        return nullptr;
    }
    qint32 ChannelWindowCount() const override { return qint32(m_channels.size()); }
    ActiveWindowFacts ActiveWindow() const override
    {
        ActiveWindowFacts f;
        f.present = true;
        f.kind = WindowKind::Channel;
        f.name = QStringLiteral("#a");
        return f;
    }
    std::shared_ptr<colTimerList> Timers(int key) const override { return key == 1 ? timers : nullptr; }

    std::shared_ptr<colTimerList> timers = std::make_shared<colTimerList>();

private:
    QList<std::shared_ptr<IdentifierChannel>> m_channels;
};

// Answers every prompt with text that is itself language.
class Answers : public Prompter {
public:
    int MessageBox(const QString &, int, const QString &) override { return Ok; }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override
    {
        switch (++m_count % 3) {
        case 0: return std::nullopt;
        case 1: return QStringLiteral("$1");
        default: return QStringLiteral("#$$?=\"again\"");
        }
    }

private:
    int m_count = 0;
};

// Script functions that evaluate identifiers again.
class Scripts : public ScriptHost {
public:
    bool RunScript(bool, const QString &, const ScriptArgs &) override { return false; }
    QString RunScriptValue(const QString &name, ScriptArgs &) override
    {
        return ParseIdentifiersCopy(QStringLiteral("$") + name + QStringLiteral(" $1 $rnd(1,3)"), 1, QStringLiteral("a b"));
    }
    QString RunRawHook(const QString &, const QString &, const QString &, const QString &, qint16) override
    {
        return QString();
    }
    bool HasProcedure(const QString &) const override { return true; }
};

void setUp()
{
    static QTemporaryDir folder;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "identifiers_fuzzer";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    Program &p = resetProgram();
    p.ProgramFolder = folder.path() + QLatin1Char('/');
    keepErrorLogInMemory();
    QDir().mkpath(p.ProgramFolder + QStringLiteral("scripts"));
    p.Connections = std::make_shared<colServerList>();
    clsServer *server = p.Connections->Add(1)->Server();
    server->setServerSetting(9, QStringLiteral("$me"));
    p.CurrentServerKey = 1;
    auto sources = std::make_shared<Sources>();
    sources->timers->AddTimer(QStringLiteral("t"), server, 0, 1000, QStringLiteral("/echo $timer(t)"));
    InstallIdentifiers(sources);
    // "$self" doubles at every level, so inputs that use it up the step
    // budget are common; at the program's budget each took a fifth of a
    // second. A smaller budget, twice the depth limit, runs the same checks.
    auto *engine = dynamic_cast<IdentifierEngine *>(p.Identifiers.get());
    if (!engine)
        std::abort();
    engine->MaxSteps = 2 * IdentifierEngine::DepthLimit;
    // The same input evaluates the same way every time: libFuzzer needs that,
    // and a logged line that held a fresh random number or time each run
    // would look like memory the run leaves behind.
    engine->Now = [] { return QDateTime(QDate(2026, 6, 1), QTime(23, 59, 58)); };
    engine->Ticks = [] { return qint64(86400000); };
    engine->Random = [] {
        randomState = randomState * 1103515245u + 12345u;
        return double(randomState >> 8) / double(1u << 24);
    };
    p.Prompts = std::make_shared<Answers>();
    p.Scripts = std::make_shared<Scripts>();
    p.IdentifierTable = {
        {QStringLiteral("$self"), QStringLiteral("x $self $self")},
        {QStringLiteral("$ping"), QStringLiteral("$pong $1")},
        {QStringLiteral("$pong"), QStringLiteral("$ping $rnd((1),5)")},
        {QStringLiteral("$fn"), QStringLiteral("/! fn $1")},
        {QStringLiteral("$S"), QStringLiteral("/! S")},
        {QStringLiteral("plain"), QStringLiteral("$chan(1).topic")},
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (setUp(), true);
    (void)ready;
    randomState = uint32_t(qHash(QByteArrayView(data, qsizetype(size))));
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf(QLatin1Char('\n'));
    const QString params = newline < 0 ? QString() : input.left(newline);
    const QString text = newline < 0 ? input : input.mid(newline + 1);

    const auto start = std::chrono::steady_clock::now();
    for (int key : {1, 0, 7}) {
        QString copy = text;
        ParseIdentifiers(copy, key, params);
    }
    program().Identifiers->IdentifiersNoServer(text);
    // Each input must end quickly: a limit that does not hold shows up here.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
        std::abort();
    forgetRepeatedErrors();
    return 0;
}
