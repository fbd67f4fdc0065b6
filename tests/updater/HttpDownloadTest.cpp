// Downloads against a real HTTP server on 127.0.0.1: every request ends once,
// finished or failed, and a failed one leaves the local file as it was.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>

#include "support/HttpTestServer.h"
#include "support/LoopProbe.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "support/TimeBound.h"
#include "updater/HttpDownload.h"
#include "UpdaterTestSupport.h"

namespace {
struct Outcome {
    bool ended = false;
    bool ok = false;
    QString error;
    int endings = 0;
};

void record(HttpDownload &http, Outcome &o)
{
    QObject::connect(&http, &HttpDownload::Finished, &http, [&o](bool ok, const QString &error) {
        o.ended = true;
        o.ok = ok;
        o.error = error;
        ++o.endings;
    });
}

Outcome fetch(HttpDownload &http, const QUrl &url, const QString &local, int waitMs = 15000)
{
    Outcome o;
    record(http, o);
    http.Start(url, local);
    waitFor([&] { return o.ended; }, waitMs);
    spinEventLoop(50); // a second ending would show here
    http.disconnect();
    return o;
}
} // namespace

class Downloads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Listen());
        folder.write(QStringLiteral("target.bin"), "old contents that are longer than the new body");
    }
    QUrl url(const char *path) const { return QUrl(server.Base() + QLatin1String(path)); }
    QString local() const { return folder.file(QStringLiteral("target.bin")); }
    HttpTestServer server;
    TempProgramFolder folder;
    HttpDownload http;
};

TEST_F(Downloads, CompleteBodyReplacesTheFileAndShowsProgress)
{
    const QByteArray body(300000, 'z');
    server.Serve(QStringLiteral("/big.zip"), body);
    QSignalSpy header(&http, &HttpDownload::HeaderSeen);
    QSignalSpy progress(&http, &HttpDownload::Progress);
    const Outcome o = fetch(http, url("/big.zip"), local());
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    EXPECT_EQ(o.endings, 1);
    EXPECT_EQ(folder.read(QStringLiteral("target.bin")), body);
    ASSERT_EQ(header.count(), 1);
    EXPECT_EQ(header.first().first().toLongLong(), body.size());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().first().toLongLong(), body.size());
    // The request's header lines; the body is compared byte for byte with its
    // signature: no encodings; and one User-Agent.
    ASSERT_EQ(server.RequestHeads().size(), 1);
    // The recorded head ends without the last line end.
    const QByteArray head = server.RequestHeads().first() + "\r\n";
    EXPECT_TRUE(head.startsWith("GET /big.zip HTTP/1.")) << head.constData();
    for (const char *line :
         {"Accept: text/html, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-powerpoint, "
          "application/vnd.ms-excel, application/msword, application/x-comet, */*\r\n",
          "Accept-Language: en-ca\r\n", "Accept-Encoding: identity\r\n",
          "User-Agent: Mozilla/4.0 (compatible; MSIE 1.0; Windows 3.11; Velmora Rulez!!)\r\n",
          "Cache-Control: no-cache\r\n", "Connection: Keep-Alive\r\n", "Host: 127.0.0.1:"})
        EXPECT_TRUE(head.contains(line)) << line << " in\n" << head.constData();
    EXPECT_EQ(head.count("User-Agent:"), 1);
    EXPECT_EQ(server.Requested(), QStringList{QStringLiteral("/big.zip")});
}

TEST_F(Downloads, FailuresLeaveTheOldFile)
{
    const QByteArray old = folder.read(QStringLiteral("target.bin"));
    HttpTestServer::Response truncated;
    truncated.Body = QByteArray(1000, 'a');
    truncated.SendBytes = 400;
    server.Serve(QStringLiteral("/truncated"), truncated);
    HttpTestServer::Response error;
    error.Status = 500;
    error.Body = "oops";
    server.Serve(QStringLiteral("/error"), error);
    server.Redirect(QStringLiteral("/loop"), QStringLiteral("/loop"));
    server.Redirect(QStringLiteral("/r1"), QStringLiteral("/r2"));
    server.Redirect(QStringLiteral("/r2"), QStringLiteral("/r3"));
    server.Redirect(QStringLiteral("/r3"), QStringLiteral("/r4"));
    server.Redirect(QStringLiteral("/r4"), QStringLiteral("/r5"));
    server.Redirect(QStringLiteral("/r5"), QStringLiteral("/r6"));
    server.Redirect(QStringLiteral("/r6"), QStringLiteral("/ok"));
    server.Redirect(QStringLiteral("/nolocation"), QString(), 302);
    server.Serve(QStringLiteral("/ok"), "fine");

    const std::pair<const char *, const char *> cases[] = {
        {"/missing", "404"},       {"/truncated", "Incomplete download: 400 of 1000 bytes"},
        {"/error", "500"},         {"/loop", "redirect"},    {"/r1", "redirect"},
        {"/nolocation", ""},
    };
    for (const auto &[path, text] : cases) {
        const Outcome o = fetch(http, url(path), local());
        EXPECT_TRUE(o.ended) << path;
        EXPECT_FALSE(o.ok) << path;
        EXPECT_EQ(o.endings, 1) << path;
        EXPECT_TRUE(o.error.contains(QLatin1String(text), Qt::CaseInsensitive)) << path << ": " << o.error.toStdString();
        EXPECT_EQ(folder.read(QStringLiteral("target.bin")), old) << path;
    }
    // A redirect loop is cut after five hops, never followed for ever.
    EXPECT_LE(server.Requested().count(QStringLiteral("/loop")), 6);
}

TEST_F(Downloads, RedirectsWithinTheLimitAreFollowed)
{
    server.Redirect(QStringLiteral("/old/update.inf"), QStringLiteral("/new/update.inf"), 301);
    server.Redirect(QStringLiteral("/new/update.inf"), server.Base() + QStringLiteral("/final/update.inf"), 307);
    server.Serve(QStringLiteral("/final/update.inf"), "[Version]");
    const Outcome o = fetch(http, url("/old/update.inf"), QString());
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    EXPECT_EQ(http.Data(), QByteArray("[Version]"));
    EXPECT_EQ(server.Requested(), (QStringList{QStringLiteral("/old/update.inf"), QStringLiteral("/new/update.inf"),
                                               QStringLiteral("/final/update.inf")}));
}

TEST_F(Downloads, SilentServerAndCapsEndTheRequest)
{
    HttpTestServer::Response silent;
    silent.Silent = true;
    server.Serve(QStringLiteral("/silent"), silent);
    HttpDownload::Limits limits;
    limits.IdleTimeoutMs = 500;
    http.setLimits(limits);
    QElapsedTimer clock;
    clock.start();
    Outcome o = fetch(http, url("/silent"), local(), 60000);
    EXPECT_TRUE(o.ended);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.contains(QLatin1String("timed out"))) << o.error.toStdString();
    // Not before its time (a coarse timer may end 5 % early); the upper side
    // only catches a time-out that never fires.
    EXPECT_GE(clock.elapsed(), 475);
    EXPECT_TRUE(TookLessThan("a silent server's 500 ms idle time-out", clock.elapsed(), 530, 8000));

    // The overall deadline holds even while bytes trickle.
    limits.IdleTimeoutMs = 60000;
    limits.DeadlineMs = 400;
    http.setLimits(limits);
    o = fetch(http, url("/silent"), QString(), 10000);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.contains(QLatin1String("timed out"))) << o.error.toStdString();

    limits = HttpDownload::Limits();
    limits.MaxBytes = 100;
    http.setLimits(limits);
    server.Serve(QStringLiteral("/huge"), QByteArray(5000, 'h'));
    o = fetch(http, url("/huge"), local());
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.contains(QLatin1String("larger"))) << o.error.toStdString();
    HttpTestServer::Response unannounced;
    unannounced.Body = QByteArray(5000, 'u');
    unannounced.AnnouncedLength = -2;
    server.Serve(QStringLiteral("/unannounced"), unannounced);
    o = fetch(http, url("/unannounced"), local());
    EXPECT_FALSE(o.ok);
    EXPECT_NE(folder.read(QStringLiteral("target.bin")), unannounced.Body);
}

TEST_F(Downloads, AbortEndsOnceAndAnUnwritableTargetFails)
{
    HttpTestServer::Response silent;
    silent.Silent = true;
    server.Serve(QStringLiteral("/silent"), silent);
    Outcome o;
    record(http, o);
    http.Start(url("/silent"), local());
    ASSERT_TRUE(waitFor([&] { return !server.Requested().isEmpty(); }, 5000));
    http.Abort(QStringLiteral("Download aborted"));
    waitFor([&] { return o.ended; }, 5000);
    spinEventLoop(50);
    EXPECT_EQ(o.endings, 1);
    EXPECT_EQ(o.error, QStringLiteral("Download aborted"));
    http.disconnect();

    server.Serve(QStringLiteral("/ok"), "fine");
    o = fetch(http, url("/ok"), folder.file(QStringLiteral("no/such/folder/x")));
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.contains(QLatin1String("Cannot write"))) << o.error.toStdString();
}

// A host that streams far more than the cap in chunks, with no length, and
// keeps sending while this loop is busy: the download ends at the cap as the
// body arrives, holds at most its read buffer, and never stalls the loop.
TEST(DownloadCaps, AChunkedBodyWithoutLengthIsCutAsItArrives)
{
    constexpr qint64 Flood = qint64(600) * 1024 * 1024;
    // The loop's longest own gap (the wall-clock gap less the time its thread
    // waited for a core: a read that blocks counts, a busy machine does not).
    // Quietly it is 5-8 ms for the information and 36-51 ms for the skins
    // written to their file (the sanitizer build beside a loaded machine,
    // whose wall-clock gaps were 116-218 ms; the optimised build's figure is
    // taken as a sixth of that, not measured); reading the flood whole in one
    // turn took seconds.
    constexpr qint64 QuietGapMs = QuietFigureMs(10, 60);
    constexpr qint64 GapBoundMs = QuietFigureMs(250, 1000);
    HttpServerThread server([&](HttpTestServer &s) {
        HttpTestServer::Response flood;
        flood.GeneratedBytes = Flood;
        flood.Chunked = true;
        s.Serve(QStringLiteral("/update.inf"), flood);
        s.Serve(QStringLiteral("/skins.zip"), flood);
    });
    ASSERT_TRUE(server.Listening());
    TempProgramFolder folder;
    folder.write(QStringLiteral("skins.zip"), "the skins the user has");
    const struct {
        const char *path;
        qint64 cap;
        bool toFile;
    } cases[] = {
        {"/update.inf", 64 * 1024, false},       // kept in memory, as the checks keep it
        {"/skins.zip", 8 * 1024 * 1024, true},   // streamed into a file
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        HttpDownload http;
        HttpDownload::Limits limits;
        limits.MaxBytes = c.cap;
        http.setLimits(limits);
        const qint64 sentBefore = server.GeneratedBytesSent();
        ASSERT_TRUE(ResetPeakRss());
        const qint64 rssBefore = RssKb();
        Outcome o;
        record(http, o);
        http.Start(QUrl(server.Base() + QLatin1String(c.path)), c.toFile ? folder.file(QStringLiteral("skins.zip")) : QString());
        // The program is busy elsewhere (a window being built) while the
        // host sends as fast as it can: nothing may pile up meanwhile.
        QThread::msleep(1500);
        LoopGapProbe probe;
        probe.start();
        waitFor([&] { return o.ended; }, 60000);
        probe.stop();
        spinEventLoop(50); // a second ending would show here
        http.disconnect();
        const qint64 grownKb = PeakRssKb() - rssBefore;
        const qint64 sent = server.GeneratedBytesSent() - sentBefore;
        std::cout << c.path << ": host sent " << sent << " bytes, peak RSS grew " << grownKb << " kB, longest loop gap "
                  << probe.longest() << " ms (own " << probe.longestOwn() << " ms, CPU " << probe.longestCpu() << " ms)\n";
        ASSERT_TRUE(o.ended);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, QStringLiteral("The download is larger than allowed (%1 bytes)").arg(c.cap));
        EXPECT_TRUE(http.Data().isEmpty());
        // What the host got rid of is the cap and what the buffers on the
        // way hold, not the flood.
        EXPECT_LT(sent, c.cap + 32 * 1024 * 1024) << sent;
        EXPECT_LT(grownKb, 64 * 1024) << "peak RSS grew by " << grownKb << " kB";
        EXPECT_TRUE(TookLessThan("the loop's longest own gap", probe.longestOwn(), QuietGapMs, GapBoundMs));
        EXPECT_EQ(folder.read(QStringLiteral("skins.zip")), QByteArray("the skins the user has"));
    }
}
