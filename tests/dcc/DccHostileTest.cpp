// Hostile peers against the real offer handler, the real DCC Server and the
// real DCC windows: questions stay open while lines keep coming, peers leave
// while they are asked, offers flood in, offers name private networks, and a
// chat peer sends huge lines. The user's answers are held by the test and
// given when it chooses, as a user would.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWindow>
#include <cstring>
#include <sys/socket.h>

#include "core/ChatView.h"
#include "core/IniHelpers.h"
#include "core/Services.h"
#include "dcc/DccPorts.h"
#include "dcc/RawDccClient.h"
#include "dcc/clsDccServer.h"
#include "dcc/frmDCCAccept.h"
#include "dcc/frmDccChat.h"
#include "dcc/frmDccFile.h"
#include "handlers/DccFileLink.h"
#include "handlers/DccOfferBudget.h"
#include "handlers/SrvHandlerFixture.h"
#include "support/HeldPorts.h"
#include "support/LoopProbe.h"
#include "support/TimeBound.h"

namespace {

const QChar Mark(1);

// The own time of a PING's answer (the wall-clock time less what the loop's
// thread waited for a core): 3-13 ms while questions wait, and 60-250 ms
// beside a chat peer's flood, a turn of its lines (the sanitizer build beside
// a loaded machine; the optimised build's flood figure is taken as a seventh
// of that, not measured). A question that held the loop would hold the
// answer until it was answered.
constexpr qint64 QuietPingMs = 5;
constexpr qint64 QuietFloodPingMs = QuietFigureMs(30, 210);
constexpr qint64 PingBoundMs = QuietFigureMs(1000, 3000);
// Only how long a wait for an answer lasts: how soon it came is judged
// against the bound above.
constexpr int PingWaitMs = 60000;

// Every question is held open until the test answers it; a question the
// program closes (its peer left) is seen as destroyed.
class HoldingPrompter : public Prompter {
public:
    struct Held {
        QString text;
        std::function<void(int)> answer;
        QPointer<QObject> window;
    };
    int MessageBox(const QString &text, int, const QString &title) override
    {
        ADD_FAILURE() << "a blocking question was asked: " << title.toStdString() << " " << text.toStdString();
        return Prompter::No;
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
    QObject *Ask(const QString &text, int, const QString &title, std::function<void(int)> answer, QObject *) override
    {
        auto *window = new QObject(&owner);
        held.push_back({title + QLatin1Char('|') + text, std::move(answer), window});
        return window;
    }
    // Answers the n-th question asked (as a user would, late).
    void answer(int n, int button)
    {
        auto f = std::exchange(held[size_t(n)].answer, nullptr);
        ASSERT_TRUE(f) << "question " << n << " answered twice";
        f(button);
    }
    std::vector<Held> held;
    QObject owner; // the questions the program did not close
};

struct HeldAccept {
    DccAcceptRequest request;
    std::function<void(const DccAcceptAnswer &)> done;
    QPointer<QObject> window;
};

class DccHostileTest : public srvtest::SrvHandlerTest {
protected:
    std::shared_ptr<HoldingPrompter> prompts = std::make_shared<HoldingPrompter>();
    std::vector<HeldAccept> accepts;
    QObject acceptOwner;
    std::shared_ptr<clsDccServer> dccServer;

    void SetUp() override
    {
        SrvHandlerTest::SetUp();
        program().ProgramFolder = folder.path();
        program().Prompts = prompts;
        program().CurrentServerKey = 2;
        InstallDccChatWindows();
        InstallDccFileWindows();
        chatServices().DccFiles->Accept = [](const QString &, const QString &, qint64, int) {
            ADD_FAILURE() << "the accept dialog was asked for a blocking answer";
            return DccAcceptAnswer{};
        };
        chatServices().DccFiles->AcceptLater = [this](const DccAcceptRequest &r,
                                                      std::function<void(const DccAcceptAnswer &)> done,
                                                      QObject *) -> QObject * {
            auto *window = new QObject(&acceptOwner);
            accepts.push_back({r, std::move(done), window});
            return window;
        };
        connectToPeer();
    }
    void TearDown() override
    {
        chatServices().DccServer.reset();
        SrvHandlerTest::TearDown();
    }

    void setDcc(const QString &key, const QString &value)
    {
        WriteINI(program().MainIniPath, QStringLiteral("DCC Options"), key, value);
    }
    void fromNick(const QString &nick, const QString &ctcp)
    {
        peer.socket(0)->write((QLatin1Char(':') + nick + QStringLiteral("!u@host.example PRIVMSG me :") + Mark + ctcp +
                               Mark + QStringLiteral("\r\n"))
                                  .toUtf8());
    }
    quint16 listenDccServer()
    {
        dccServer = std::make_shared<clsDccServer>();
        EXPECT_TRUE(dccServer->Listen(0));
        chatServices().DccServer = dccServer;
        return quint16(dccServer->ListeningPort());
    }
    template <class T> QList<T *> windowsOf() const
    {
        QList<T *> out;
        for (ChildWindow *w : program().OpenWindows->Windows())
            if (auto *c = qobject_cast<T *>(w->Object()))
                out << c;
        return out;
    }
    int consoleHas(const QString &part) const { return int(console.lines.filter(part).size()); }
    // The own time until a PING through the IRC connection is answered; -1
    // when no answer came.
    qint64 pingAnswerMs(const QByteArray &token)
    {
        OwnClock clock;
        clock.start();
        peer.socket(0)->write("PING :" + token + "\r\n");
        peer.socket(0)->flush();
        if (!waitFor([&] { return peer.buffer(0).contains("PONG") && peer.buffer(0).contains(token); }, PingWaitMs))
            return -1;
        return clock.elapsed();
    }
    bool pingAnswered(const QByteArray &token) { return pingAnswerMs(token) >= 0; }
};

} // namespace

TEST_F(DccHostileTest, OpenQuestionsLeaveTheConnectionWorkingAndLateAnswersCheckItAgain)
{
    fromNick(QStringLiteral("bob"), QStringLiteral("DCC CHAT chat 2130706433 5000"));
    fromNick(QStringLiteral("bob"), QStringLiteral("DCC SEND f.txt 2130706433 5001 10"));
    ASSERT_TRUE(waitFor([&] { return prompts->held.size() == 1 && accepts.size() == 1; }, 3000));
    EXPECT_EQ(prompts->held[0].text,
              QStringLiteral("DCC Chat Request|bob wants a DCC Chat, will you accept?\n\nAddress 127.0.0.1, port 5000"));
    // The file question names where the file would come from.
    EXPECT_EQ(accepts[0].request.address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(accepts[0].request.port, 5001);
    EXPECT_EQ(accepts[0].request.file, QStringLiteral("f.txt"));
    // While both wait, later lines are handled: a CTCP PING and a PING.
    OwnClock ctcp;
    ctcp.start();
    fromNick(QStringLiteral("carl"), QStringLiteral("PING 4242"));
    ASSERT_TRUE(waitFor([&] { return peer.buffer(0).contains("NOTICE carl :\x01PING 4242\x01"); }, PingWaitMs))
        << peer.buffer(0).toStdString();
    EXPECT_TRUE(TookLessThan("a CTCP PING's answer while both questions wait", ctcp.elapsed(), QuietPingMs, PingBoundMs));
    const qint64 pingMs = pingAnswerMs("still-here");
    ASSERT_GE(pingMs, 0) << "no PONG";
    EXPECT_TRUE(TookLessThan("a PING's answer while both questions wait", pingMs, QuietPingMs, PingBoundMs));

    // The connection goes; the answers come later and start nothing.
    program().Connections->Remove(2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    prompts->answer(0, Prompter::Yes);
    accepts[0].done(DccAcceptAnswer{folder.path() + QStringLiteral("download/f.txt"), false});
    EXPECT_TRUE(windowsOf<frmDccChat>().isEmpty());
    EXPECT_TRUE(windowsOf<frmDccFile>().isEmpty());
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Chat from bob not started: its connection closed before the answer")), 1)
        << console.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(consoleHas(QStringLiteral("* DCC Send from bob (f.txt) not started: its connection closed before the answer")),
              1);
    // The places the questions held are given back.
    EXPECT_EQ(dccOfferBudget().Held(), 0);
}

TEST_F(DccHostileTest, AutoAcceptAsksBeforeConnectingToPrivateAndReservedAddresses)
{
    setDcc(QStringLiteral("AutoAcceptDCCChat"), QStringLiteral("1"));
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("1"));
    setDcc(QStringLiteral("DCCMaxOffersPerNick"), QStringLiteral("100"));
    setDcc(QStringLiteral("DCCMaxOffers"), QStringLiteral("100"));
    const char *addresses[] = {"10.0.0.1",      "192.168.1.10", "172.16.0.5", "169.254.169.254",
                               "100.64.0.1",    "127.0.0.1",    "0.0.0.7",    "240.1.2.3",
                               "255.255.255.255"};
    int n = 0;
    for (const char *a : addresses) {
        const QString number = QString::number(QHostAddress(QString::fromLatin1(a)).toIPv4Address());
        fromNick(QStringLiteral("bob"), QStringLiteral("DCC CHAT chat ") + number + QStringLiteral(" 5000"));
        fromNick(QStringLiteral("bob"), QStringLiteral("DCC SEND f") + QString::number(n++) + QStringLiteral(".txt ") +
                                            number + QStringLiteral(" 5001 10"));
    }
    const int count = int(std::size(addresses));
    ASSERT_TRUE(waitFor([&] { return int(prompts->held.size()) == count && int(accepts.size()) == count; }, 5000))
        << prompts->held.size() << " " << accepts.size();
    for (const char *a : addresses) {
        EXPECT_EQ(consoleHas(QStringLiteral("* DCC Chat from bob names ") + QString::fromLatin1(a) +
                             QStringLiteral(":5000: asking first")),
                  1)
            << a;
        EXPECT_EQ(consoleHas(QStringLiteral("* DCC Send from bob names ") + QString::fromLatin1(a) +
                             QStringLiteral(":5001: asking first")),
                  1)
            << a;
    }
    // Nothing that asked has a window, so nothing has connected anywhere.
    EXPECT_TRUE(windowsOf<frmDccChat>().isEmpty());
    EXPECT_TRUE(windowsOf<frmDccFile>().isEmpty());
    for (int i = 0; i < count; ++i) {
        prompts->answer(i, Prompter::No);
        accepts[size_t(i)].done(DccAcceptAnswer{});
    }
    EXPECT_TRUE(windowsOf<frmDccChat>().isEmpty());
    EXPECT_TRUE(windowsOf<frmDccFile>().isEmpty());
}

TEST_F(DccHostileTest, AFloodOfOffersIsBoundedPerNickAndInAllAndToldInOneLine)
{
    // Five thousand offers from one nick: three questions, the rest refused.
    QByteArray flood;
    for (int i = 0; i < 5000; ++i)
        flood += ":bob!u@host.example PRIVMSG me :\x01" "DCC CHAT chat 2130706433 " + QByteArray::number(5000 + i % 1000) +
                 "\x01\r\n";
    QElapsedTimer handling;
    handling.start();
    peer.socket(0)->write(flood);
    // A PING is answered as it is read, ahead of the offers before it: it
    // shows the connection turns, not that the offers were handled. They
    // were once every refusal is told.
    EXPECT_TRUE(pingAnswered("after-flood"));
    static const QRegularExpression told(
        QStringLiteral("^2:12:\\* Refused (\\d+) DCC offers \\((\\d+) from bob\\): too many offers waiting or "
                       "transfers running$"));
    const auto refusedLines = [&] { return console.lines.filter(QStringLiteral("* Refused ")); };
    const auto refusedFromBob = [&] {
        int total = 0;
        for (const QString &line : refusedLines())
            if (const QRegularExpressionMatch m = told.match(line); m.hasMatch() && m.captured(1) == m.captured(2))
                total += m.captured(1).toInt();
        return total;
    };
    ASSERT_TRUE(waitFor([&] { return refusedFromBob() >= 4997; }, 120000))
        << console.lines.filter(QStringLiteral("* Refused ")).join(QLatin1Char('\n')).toStdString();
    const qint64 handledMs = handling.elapsed();
    EXPECT_EQ(refusedFromBob(), 4997);
    EXPECT_EQ(prompts->held.size(), 3u);
    // One line for the burst; a burst that lasts longer than the fold's 10 s
    // (a busy machine and the sanitizer build) is told every 10 s.
    const QStringList lines = refusedLines();
    EXPECT_LE(lines.size(), 1 + handledMs / 10000) << "handled in " << handledMs << " ms:\n"
                                                    << lines.join(QLatin1Char('\n')).toStdString();
    for (const QString &line : lines)
        EXPECT_TRUE(told.match(line).hasMatch()) << line.toStdString();

    // Other nicks still get their questions, up to the bound for all; the
    // rest are refused, told in a line of their own once the burst is over.
    for (int i = 0; i < 30; ++i)
        fromNick(QStringLiteral("n%1").arg(i), QStringLiteral("DCC CHAT chat 2130706433 6000"));
    EXPECT_TRUE(pingAnswered("after-nicks"));
    ASSERT_TRUE(waitFor([&] { return refusedLines().size() > lines.size(); }, 60000))
        << console.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(refusedLines().constLast().startsWith(QStringLiteral("2:12:* Refused 13 DCC offers (1 from n17, ")))
        << refusedLines().constLast().toStdString();
    EXPECT_EQ(prompts->held.size(), 20u);
    // An answer gives the place back.
    prompts->answer(0, Prompter::No);
    fromNick(QStringLiteral("bob"), QStringLiteral("DCC CHAT chat 2130706433 5000"));
    EXPECT_TRUE(pingAnswered("after-answer"));
    EXPECT_TRUE(waitFor([&] { return prompts->held.size() == 21u; }, 60000)) << prompts->held.size();
    spinEventLoop(200); // and no more
    EXPECT_EQ(prompts->held.size(), 21u);
}

TEST_F(DccHostileTest, AutoAcceptedTransfersHoldTheirPlaceWhileTheirWindowLives)
{
    // Through the DCC Server nothing goes out: the peers come to us.
    setDcc(QStringLiteral("AutoAcceptDCCSend"), QStringLiteral("1"));
    setDcc(QStringLiteral("DCCMaxOffersPerNick"), QStringLiteral("2"));
    const quint16 port = listenDccServer();
    std::vector<std::unique_ptr<RawDccClient>> peers;
    for (int i = 0; i < 4; ++i) {
        peers.push_back(std::make_unique<RawDccClient>());
        ASSERT_TRUE(peers.back()->open(port));
        peers.back()->send("120 eve 10 f" + QByteArray::number(i) + ".txt\r\n");
        if (i < 2)
            ASSERT_TRUE(waitFor([&] { return peers.back()->got.startsWith("121 me 0"); }, 3000)) << i;
        else
            ASSERT_TRUE(waitFor([&] { return peers.back()->socket.state() == QAbstractSocket::UnconnectedState; }, 3000))
                << i;
    }
    EXPECT_EQ(windowsOf<frmDccFile>().size(), 2);
    ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("* Refused 2 DCC offers (2 from 127.0.0.1)")) == 1; }, 5000))
        << console.lines.join(QLatin1Char('\n')).toStdString();
    // A closed window frees its place.
    delete windowsOf<frmDccFile>().value(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RawDccClient late;
    ASSERT_TRUE(late.open(port));
    late.send("120 eve 10 late.txt\r\n");
    EXPECT_TRUE(waitFor([&] { return late.got.startsWith("121 me 0"); }, 3000)) << late.got.toStdString();
}

TEST_F(DccHostileTest, DccServerPeersThatLeaveWhileAskedAreForgottenSafely)
{
    const quint16 port = listenDccServer();
    const struct {
        const char *request;
        bool reset;    // a reset instead of an orderly close
        bool yes;      // Yes / Accept, else Escape / Cancel
    } cases[] = {
        {"100 x\r\n", false, true},         {"100 x\r\n", true, false},
        {"120 x 10 f.txt\r\n", false, true}, {"120 x 10 f.txt\r\n", true, false},
    };
    for (const auto &c : cases) {
        const size_t chatsBefore = prompts->held.size();
        const size_t filesBefore = accepts.size();
        const bool chat = QByteArray(c.request).startsWith("100");
        RawDccClient x;
        ASSERT_TRUE(x.open(port));
        x.send(c.request);
        ASSERT_TRUE(waitFor([&] { return prompts->held.size() + accepts.size() == chatsBefore + filesBefore + 1; }, 3000));
        QPointer<QObject> question = chat ? prompts->held.back().window : accepts.back().window;
        // Leaves while the question is open (the data and the close may
        // even come in one read).
        x.send("late data\n");
        if (c.reset)
            x.reset();
        else
            x.socket.disconnectFromHost();
        ASSERT_TRUE(waitFor([&] { return dccServer->PeerCount() == 0; }, 3000)) << c.request;
        // The question is closed for it and the console says why.
        ASSERT_TRUE(waitFor([&] { return question.isNull(); }, 3000)) << c.request;
        EXPECT_EQ(consoleHas(QStringLiteral("* DCC Server - x closed the connection before the answer")),
                  int(&c - cases) + 1);
        // A late answer (the window had been held) starts nothing.
        if (chat)
            prompts->answer(int(prompts->held.size()) - 1, c.yes ? Prompter::Yes : Prompter::No);
        else
            accepts.back().done(c.yes ? DccAcceptAnswer{folder.path() + QStringLiteral("download/f.txt"), false}
                                      : DccAcceptAnswer{});
        spinEventLoop(50);
        EXPECT_TRUE(windowsOf<frmDccChat>().isEmpty()) << c.request;
        EXPECT_TRUE(windowsOf<frmDccFile>().isEmpty()) << c.request;
    }
    // Three waiting at once, all leaving: nothing is left and nothing breaks.
    std::vector<std::unique_ptr<RawDccClient>> many;
    for (int i = 0; i < clsDccServer::MaxPendingPerAddress; ++i) {
        many.push_back(std::make_unique<RawDccClient>());
        ASSERT_TRUE(many.back()->open(port));
        many.back()->send(i % 2 ? "100 y\r\n" : "120 y 5 g.txt\r\n");
    }
    ASSERT_TRUE(waitFor([&] { return dccServer->PendingCount() == clsDccServer::MaxPendingPerAddress; }, 3000));
    spinEventLoop(100);
    for (auto &c : many)
        c->reset();
    ASSERT_TRUE(waitFor([&] { return dccServer->PeerCount() == 0; }, 3000));
    for (size_t i = 0; i < prompts->held.size(); ++i)
        if (prompts->held[i].answer)
            prompts->answer(int(i), Prompter::Yes);
    for (HeldAccept &a : accepts)
        if (a.done)
            std::exchange(a.done, nullptr)(DccAcceptAnswer{folder.path() + QStringLiteral("download/g.txt"), false});
    spinEventLoop(50);
    EXPECT_TRUE(windowsOf<frmDccChat>().isEmpty());
    EXPECT_TRUE(windowsOf<frmDccFile>().isEmpty());
    EXPECT_EQ(dccOfferBudget().Held(), 0);
}

// An empty file over the DCC Server is ignored as an empty IRC offer is:
// nothing is asked, nothing is created, the peer is let go.
TEST_F(DccHostileTest, AZeroByteDccServerFileIsIgnoredWithoutAQuestion)
{
    const quint16 port = listenDccServer();
    for (const char *autoAccept : {"0", "1"}) {
        SCOPED_TRACE(std::string("AutoAcceptDCCSend=") + autoAccept);
        setDcc(QStringLiteral("AutoAcceptDCCSend"), QLatin1String(autoAccept));
        const int before = consoleHas(QStringLiteral("* DCC Server - Ignoring 0 Byte File (empty.txt) from x"));
        RawDccClient x;
        ASSERT_TRUE(x.open(port));
        x.send("120 x 0 empty.txt\r\n");
        ASSERT_TRUE(waitFor([&] { return x.socket.state() == QAbstractSocket::UnconnectedState; }, 3000))
            << "the peer is let go";
        EXPECT_EQ(dccServer->PeerCount(), 0);
        EXPECT_EQ(consoleHas(QStringLiteral("* DCC Server - Ignoring 0 Byte File (empty.txt) from x")), before + 1)
            << console.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(accepts.empty());
        EXPECT_TRUE(prompts->held.empty());
        EXPECT_TRUE(windowsOf<frmDccFile>().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("download/empty.txt"))));
        EXPECT_EQ(dccOfferBudget().Held(), 0);
    }
}

TEST_F(DccHostileTest, AnAnsweredDccServerChatIsNamedAfterItsPeerAndGetsWhatCameMeanwhile)
{
    const quint16 port = listenDccServer();
    RawDccClient bob;
    ASSERT_TRUE(bob.open(port));
    bob.send("100 bob\r\n");
    ASSERT_TRUE(waitFor([&] { return prompts->held.size() == 1; }, 3000));
    bob.send("said while asked\n");
    spinEventLoop(100);
    prompts->answer(0, Prompter::Yes);
    ASSERT_TRUE(waitFor([&] { return bob.got == "101 me\r\n"; }, 3000)) << bob.got.toStdString();
    ASSERT_EQ(windowsOf<frmDccChat>().size(), 1);
    frmDccChat *chat = windowsOf<frmDccChat>()[0];
    EXPECT_EQ(chat->windowTitle(), QStringLiteral("DCC Server Chat bob@127.0.0.1"));
    EXPECT_TRUE(waitFor([&] { return chat->ChatView()->toPlainText().contains(QStringLiteral("<bob> said while asked")); },
                        3000));
}

TEST_F(DccHostileTest, HugeAndEndlessChatLinesAreCutAndTheConnectionKeepsTurning)
{
    const quint16 port = listenDccServer();
    RawDccClient bob;
    ASSERT_TRUE(bob.open(port));
    bob.send("100 bob\r\n");
    ASSERT_TRUE(waitFor([&] { return prompts->held.size() == 1; }, 3000));
    prompts->answer(0, Prompter::Yes);
    ASSERT_TRUE(waitFor([&] { return windowsOf<frmDccChat>().size() == 1; }, 3000));
    frmDccChat *chat = windowsOf<frmDccChat>()[0];
    const auto shown = [&] { return chat->ChatView()->toPlainText(); };

    // The IRC connection is answered all the while, each PING after a turn
    // of the chat's lines at most.
    const auto whilePinging = [&](const std::function<bool()> &done, const char *what) {
        QElapsedTimer t;
        t.start();
        int pings = 0;
        qint64 slowest = 0;
        // A deadline for the wait only: a loaded machine may need minutes
        // for the sanitizer build's 50,000 lines; the pings show it turns.
        while (!done() && t.elapsed() < 300000) {
            const qint64 ms = pingAnswerMs(what + QByteArray::number(pings));
            if (ms < 0)
                return ::testing::AssertionFailure() << "ping " << pings << " during " << what << " unanswered";
            slowest = std::max(slowest, ms);
            ++pings;
        }
        if (!done())
            return ::testing::AssertionFailure() << what << " never ended";
        const std::string lines(what, std::strlen(what) - 1);
        return TookLessThan(
            ("the slowest of " + std::to_string(pings) + " PING answers beside the chat's " + lines + " lines").c_str(),
            slowest, QuietFloodPingMs, PingBoundMs);
    };
    // An 8 MB line, then a line with control bytes.
    bob.socket.write(QByteArray(8 * 1024 * 1024, 'z') + "\n\x1b[2J\x07 ring\n");
    ASSERT_TRUE(whilePinging([&] { return shown().contains(QStringLiteral(" ring")); }, "big-"));
    const QString text = shown();
    EXPECT_TRUE(text.contains(QString::fromUtf8("<bob> \u241b[2J\u2407 ring"))) << text.right(200).toStdString();
    EXPECT_FALSE(text.contains(QChar(0x1b)));
    EXPECT_EQ(text.count(QStringLiteral("* A DCC Chat line from bob was longer than 65536 bytes and was cut")), 1);

    // Fifty thousand short lines.
    QByteArray many;
    for (int i = 0; i < 50000; ++i)
        many += "line " + QByteArray::number(i) + "\n";
    bob.socket.write(many);
    ASSERT_TRUE(whilePinging([&] { return shown().contains(QStringLiteral("<bob> line 49999")); }, "many-"));
}

TEST_F(DccHostileTest, EveryListenerHoldsItsPort)
{
    const quint16 port = listenDccServer();
    EXPECT_TRUE(DccPortInUse(port));
    chatServices().DccServer.reset();
    EXPECT_FALSE(DccPortInUse(port));
    // An own file offer holds its port like a chat offer does.
    const QString file = folder.file(QStringLiteral("out.bin"));
    folder.write(QStringLiteral("out.bin"), "0123456789");
    const HeldPorts held;
    server().StartDCCFile(QStringLiteral("bob"), held.port(), file, false);
    ASSERT_TRUE(waitFor([&] { return windowsOf<frmDccFile>().size() == 1; }, 3000));
    EXPECT_TRUE(DccPortInUse(held.port()));
    EXPECT_FALSE(DccPortInUse(held.port() + 1));
}

// A channel opened in the same burst as an offer brings the main window to
// the front; a question that the main window does not own went behind it.
TEST(DccAcceptDialog, QuestionsOfPeersStayAboveTheMainWindow)
{
    TempProgramFolder folder;
    program().MainIniPath = folder.file(QStringLiteral("velmora.ini"));
    program().ProgramFolder = folder.path();
    DialogPrompter prompter;
    const auto ask = [&] {
        return qobject_cast<QWidget *>(prompter.Ask(QStringLiteral("bob wants a DCC Chat, will you accept?"),
                                                    Prompter::YesNo, QStringLiteral("DCC Chat Request"), nullptr));
    };
    const auto offer = [] {
        return frmDCCAccept::ShowLater(QStringLiteral("bob!b@example"), QStringLiteral("f.txt"), 10, 2,
                                       QStringLiteral("203.0.113.5"), 4000, nullptr, nullptr);
    };
    {
        // No main window (the separate programs): the questions still show.
        QPointer<QWidget> question = ask();
        QPointer<QWidget> accept = offer();
        ASSERT_TRUE(question && accept);
        EXPECT_TRUE(question->isVisible() && accept->isVisible());
        question->close();
        accept->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    auto main = std::make_unique<QMainWindow>();
    main->resize(400, 300);
    main->show();
    QPointer<QWidget> question = ask();
    QPointer<QWidget> accept = offer();
    ASSERT_TRUE(question && accept);
    for (QWidget *w : {question.data(), accept.data()}) {
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->isWindow());
        ASSERT_TRUE(w->windowHandle());
        EXPECT_EQ(w->windowHandle()->transientParent(), main->windowHandle()) << w->windowTitle().toStdString();
    }
    // Open questions go with the main window, not after it.
    main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(question.isNull());
    EXPECT_TRUE(accept.isNull());
}

TEST(DccAcceptDialog, ShowsWhereTheFileComesFromAndAnswersWithoutWaiting)
{
    TempProgramFolder folder;
    program().MainIniPath = folder.file(QStringLiteral("velmora.ini"));
    program().ProgramFolder = folder.path();
    int answers = 0;
    QString path = QStringLiteral("unset");
    QPointer<frmDCCAccept> d = frmDCCAccept::ShowLater(
        QStringLiteral("bob!b@example"), QStringLiteral("f.txt"), 10, 2, QStringLiteral("203.0.113.5"), 4000,
        [&](const QString &p, bool) {
            ++answers;
            path = p;
        },
        nullptr);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->lblAddress->text(), QStringLiteral("203.0.113.5, port 4000"));
    d->cmdCancel->click();
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(path.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull()) << "the dialog goes once answered";

    // The thing it asks about goes away: it closes without an answer.
    auto context = std::make_unique<QObject>();
    d = frmDCCAccept::ShowLater(QString(), QStringLiteral("g.txt"), 5, 2, QStringLiteral("127.0.0.1"), 4001,
                                [&](const QString &, bool) { ++answers; }, context.get());
    context.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(answers, 1);
}
