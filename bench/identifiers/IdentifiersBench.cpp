// Identifier expansion: a 200-character command line with 10 identifiers, one
// of them a 3-level nested $mask($nick($chan(N),M).mask,3), on a connection
// whose channel holds 500 members; and a nick-list popup command expanded
// 100,000 times.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <optional>

#include "connection/clsServer.h"
#include "connection/colServerList.h"
#include "core/Program.h"
#include "core/Services.h"
#include "scripting/IdentifierEngine.h"
#include "scripting/colTimerList.h"

namespace {

class Channel : public IdentifierChannel {
public:
    Channel(QString name, int members) : m_name(std::move(name))
    {
        for (int i = 0; i < members; ++i) {
            IdentifierUser u;
            u.Nick = QStringLiteral("member%1").arg(i);
            u.Ident = QStringLiteral("id%1").arg(i);
            u.Host = QStringLiteral("host%1.dsl.example.net").arg(i);
            m_users.append(u);
        }
    }
    QString ChannelName() const override { return m_name; }
    QString Topic() const override { return QStringLiteral("Welcome to the benchmark channel"); }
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
        m_channels.append(std::make_shared<Channel>(QStringLiteral("#velmora"), 500));
        m_channels.append(std::make_shared<Channel>(QStringLiteral("#help"), 50));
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
        f.name = QStringLiteral("#velmora");
        return f;
    }
    std::shared_ptr<colTimerList> Timers(int) const override { return nullptr; }

private:
    QList<std::shared_ptr<IdentifierChannel>> m_channels;
};

struct World {
    World()
    {
        Program &p = program();
        p.ProgramFolder = folder.path() + QLatin1Char('/');
        p.Connections = std::make_shared<colServerList>();
        clsServer *server = p.Connections->Add(1)->Server();
        server->setServerSetting(0, QStringLiteral("irc.example.net"));
        server->setServerSetting(2, QStringLiteral("ExampleNet"));
        server->setServerSetting(5, QStringLiteral("velmora"));
        server->setServerSetting(8, QStringLiteral("Velmora User"));
        server->setServerSetting(9, QStringLiteral("BenchNick"));
        p.CurrentServerKey = 1;
        InstallIdentifiers(std::make_shared<Sources>());
        // A typical identifier file: a few dozen entries.
        for (int i = 0; i < 30; ++i)
            p.IdentifierTable.append({QStringLiteral("$user%1").arg(i), QStringLiteral("value %1 of $me").arg(i)});
        p.IdentifierTable.append({QStringLiteral("$greet"), QStringLiteral("Hello from $me")});
    }
    QTemporaryDir folder;
};

World &world()
{
    static World w;
    return w;
}

void expandLine(benchmark::State &state)
{
    world();
    // 200 characters, 10 identifiers; the $mask word nests $nick and $chan.
    const QString line = QStringLiteral(
        "/msg $chan(1) $greet - I am $me aka $fullname with ident $ident on $network at $time and the ban mask "
        "$mask($nick($chan(1),250).mask,3) is for $1 and $2- so see you very soon, regards!!!!!!!!!!!!!!!!!");
    const QString params = QStringLiteral("Alice Bob Carol");
    QString copy = line;
    const QString once = ParseIdentifiers(copy, 1, params);
    if (once.contains(QLatin1Char('$')) || !once.contains(QLatin1String("*!*id249@*.example.net"))) {
        state.SkipWithError(qPrintable(QStringLiteral("not expanded: ") + once));
        return;
    }
    for (auto _ : state) {
        copy = line;
        benchmark::DoNotOptimize(ParseIdentifiers(copy, 1, params));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["chars"] = double(line.size());
}
BENCHMARK(expandLine)->Unit(benchmark::kMicrosecond);

void popupLine100k(benchmark::State &state)
{
    world();
    // A nick-list popup item as the popup hands it over: the nick as parameter.
    const QString item = QStringLiteral("/kick # $1 Bye $1 - kicked by $me at $time");
    QString copy = item;
    const QString once = ParseIdentifiers(copy, 1, QStringLiteral("member42"));
    if (once.contains(QLatin1Char('$')) || !once.startsWith(QLatin1String("/kick #velmora member42 Bye member42 - kicked by BenchNick at "))) {
        state.SkipWithError(qPrintable(QStringLiteral("not expanded: ") + once));
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            copy = item;
            benchmark::DoNotOptimize(ParseIdentifiers(copy, 1, QStringLiteral("member42")));
        }
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(popupLine100k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
