// Received bytes through the line splitter and the parser, cut into random
// chunks. The chunking must never change what is reported: the events of the
// chunked run are compared with those of one run over the whole input.
#include "connection/ParserWindows.h"
#include "connection/clsServer.h"
#include "core/Program.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Every channel window exists, so the channel branches run to their end.
class AllWindows : public ParserWindows {
public:
    bool ChannelWindowExists(const clsServer &, const QString &) override { return true; }
    bool UserInfoShows(const clsServer &, const QString &nick) override { return nick.size() % 2 == 0; }
    bool ChannelInfoShows(const clsServer &, const QString &) override { return true; }
};

struct Run {
    QStringList events;
};

void record(clsServer &s, Run &run)
{
    using Q = QString;
    auto add = [&run](const char *name, const QStringList &args) {
        run.events << QLatin1String(name) + QLatin1Char('(') + args.join(QLatin1Char('|')) + QLatin1Char(')');
    };
    QObject::connect(&s, &clsServer::ServerMessage, [=](Q &a, Q &b) { add("ServerMessage", {a, b}); });
    QObject::connect(&s, &clsServer::ServerWelcome, [=](Q &a, Q &b) { add("ServerWelcome", {a, b}); });
    QObject::connect(&s, &clsServer::ServerMOTD, [=](Q &a) { add("ServerMOTD", {a}); });
    QObject::connect(&s, &clsServer::ServerPing, [=](Q &a) { add("ServerPing", {a}); });
    QObject::connect(&s, &clsServer::ServerConnected, [=] { add("ServerConnected", {}); });
    QObject::connect(&s, &clsServer::ServerWhoisData,
                     [=](Q &a, Q &b, Q &c, Q &d) { add("ServerWhoisData", {a, b, c, d}); });
    QObject::connect(&s, &clsServer::ServerChannelUserList, [=](Q &a, Q &b) { add("ServerChannelUserList", {a, b}); });
    QObject::connect(&s, &clsServer::ServerChannelWhoReply,
                     [=](Q &a, Q &b, Q &c, Q &d) { add("ServerChannelWhoReply", {a, b, c, d}); });
    QObject::connect(&s, &clsServer::ServerChannelList,
                     [=](Q &a, Q &b, Q &c, Q &d, Q &e) { add("ServerChannelList", {a, b, c, d, e}); });
    QObject::connect(&s, &clsServer::ServerChannelUserHostReply,
                     [=](Q &a, Q &b) { add("ServerChannelUserHostReply", {a, b}); });
}

// Reads every table through its accessors; none may fail except the two
// that raise a subscript error by contract.
void touchTables(clsServer &s)
{
    for (int i = -1; i <= s.ServerModeCount() + 1; ++i) {
        try {
            (void)s.ServerMode(i);
            (void)s.ServerModeOnByIndex(i);
        } catch (...) {
            if (i >= 0 && i <= s.ServerModeCount())
                std::abort();
        }
    }
    for (int i = -1; i <= s.ChannelModeCount() + 1; ++i)
        (void)(s.ChannelMode(i).size() + s.ChannelModeParameter(i));
    for (int i = -1; i <= s.UserModeCount() + 1; ++i)
        (void)(s.UserMode(i).size() + s.UserModePref(i).size() + s.UserModeImportance(i));
    for (int i = -1; i <= s.ChannelTypeCount() + 1; ++i)
        (void)s.ChannelTypeIndex(i);
}

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "parser_fuzz";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    // Errors are logged below a folder without a logs/ folder: nothing is written.
    static QTemporaryDir dir;
    program().ProgramFolder = dir.path() + QLatin1Char('/');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    if (size < 1)
        return 0;
    // The first byte seeds the chunk sizes; the rest is the stream.
    uint32_t seed = data[0] * 2654435761u + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    AllWindows windows;
    Run whole, chunked;
    {
        clsServer s;
        s.setParserWindows(&windows);
        s.setForUserInfo(true);
        record(s, whole);
        s.IncomingData(stream);
        touchTables(s);
    }
    {
        clsServer s;
        s.setParserWindows(&windows);
        s.setForUserInfo(true);
        record(s, chunked);
        qsizetype pos = 0;
        while (pos < stream.size()) {
            seed = seed * 1103515245u + 12345u;
            const qsizetype n = qMin<qsizetype>(stream.size() - pos, 1 + (seed >> 16) % 64);
            s.IncomingData(stream.mid(pos, n));
            pos += n;
        }
        touchTables(s);
    }
    if (whole.events != chunked.events) {
        std::fprintf(stderr, "chunking changed the events: %lld vs %lld\n", (long long)whole.events.size(),
                     (long long)chunked.events.size());
        for (qsizetype i = 0; i < qMax(whole.events.size(), chunked.events.size()); ++i)
            std::fprintf(stderr, "%s\n  vs %s\n", qPrintable(whole.events.value(i)), qPrintable(chunked.events.value(i)));
        std::abort();
    }
    return 0;
}
