/*
 * Feeds raw bytes to a connection and compares the recorded events with literal texts, to pin down
 * how the stream is cut into lines. An unfinished line stays in the connection between calls, so
 * the order of the chunks inside a test matters. Tests using feed() see the events of that one
 * chunk, since it clears the recorder first; tests that spread a stream over several chunks call
 * IncomingData directly and clear the recorder themselves. The later tests cover data that is too
 * long, data that arrives while a handler runs, and a handler that deletes the connection.
 */
#include "ParseFixture.h"

#include "core/ErrorLog.h"

#include <QPointer>
#include "support/ServerEventSignals.h"

namespace {

using Frame = ParseFixture;

TEST_F(Frame, LinesThatNoBranchTakes)
{
    // A line too short to be used yields no event, while an unhandled one comes out whole, without
    // its leading colon, as the second argument of ServerMessage.
    const LineCase cases[] = {
        {"srv", {}},
        {"PING", {}},
        {":srv 042 me :x", {"ServerMessage(srv|srv 042 me :x)"}},
        {":srv 917 me :x", {"ServerMessage(srv|srv 917 me :x)"}},
        {":srv 922 me :x", {"ServerMessage(srv|srv 922 me :x)"}},
        {"ERROR :Closing Link: me[host] (Quit)", {"ServerMessage(ERROR|*** Error: Closing Link: me[host] (Quit))"}},
        {"ERROR nothing", {"ServerMessage(ERROR|*** Error: ERROR nothing)"}},
        {"NOTICE AUTH :*** Checking", {"ServerMessage(NOTICE|*** Checking)"}},
        {"PING :k", {"ServerPing(PING :k)"}},
        {"PING irc.example.net", {"ServerPing(PING irc.example.net)"}},
        {":irc.example.net PING :k", {"ServerPing(PING :k)"}},
        // Command words are case-sensitive.
        {":n!u@h privmsg #c :hi", {"ServerMessage(n!u@h|n!u@h privmsg #c :hi)"}},
        // Numerics are exactly three digits.
        {":srv 0001 me :x", {"ServerMessage(srv|srv 0001 me :x)"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(line(c.line), c.events) << c.line;
}

TEST_F(Frame, SameEventsWhereverTheStreamIsCut)
{
    // The line ends are mixed on purpose: CRLF, a lone LF and a lone CR each have to finish a
    // line.
    const QByteArray stream = ":a 042 x :hi\r\n"
                              ":a 042 x :caf\xc3\xa9\n"  // UTF-8, cut inside the character below
                              "\r\n\r\n"                  // empty lines
                              ":a 042 x :caf\xe9\r"      // Windows-1252
                              "PING :k\n"
                              "NOTICE AUTH :*** x\r\n";
    // Five events: the empty lines raise none, and the two-byte UTF-8 and one-byte Windows-1252
    // forms of the same letter decode to equal text.
    const QStringList expected = {
        "ServerMessage(a|a 042 x :hi)",
        QStringLiteral("ServerMessage(a|a 042 x :caf\u00e9)"),
        QStringLiteral("ServerMessage(a|a 042 x :caf\u00e9)"),
        "ServerPing(PING :k)",
        "ServerMessage(NOTICE|*** x)",
    };
    EXPECT_EQ(feed(stream), expected);
    // The cuts run from 1 to size - 1, so both halves hold data. Some fall between CR and LF or
    // between the two bytes of the UTF-8 letter, so decoding has to wait for the whole line.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        rec.events.clear();
        // Not feed(), which would clear the events of the first half before the second is checked.
        server.IncomingData(stream.left(cut));
        server.IncomingData(stream.mid(cut));
        EXPECT_EQ(rec.events, expected) << "cut at " << cut;
    }
    rec.events.clear();
    for (char ch : stream)
        server.IncomingData(QByteArray(1, ch));
    EXPECT_EQ(rec.events, expected);
}

TEST_F(Frame, CompleteLinesAreParsedAtOnceAndTheTailWaits)
{
    EXPECT_EQ(feed(":a 042 x :hi\r\n:a 042 x :yo"), QStringList{"ServerMessage(a|a 042 x :hi)"});
    // The waiting "yo" and this "u" make one line, "you".
    EXPECT_EQ(feed("u\r\n"), QStringList{"ServerMessage(a|a 042 x :you)"});
}

TEST_F(Frame, TailIsForgottenWhenTheConnectionResets)
{
    feed(":a 042 x :stale");
    // Without the reset the next bytes would be appended to ":a 042 x :stale" and come out as one
    // joined line.
    server.ResetIncoming();
    EXPECT_EQ(feed(":a 042 x :fresh\r\n"), QStringList{"ServerMessage(a|a 042 x :fresh)"});
}

TEST_F(Frame, DebugMirrorComesBeforeTheBranch)
{
    program().DebugWindowOpen = true;
    server.setCollectionKey(2);
    const QStringList events = line(":s 042 me :hi");
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0], "DebugText(2=:s 042 me :hi\r\n)");
    // The connection's own switch ends the mirror although the program's flag is still set, which
    // leaves just the ServerMessage.
    server.setDebugWindow(false);
    EXPECT_EQ(line(":s 042 me :hi").size(), 1);
}

TEST_F(Frame, ShortLineIsLoggedAndTheNextLineStillParsed)
{
    // The 311 line lacks words its branch reads. That failure ends in the error log with the
    // line's text, and the rest of the chunk is still parsed.
    EXPECT_EQ(feed(":srv 311 me\r\n:srv 042 me :after\r\n"), QStringList{"ServerMessage(srv|srv 042 me :after)"});
    const QByteArray log = errorLog();
    EXPECT_TRUE(log.contains("ParseData:")) << log.constData();
    EXPECT_TRUE(log.contains(":2::srv 311 me")) << log.constData();
}

TEST_F(Frame, EndlessLineIsDroppedWithOneNoteAndTheConnectionGoesOn)
{
    const QByteArray block(1460, 'x');
    int notes = 0;
    rec.events.clear();
    // 3145728 / 1460 gives 2154 blocks, over 3 million bytes without a line end; the note must
    // come once, not once per block.
    for (int i = 0; i < 3 * 1024 * 1024 / 1460; ++i)
        server.IncomingData(block);
    for (const QString &e : rec.events)
        notes += e.contains(QLatin1String("was dropped"));
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(rec.events.size(), 1);
    // The leading CRLF ends the dropped line, so PING is the start of a fresh one.
    EXPECT_EQ(feed("\r\nPING :alive\r\n"), QStringList{"ServerPing(PING :alive)"});
}

TEST_F(Frame, OverlongLineIsReportedInItsPlace)
{
    const QByteArray chunk = ":a 042 x :1\r\n:a 042 x :" + QByteArray(70000, 'x') + "\r\n:a 042 x :2\r\n";
    const QStringList events = feed(chunk);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0], "ServerMessage(a|a 042 x :1)");
    EXPECT_TRUE(events[1].contains(QLatin1String("was dropped")));
    EXPECT_EQ(events[2], "ServerMessage(a|a 042 x :2)");
}

TEST_F(Frame, DataArrivingInsideAHandlerKeepsItsOrder)
{
    bool nested = false;
    QObject ctx;
    QObject::connect(&rec.eventSignals, &ServerEventSignals::ServerMessage, &ctx, [&](QString &, QString &) {
        if (!nested) {
            // A handler that runs a nested event loop, during which the
            // socket delivers more data.
            nested = true;
            server.IncomingData(":a 042 x :3\r\n");
        }
    });
    EXPECT_EQ(feed(":a 042 x :1\r\n:a 042 x :2\r\n"),
              (QStringList{"ServerMessage(a|a 042 x :1)", "ServerMessage(a|a 042 x :2)", "ServerMessage(a|a 042 x :3)"}));
}

TEST_F(Frame, DataBeyondWhatAHandlerMayHoldUpIsDroppedAtALineBoundary)
{
    bool nested = false;
    QObject ctx;
    QObject::connect(&rec.eventSignals, &ServerEventSignals::ServerMessage, &ctx, [&](QString &, QString &) {
        if (nested)
            return;
        nested = true;
        // A long modal wait: a line's start, then more than can be held.
        server.IncomingData(":a 042 x :kept\r\n:a 042 x :cut");
        // These 17 MiB exceed what is held while a handler runs. The complete "kept" line
        // survives, but the begun "cut" line and what follows in this handler are lost.
        server.IncomingData(QByteArray(17 * 1024 * 1024, 'y'));
        server.IncomingData("more\r\n:a 042 x :lost too\r\n");
    });
    EXPECT_EQ(feed(":a 042 x :1\r\n"), (QStringList{"ServerMessage(a|a 042 x :1)", "ServerMessage(a|a 042 x :kept)"}));
    // The line cut by the hole never comes out; the stream resumes at the
    // next line end.
    EXPECT_EQ(feed("rest of it\r\n:a 042 x :next\r\n"), QStringList{"ServerMessage(a|a 042 x :next)"});
    EXPECT_TRUE(errorLog().contains("IncomingData:0"));
}

TEST(FrameLifetime, ReceiverMayReleaseTheConnectionMidChunk)
{
    TempProgramFolder folder;
    auto *s = new clsServer;
    QPointer<clsServer> guard(s);
    int seen = 0;
    QObject ctx;
    ServerEventSignals events(*s);
    QObject::connect(&events, &ServerEventSignals::ServerMessage, &ctx, [&](QString &, QString &) {
        ++seen;
        delete s;
    });
    s->IncomingData(":a 042 x :1\r\n:a 042 x :2\r\n:a 042 x :3\r\n");
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(seen, 1);
}

} // namespace
