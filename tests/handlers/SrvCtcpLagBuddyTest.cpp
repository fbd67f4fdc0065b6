// CTCP requests and their limit, the lag probe and auto-away, the buddy
// replies and the away event.
#include <QRegularExpression>

#include "core/CLiteTimer.h"
#include "core/IniHelpers.h"
#include "platform/Clock.h"
#include "servers/QtPrinters.h"
#include "SrvHandlerFixture.h"

using namespace srvtest;

namespace {
// The CTCP delimiter, which stands at both ends of a request or reply. As a character of its own
// it can be put before FINGER or CLIENTINFO, whose first letters a \x01 escape in a literal would
// swallow as hex digits.
const QChar D(1);

// Requests are passed to the handler as if already parsed, and a reply is read back as the raw
// NOTICE the peer gets.
class SrvCtcpTest : public SrvHandlerTest {
protected:
    void SetUp() override
    {
        // The base has to be set up first, since the settings and the connection used next come
        // from it.
        SrvHandlerTest::SetUp();
        program().Settings.CTCPNoticeCurrent = false;
        connectToPeer();
    }
};
} // namespace

// Each of the five requests must show in three places: a NOTICE to the asker, a console line and
// an ONCTCP event. The lists are exact and in call order, so a request that was answered twice
// would fail too.
TEST_F(SrvCtcpTest, EachRequestIsShownAnsweredAndRaised)
{
    // The program's own address is its HomePage setting.
    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("HomePage"),
             QStringLiteral("https://home.velmora.test/"));
    QString ann = QStringLiteral("Ann");
    handler->CTCPVersion(ann);
    handler->CTCPFinger(ann);
    handler->CTCPSource(ann);
    handler->CTCPUserInfo(ann);
    handler->CTCPClientInfo(ann);
    const QString site = QStringLiteral("https://home.velmora.test/");
    EXPECT_EQ(sent(), (QStringList{
                          QStringLiteral("NOTICE Ann :") + D + QStringLiteral("VERSION Velmora Version 5.50 Build 010905") + D,
                          QStringLiteral("NOTICE Ann :") + D + QStringLiteral("FINGER Don't Finger me!") + D,
                          QStringLiteral("NOTICE Ann :") + D + QStringLiteral("SOURCE ") + site + D,
                          QStringLiteral("NOTICE Ann :") + D + QStringLiteral("USERINFO Velmora IRC Client - Download at ") + site + D,
                          QStringLiteral("NOTICE Ann :") + D + QStringLiteral("CLIENTINFO Velmora IRC Client - Download at ") + site + D,
                      }));
    EXPECT_EQ(console.take(), (QStringList{QStringLiteral("2:3:[Ann] VERSION"), QStringLiteral("2:3:[Ann] FINGER"),
                                           QStringLiteral("2:3:[Ann] SOURCE"), QStringLiteral("2:3:[Ann] USERINFO"),
                                           QStringLiteral("2:3:[Ann] CLIENTINFO")}));
    EXPECT_EQ(console.level, 4);
    EXPECT_EQ(scripts->take(), (QStringList{QStringLiteral("ONCTCP|Ann|VERSION|2"), QStringLiteral("ONCTCP|Ann|FINGER|2"),
                                            QStringLiteral("ONCTCP|Ann|SOURCE|2"), QStringLiteral("ONCTCP|Ann|USERINFO|2"),
                                            QStringLiteral("ONCTCP|Ann|CLIENTINFO|2")}));
}

// A ping returns its argument unchanged, spaces included, because the asker reads its own stamp
// out of it.
TEST_F(SrvCtcpTest, PingEchoesItsArgumentAndTimeTellsTheLocalTime)
{
    QString ann = QStringLiteral("Ann");
    QString arg = QStringLiteral("123 abc");
    handler->CTCPPing(ann, arg);
    handler->CTCPTime(ann);
    const QStringList replies = sent();
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(replies[0], QStringLiteral("NOTICE Ann :") + D + QStringLiteral("PING 123 abc") + D);
    // Only the shape of the time is compared, two-digit groups and a four-digit year, as the value
    // differs on each run.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^NOTICE Ann :\\x01TIME \\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\x01$"))
                    .match(replies[1])
                    .hasMatch())
        << replies[1].toStdString();

    // A request of another word: shown and raised, never answered.
    QString data = QStringLiteral("FOO bar");
    // An unknown word comes through CTCPAction with its whole text, and both console and event
    // show that text uncut.
    handler->CTCPAction(ann, data);
    EXPECT_TRUE(sent().isEmpty());
    // The ping and the time request left lines of their own in the same list, so the last one is
    // looked at.
    EXPECT_EQ(console.take().last(), QStringLiteral("2:3:[Ann] FOO bar"));
    EXPECT_EQ(scripts->take().last(), QStringLiteral("ONCTCP|Ann|FOO bar|2"));
}

// Four calls, one answer: the three from Ann fall to CTCPIgnore, while the ping from the own nick
// passes. "ME" against "me" shows that the own nick is compared without regard to case.
TEST_F(SrvCtcpTest, TheOwnLagProbeIsAnsweredSilentlyEvenWhenIgnoring)
{
    program().Settings.CTCPIgnore = true;
    QString ann = QStringLiteral("Ann"), self = QStringLiteral("ME"), stamp = QStringLiteral("4711");
    handler->CTCPVersion(ann);
    handler->CTCPPing(ann, stamp);
    handler->CTCPAction(ann, stamp);
    handler->CTCPPing(self, stamp);
    // The reply goes to the nick as it was written in the request, not as the client spells it.
    EXPECT_EQ(sent(), QStringList{QStringLiteral("NOTICE ME :") + D + QStringLiteral("PING 4711") + D});
    EXPECT_TRUE(console.take().isEmpty());
    EXPECT_TRUE(scripts->events.isEmpty());
}

// The limit covers reply, console line and event alike. Of 12 requests the first Burst are treated
// in full, and the remaining 12 - Burst together give a single "too fast" line.
TEST_F(SrvCtcpTest, RequestsBeyondTheLimitAreDroppedWithOneLine)
{
    QString ann = QStringLiteral("Ann");
    // The count must stay above CtcpReplyLimit::Burst, or nothing would be dropped.
    for (int i = 0; i < 12; ++i)
        handler->CTCPVersion(ann);
    EXPECT_EQ(sent().size(), CtcpReplyLimit::Burst);
    const QStringList shown = console.take();
    EXPECT_EQ(shown.filter(QStringLiteral("[Ann] VERSION")).size(), CtcpReplyLimit::Burst);
    EXPECT_EQ(shown.filter(QStringLiteral("too fast")).size(), 1);
    EXPECT_EQ(scripts->take().size(), CtcpReplyLimit::Burst);
    // The own probe is never limited.
    QString self = QStringLiteral("me"), stamp = QStringLiteral("1");
    // The limit has just been used up by Ann, and the own ping still gets its answer; otherwise a
    // flood of requests would also stop the lag measurement.
    handler->CTCPPing(self, stamp);
    EXPECT_EQ(sent().size(), 1);
}

// The argument is shortened, not the finished line: the reply fills the allowed length exactly and
// still ends with the delimiter, without which it would not be a complete CTCP message.
TEST_F(SrvCtcpTest, ALongPingIsEchoedAsFarAsTheLineAllows)
{
    QString ann = QStringLiteral("Ann"), huge(3000, QLatin1Char('9'));
    handler->CTCPPing(ann, huge);
    const QStringList replies = sent();
    ASSERT_EQ(replies.size(), 1);
    // The size is taken in UTF-8 because the limit counts bytes, not characters.
    EXPECT_EQ(replies[0].toUtf8().size(), ServerLineBytes);
    EXPECT_TRUE(replies[0].endsWith(D));
}

// The timer's handler is called directly, so no interval has to pass. The probe is a CTCP ping to
// the own nick with the tick count as argument, and the lag follows from the same number when it
// returns.
TEST_F(SrvCtcpTest, LagProbeAndMeasuredLag)
{
    // Taken before the probe, so the stamp in it can be equal or later but not earlier.
    const qint64 before = TickCount();
    handler->ServerLagTimer_timer();
    const QStringList probe = sent();
    ASSERT_EQ(probe.size(), 1);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^PRIVMSG me :\\x01PING (-?\\d+)\\x01$")).match(probe[0]);
    ASSERT_TRUE(m.hasMatch()) << probe[0].toStdString();
    EXPECT_GE(m.captured(1).toLongLong(), before);

    QString lag = QStringLiteral("0.5secs");
    handler->ServerLag(lag);
    EXPECT_EQ(server().ServerSetting(18), QStringLiteral(" { Lag 0.5secs }"));
    bool on = true;
    handler->ServerLagEnable(on);
    EXPECT_TRUE(handler->ServerLagTimer()->Enabled());
    // The old text was "{ Lag 0.5secs }"; switching the probe on clears it, so a value from an
    // earlier measurement is not shown as current.
    EXPECT_EQ(server().ServerSetting(18), QString()) << "no lag shown until the next answer";
    on = false;
    handler->ServerLagEnable(on);
    EXPECT_FALSE(handler->ServerLagTimer()->Enabled());

    // The whole round: the probe comes back from the server as the own
    // nick's CTCP reply and shows as the lag text.
    server().ParseData(QStringLiteral(":me!u@h NOTICE me :") + D + QStringLiteral("PING ") + m.captured(1) + D);
    // The measured time depends on the run, so only the start of the text is compared.
    EXPECT_TRUE(server().ServerSetting(18).startsWith(QStringLiteral(" { Lag ")));
}

// The timer's handler is called twice, first while present, then while already away. It stops the
// timer both times but sends /away only the first time.
TEST_F(SrvCtcpTest, AutoAwayMarksAwayOnceAndBackdatesTheAwayTime)
{
    handler->AutoAwayTimer()->setEnabled(true);
    const qint64 before = TickCount();
    handler->AutoAwayTimer_Timer();
    EXPECT_EQ(commands->take(), QStringList{QStringLiteral("2:/away Auto-Away after 30 minutes")});
    EXPECT_FALSE(handler->AutoAwayTimer()->Enabled());
    const qint64 since = server().ServerSetting(13).toLongLong();
    // The away time is set back by the idle period of 30 minutes, 30 * 60000 = 1800000 ms. It must
    // lie between the ticks taken before and after the call, each less that amount.
    EXPECT_LE(since, TickCount() - 30 * 60000);
    EXPECT_GE(since, before - 30 * 60000);

    // Setting 15 is the away mark. It is set by hand here, as a real /away would have done it.
    server().setServerSetting(15, QStringLiteral("True"));
    // The first call switched the timer off, so it is started again to show that the second call
    // stops it as well.
    handler->AutoAwayTimer()->setEnabled(true);
    handler->AutoAwayTimer_Timer();
    EXPECT_TRUE(commands->take().isEmpty());
    EXPECT_FALSE(handler->AutoAwayTimer()->Enabled());
}

namespace {
// The buddy tests hand ServerBuddyList the nick list of a 303 reply. What counts is the change
// between the entry's marks and the reply, so the order of the replies within a test matters.
class SrvBuddyTest : public SrvHandlerTest {
protected:
    void reply(const char *nicks)
    {
        QString n = QString::fromLatin1(nicks);
        handler->ServerBuddyList(n);
    }
};
} // namespace

// One list goes through four replies: seen, still there, gone, back again. Only a change is
// announced, and bob, who is in no reply, is neither reported online nor offline.
TEST_F(SrvBuddyTest, BuddiesAreAnnouncedWhenTheyComeAndGo)
{
    entry->setBuddyListNick(0, QStringLiteral("Alice"));
    entry->setBuddyListEnabled(0, true);
    entry->setBuddyListNick(1, QStringLiteral("bob"));
    entry->setBuddyListEnabled(1, true);
    entry->setBuddyListNick(2, QStringLiteral("dave"));
    entry->setBuddyListEnabled(2, false);
    entry->setBuddyListNick(3, QStringLiteral("ALICE"));
    entry->setBuddyListEnabled(3, true);
    program().Settings.PlayBuddyWavFile = true;
    program().Settings.BuddyWavFile = QStringLiteral("buddy.wav");

    // Nicks match without regard to case, so "alice" fits entries 0 and 3. The console shows the
    // nick as the reply spells it, the script event as the entry does.
    reply("alice dave");
    EXPECT_EQ(console.take(), (QStringList{QStringLiteral("2:36:* Buddy now Online - alice"),
                                           QStringLiteral("2:36:* Buddy now Online - alice")}))
        << "an entry listed twice is announced twice; a disabled buddy never";
    EXPECT_EQ(console.level, 5);
    EXPECT_EQ(scripts->take(), (QStringList{QStringLiteral("BUDDYLIST|Alice|ONLINE|2"),
                                            QStringLiteral("BUDDYLIST|ALICE|ONLINE|2")}));
    // One sound for each announcement, so the doubled entry plays it twice.
    EXPECT_EQ(sounds, QStringList(2, QStringLiteral("buddy.wav")));
    EXPECT_TRUE(entry->BuddyListIsOnline(0));
    EXPECT_FALSE(entry->BuddyListIsOnline(2));

    reply("alice");
    EXPECT_TRUE(console.take().isEmpty());

    sounds.clear();
    // An empty reply means that nobody asked for is online. With no nick in it to show, the
    // console uses the entry's spelling, hence Alice and ALICE.
    reply("");
    EXPECT_EQ(console.take(), (QStringList{QStringLiteral("2:36:* Buddy went Offline - Alice"),
                                           QStringLiteral("2:36:* Buddy went Offline - ALICE")}));
    EXPECT_EQ(scripts->take(), (QStringList{QStringLiteral("BUDDYLIST|Alice|OFFLINE|2"),
                                            QStringLiteral("BUDDYLIST|ALICE|OFFLINE|2")}));
    // The sound belongs to coming online; going offline is silent although a file is still set.
    EXPECT_TRUE(sounds.isEmpty());
    EXPECT_FALSE(entry->BuddyListMarkedOn(0));

    // Unmarked again: the next appearance is announced; an empty sound file
    // plays nothing.
    program().Settings.BuddyWavFile.clear();
    // With the buddy list on show, a change also has to ask the main window to refresh it.
    mainWindow->buddyShown = true;
    reply("Alice");
    EXPECT_EQ(console.take().size(), 2);
    EXPECT_TRUE(sounds.isEmpty());
    EXPECT_TRUE(mainWindow->calls.contains(QStringLiteral("refresh buddies")));
}

// With no entry at index 30 there are no buddies to compare, and the call has to end in a log line
// rather than a failure.
TEST_F(SrvBuddyTest, AReplyWithoutAnEntryIsLoggedAndTheAwayChangeIsRaised)
{
    server().setListIndex(30);
    reply("alice");
    EXPECT_TRUE(folder.read(QStringLiteral("logs/errors.txt")).contains("ServerBuddyList:0"));

    bool away = true;
    QString reason = QStringLiteral("lunch");
    // Larger than 32 bits can hold (4294967295 at most), so a narrower type on the way to the
    // script would change the number in the event.
    qint64 since = 5'000'000'000LL;
    handler->ServerAway(away, reason, since);
    away = false;
    reason.clear();
    since = 0;
    // Coming back passes an empty reason and 0, and the event keeps both fields, so scripts find
    // each value at the same place.
    handler->ServerAway(away, reason, since);
    EXPECT_EQ(scripts->take(), (QStringList{QStringLiteral("ONAWAY|true|lunch|5000000000|2"),
                                            QStringLiteral("ONAWAY|false||0|2")}));
}

// A long buddy list goes out as several ISON lines, and a 303 answers one of
// them: a buddy of another line is neither taken online nor offline by it.
TEST_F(SrvBuddyTest, ASplitPollJudgesEachBuddyByTheReplyToItsOwnLine)
{
    const char *nicks[] = {"ann", "bea", "cid", "dot", "eve"};
    for (int i = 0; i < 5; ++i) {
        entry->setBuddyListNick(i, QLatin1String(nicks[i]));
        entry->setBuddyListEnabled(i, true);
    }
    entry->setBuddyListEnabled(4, false); // asked on no line
    // Each inner list holds the nicks asked for by one ISON line, in the order the lines were
    // sent.
    const QList<QStringList> poll{{QStringLiteral("ann"), QStringLiteral("bea")},
                                  {QStringLiteral("cid"), QStringLiteral("dot")}};
    // Replies do not say which line they answer, so the handler has to be told of the lines first
    // and then match the replies to them in order.
    handler->BuddyPollSent(poll);
    // This answers the line with ann and bea: ann comes online, and cid and dot are left alone as
    // their reply is still to come.
    reply("ann");
    reply("cid");
    EXPECT_EQ(console.take(), (QStringList{QStringLiteral("2:36:* Buddy now Online - ann"),
                                           QStringLiteral("2:36:* Buddy now Online - cid")}))
        << "the second line's reply takes nobody of the first offline";
    EXPECT_TRUE(entry->BuddyListIsOnline(0));
    EXPECT_TRUE(entry->BuddyListIsOnline(2));

    // The next tick: ann has gone, cid stays; each is judged by its own line.
    handler->BuddyPollSent(poll);
    // The empty reply again belongs to the first line, so it takes ann offline but not cid, whose
    // line is answered next.
    reply("");
    reply("CID");
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:36:* Buddy went Offline - ann")});
    // Events were not taken after the first tick, so the list covers both. A cid that stays online
    // adds nothing to it.
    EXPECT_EQ(scripts->take(), (QStringList{QStringLiteral("BUDDYLIST|ann|ONLINE|2"), QStringLiteral("BUDDYLIST|cid|ONLINE|2"),
                                            QStringLiteral("BUDDYLIST|ann|OFFLINE|2")}));
    EXPECT_TRUE(entry->BuddyListMarkedOn(2));

    // A closed connection waits for no reply any more: the next 303 (a typed
    // ISON) speaks for the whole list.
    handler->BuddyPollSent(poll);
    // Closing drops the two lines still waiting. If they were kept, the next empty reply would be
    // judged against ann and bea alone and cid would stay online.
    handler->SocketClosed();
    // Removes the console line of the close itself.
    console.lines.clear();
    reply("");
    // Only cid is reported: ann was already marked offline by the second tick, and the others were
    // not online.
    EXPECT_EQ(console.take(), QStringList{QStringLiteral("2:36:* Buddy went Offline - cid")});
}
