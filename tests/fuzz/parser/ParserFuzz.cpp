// Received bytes through the line splitter and the parser, cut into random
// chunks. The chunking must never change what is reported: the events of the
// chunked run are compared with those of one run over the whole input. Both
// runs have an ignore list and the flood check on (with a clock that counts
// calls), so the message, CTCP and DCC branches run with their checks.
#include "connection/server/IServerEvents.h"
#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"
#include "core/Program.h"
#include "servers/colServerSetting.h"

#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Every channel window exists, so the channel branches run to their end.
class AllWindows : public NoParserWindows {
public:
    bool ChannelWindowExists(const clsServer &, const QString &) override { return true; }
    bool UserInfoShows(const clsServer &, const QString &nick) override { return nick.size() % 2 == 0; }
    bool ChannelInfoShows(const clsServer &, const QString &) override { return true; }
};

// Every event with its arguments, written into one text: each argument with
// its length first, so no argument text can pass for another's.
class Run : public IServerEvents {
public:
    QString events;
    bool closed = false;

private:
    template <class... A>
    void add(const char *name, const A &...args)
    {
        events += QLatin1String(name);
        (append(args), ...);
        events += u'\n';
    }
    void append(const QString &s)
    {
        events += u' ';
        number(s.size());
        events += u':';
        events += s;
    }
    void append(bool b) { events += b ? u" True" : u" False"; }
    void append(qint32 n) { append(qint64(n)); }
    void append(qint64 n)
    {
        events += u' ';
        number(n);
    }
    // Without a string made for every number.
    void number(qint64 n)
    {
        char digits[24];
        const int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n));
        events += QLatin1String(digits, length);
    }

public:
    using Q = QString;
    void SocketClosed() override
    {
        closed = true;
        add("SocketClosed");
    }
    void SocketConnected() override { add("SocketConnected"); }
    void SocketError(Q &a) override { add("SocketError", a); }
    void ActiveWindowMessage(Q &a) override { add("ActiveWindowMessage", a); }
    void ChannelJoin(Q &a, Q &b, Q &c) override { add("ChannelJoin", a, b, c); }
    void ChannelPart(Q &a, Q &b, Q &c, Q &d) override { add("ChannelPart", a, b, c, d); }
    void ChannelModeEvent(Q &a, Q &b, Q &c) override { add("ChannelMode", a, b, c); }
    void ChannelKick(Q &a, Q &b, Q &c, Q &d, Q &e) override { add("ChannelKick", a, b, c, d, e); }
    void ChannelTopicChange(Q &a, Q &b, Q &c) override { add("ChannelTopicChange", a, b, c); }
    void ChannelMessage(Q &a, Q &b, Q &c, Q &d) override { add("ChannelMessage", a, b, c, d); }
    void ChannelAction(Q &a, Q &b, Q &c, Q &d) override { add("ChannelAction", a, b, c, d); }
    void ChannelUserAway(Q &a, Q &b) override { add("ChannelUserAway", a, b); }
    void ChannelNotice(Q &a, Q &b, Q &c, Q &d) override { add("ChannelNotice", a, b, c, d); }
    void ChannelClose(Q &a, Q &b) override { add("ChannelClose", a, b); }
    void UserQuit(Q &a, Q &b, Q &c) override { add("UserQuit", a, b, c); }
    void UserPrivMessage(Q &a, Q &b, Q &c) override { add("UserPrivMessage", a, b, c); }
    void UserPrivAction(Q &a, Q &b, Q &c) override { add("UserPrivAction", a, b, c); }
    void UserNotice(Q &a, Q &b, Q &c) override { add("UserNotice", a, b, c); }
    void UserInvite(Q &a, Q &b, Q &c) override { add("UserInvite", a, b, c); }
    void UserNickChange(Q &a, Q &b) override { add("UserNickChange", a, b); }
    void ServerModeEvent(Q &a, Q &b) override { add("ServerMode", a, b); }
    void ServerChannelUserList(Q &a, Q &b) override { add("ServerChannelUserList", a, b); }
    void ServerChannelWhoReply(Q &a, Q &b, Q &c, Q &d) override { add("ServerChannelWhoReply", a, b, c, d); }
    void ServerChannelEndOfNamesList(Q &a) override { add("ServerChannelEndOfNamesList", a); }
    void ServerChannelModes(Q &a, Q &b, Q &c) override { add("ServerChannelModes", a, b, c); }
    void ServerChannelTopic(Q &a, Q &b) override { add("ServerChannelTopic", a, b); }
    void ServerChannelUserHostReply(Q &a, Q &b) override { add("ServerChannelUserHostReply", a, b); }
    void ServerChannelCreate(Q &a, Q &b) override { add("ServerChannelCreate", a, b); }
    void ServerChannelTopicTime(Q &a, Q &b, Q &c) override { add("ServerChannelTopicTime", a, b, c); }
    void ServerChannelList(Q &a, Q &b, Q &c, Q &d, Q &e) override { add("ServerChannelList", a, b, c, d, e); }
    void ServerChannelListStart() override { add("ServerChannelListStart"); }
    void ServerChannelListEnd() override { add("ServerChannelListEnd"); }
    void CTCPVersion(Q &a) override { add("CTCPVersion", a); }
    void CTCPPing(Q &a, Q &b) override { add("CTCPPing", a, b); }
    void CTCPTime(Q &a) override { add("CTCPTime", a); }
    void CTCPAction(Q &a, Q &b) override { add("CTCPAction", a, b); }
    void CTCPSource(Q &a) override { add("CTCPSource", a); }
    void CTCPFinger(Q &a) override { add("CTCPFinger", a); }
    void CTCPUserInfo(Q &a) override { add("CTCPUserInfo", a); }
    void CTCPClientInfo(Q &a) override { add("CTCPClientInfo", a); }
    void DCCChat(Q &a, Q &b, qint32 &c, Q &d, qint32 &e, bool &f) override { add("DCCChat", a, b, c, d, e, f); }
    void DCCFile(Q &a, Q &b, qint32 &c, Q &d, qint64 &e, Q &f, qint32 &g, bool &h) override
    {
        add("DCCFile", a, b, c, d, e, f, g, h);
    }
    void ServerWelcome(Q &a, Q &b) override { add("ServerWelcome", a, b); }
    void ServerError(Q &a, Q &b) override { add("ServerError", a, b); }
    void ServerPing(Q &a) override { add("ServerPing", a); }
    void ServerMOTD(Q &a) override { add("ServerMOTD", a); }
    void ServerMessage(Q &a, Q &b) override { add("ServerMessage", a, b); }
    void ServerWhoisData(Q &a, Q &b, Q &c, Q &d) override { add("ServerWhoisData", a, b, c, d); }
    void ServerNotice(Q &a) override { add("ServerNotice", a); }
    void ServerHiddenHost(Q &a) override { add("ServerHiddenHost", a); }
    void ServerCTCPReply(Q &a, Q &b, Q &c) override { add("ServerCTCPReply", a, b, c); }
    void ServerConnected() override { add("ServerConnected"); }
    void ServerBuddyList(Q &a) override { add("ServerBuddyList", a); }
};

void record(clsServer &s, Run &run)
{
    s.setEvents(&run);
}

// A fresh server entry with an ignore list, and the flood check on, for one
// run; the clock counts its calls so both runs see the same times.
void prepareChecks(clsServer &s, qint64 &clock)
{
    program().FavoriteServers = std::make_shared<colServerSetting>();
    const colServerSetting::Record entry = program().FavoriteServers->Add(0);
    entry->setEnableIgnore(true);
    entry->setIgnoreListItem(0, QStringLiteral("*!*@*.ignored.example"));
    entry->setIgnoreListEnabled(0, true);
    entry->setIgnoreListItem(1, QStringLiteral("quiet"));
    entry->setIgnoreListEnabled(1, true);
    s.setListIndex(1);
    s.setServerSetting(9, QStringLiteral("me"));
    s.setServerSetting(10, QString());
    clock = 0;
    s.setFloodClock([&clock] { return clock += 250; });
    GlobalSettings &settings = program().Settings;
    settings.FloodEnable = true;
    settings.FloodLines = 4;
    settings.FloodTime = 2;
    settings.FloodIgnoreTime = 60;
}

// Reads every table through its accessors; none may fail except the two
// that raise a subscript error by contract. Those raise it on one of the two
// runs only: each raise is an unwinding and a logged error, and the runs'
// tables are the same.
void touchTables(clsServer &s, bool edges)
{
    const int first = edges ? -1 : 0, last = edges ? s.ServerModeCount() + 1 : s.ServerModeCount();
    for (int i = first; i <= last; ++i) {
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
    fuzzApplication();
    static QTemporaryDir dir;
    program().ProgramFolder = dir.path() + QLatin1Char('/');
    keepErrorLogInMemory();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    if (size < 1)
        return 0;
    // The splitter's cap on over-long lines has its own tests.
    size = std::min(size, kMaxFuzzInput);
    // The first byte seeds the chunk sizes; the rest is the stream.
    uint32_t seed = data[0] * 2654435761u + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    AllWindows windows;
    // The event texts keep their room from input to input.
    static Run whole, chunked;
    whole.events.resize(0);
    chunked.events.resize(0);
    whole.closed = chunked.closed = false;
    qint64 clock = 0;
    {
        clsServer s;
        s.setParserWindows(&windows);
        s.setForUserInfo(true);
        prepareChecks(s, clock);
        record(s, whole);
        s.IncomingData(stream);
        touchTables(s, true);
    }
    {
        clsServer s;
        s.setParserWindows(&windows);
        s.setForUserInfo(true);
        prepareChecks(s, clock);
        record(s, chunked);
        qsizetype pos = 0;
        // Once the connection closed (a line of the stream can close it)
        // nothing more reaches it, as no socket delivers after its close.
        while (pos < stream.size() && !chunked.closed) {
            seed = seed * 1103515245u + 12345u;
            const qsizetype n = qMin<qsizetype>(stream.size() - pos, 1 + (seed >> 16) % 64);
            s.IncomingData(stream.mid(pos, n));
            pos += n;
        }
        touchTables(s, false);
    }
    // Each run makes its own server entry; none outlives the input.
    program().FavoriteServers.reset();
    // What the whole run handled after the close, a closed socket never
    // delivers: the runs agree up to the close.
    const auto upToClose = [](const QString &events) {
        const qsizetype at = events.indexOf(QLatin1String("SocketClosed\n"));
        return at < 0 ? events : events.left(at + 13);
    };
    if (upToClose(whole.events) != upToClose(chunked.events)) {
        const QStringList a = whole.events.split(u'\n'), b = chunked.events.split(u'\n');
        std::fprintf(stderr, "chunking changed the events: %lld vs %lld\n", (long long)a.size(), (long long)b.size());
        for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i)
            std::fprintf(stderr, "%s\n  vs %s\n", qPrintable(a.value(i)), qPrintable(b.value(i)));
        std::abort();
    }
    forgetRepeatedErrors();
    return 0;
}
