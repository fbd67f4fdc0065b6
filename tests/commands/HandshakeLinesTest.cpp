// Lines typed while a connection's hand-shake is pending (a proxy's or TLS's,
// or the certificate question) all wait for the registration and go out
// after it in the order typed; nothing reaches the peer before, and "* RAW ->"
// is shown only for a line that was written.
#include <gtest/gtest.h>

#include "CommandFixture.h"
#include "net/ServerStreamModule.h"
#include "support/FakeServerStream.h"
#include "support/FakeTlsQuestioner.h"

namespace {

// Plays the peer of a TLS connection through a fake stream, types commands while the hand-shake is
// pending and checks what is stored, shown and finally written. SetUp installs a maker that leaves
// each new stream in g_made, and a fake questioner for certificates. A test starts the connection,
// steers it with connected(), tlsAccept() or tlsRefuse(), then feeds the welcome numerics to
// IncomingData(), after which the stored lines must follow in order. TearDown unhooks both fakes
// and clears the global.
FakeServerStream *g_made = nullptr;

class HandshakeLines : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        // The lambda captures nothing, so the stream it makes can reach the tests only through the
        // global.
        SetServerStreamMaker([]() -> ServerStream * { return g_made = new FakeServerStream; });
        program().TlsQuestions = questions;
        s = &idleServer(1);
        s->setServerSetting(0, QStringLiteral("irc.example"));
        s->setServerSetting(4, QStringLiteral("6697"));
        s->setServerSetting(5, QStringLiteral("ident"));
        s->setServerSetting(8, QStringLiteral("Full Name"));
        s->setSSLConnection(true);
        // Texts the connection reports by signal are kept apart from those written to the console
        // window; shown() joins the two.
        QObject::connect(s, &clsServer::ConsoleText, [this](const QString &text, int) { said << text; });
        program().CurrentServerKey = 1;
    }
    void TearDown() override
    {
        SetServerStreamMaker(nullptr);
        program().TlsQuestions.reset();
        CommandTest::TearDown();
        // The global outlives the fixture, so it is cleared lest the next test see this one's
        // stream.
        g_made = nullptr;
    }
    // Needs a stream in g_made. Lines end in CR LF: the split takes the LF and chopped(1) the CR,
    // so "JOIN #x\r\n" gives "JOIN #x". The empty piece after the last LF is skipped.
    QStringList written() const
    {
        QStringList out;
        for (const QByteArray &l : g_made->written.split('\n'))
            if (!l.isEmpty())
                out << QString::fromUtf8(l.chopped(1));
        return out;
    }
    QStringList shown() const { return console.texts() + said; }

    std::shared_ptr<FakeTlsQuestioner> questions = std::make_shared<FakeTlsQuestioner>();
    clsServer *s = nullptr;
    QStringList said;
};

const QStringList Typed = {QStringLiteral("/raw PRIVMSG #x :secret-raw"), QStringLiteral("/msg bob hi"),
                           QStringLiteral("/join #x"), QStringLiteral("/nick other")};
// Pairs with Typed by position: each entry is the protocol line its command must become, so
// comparing the lists checks the order too.
const QStringList Sent = {QStringLiteral("PRIVMSG #x :secret-raw"), QStringLiteral("PRIVMSG bob :hi"),
                          QStringLiteral("JOIN #x"), QStringLiteral("NICK other")};

TEST_F(HandshakeLines, LinesTypedDuringTheTlsHandShakeGoOutAfterRegistration)
{
    // Starting the connection is what makes the stream; connected() then plays the peer's answer
    // and sets off the TLS start.
    s->SetConnectedState(true);
    ASSERT_NE(g_made, nullptr);
    g_made->connected();
    ASSERT_EQ(g_made->tlsStarts.size(), 1);
    ASSERT_TRUE(s->HandshakePending());
    for (const QString &line : Typed)
        run(line);
    // Nothing went, nothing was refused, nothing claims to have gone.
    EXPECT_TRUE(g_made->written.isEmpty()) << g_made->written.constData();
    EXPECT_EQ(s->StoredCommandCount(), Typed.size());
    for (const QString &line : shown()) {
        EXPECT_FALSE(line.contains(QLatin1String("RAW ->"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("Not sent"))) << line.toStdString();
    }

    g_made->tlsAccept();
    EXPECT_FALSE(s->HandshakePending());
    // Registration opens the conversation; the stored lines still have to wait at this point.
    ASSERT_EQ(written().value(0), QStringLiteral("CAP LS 302"));
    g_made->written.clear();
    s->IncomingData(":irc.example 001 me :Welcome\r\n:irc.example 376 me :End of MOTD\r\n");
    // The stored lines may leave a little later, hence the wait. Only the last four lines are
    // compared, as others may be written before them.
    ASSERT_TRUE(waitFor([&] { return written().size() >= Sent.size(); }, 5000)) << written().join(u'|').toStdString();
    EXPECT_EQ(written().mid(written().size() - Sent.size()), Sent);
    // Exactly one: the line is announced when it is written, not a first time when it is typed.
    EXPECT_EQ(console.texts().filter(QStringLiteral("* RAW -> PRIVMSG #x :secret-raw")).size(), 1);
}

// The certificate question closed the connection: what is typed meanwhile
// waits too, and the server gets it only once the answer let it connect.
TEST_F(HandshakeLines, LinesTypedWhileTheCertificateQuestionIsOpenWaitToo)
{
    s->SetConnectedState(true);
    g_made->connected();
    Tls::CertificateQuestion q;
    q.host = QStringLiteral("irc.example");
    q.reason = QStringLiteral("self-signed");
    q.fingerprint = QStringLiteral("ab:cd");
    g_made->tlsRefuse(q);
    ASSERT_TRUE(waitFor([&] { return questions->openCount() == 1; }, 5000));
    // The state already reads 0 here while the hand-shake still counts as pending. Judging by the
    // state alone would turn the lines away with "Connect to a server first".
    EXPECT_EQ(s->ConnectedState(), 0);
    ASSERT_TRUE(s->HandshakePending());
    for (const QString &line : Typed)
        run(line);
    EXPECT_EQ(s->StoredCommandCount(), Typed.size());
    EXPECT_TRUE(console.texts().filter(QStringLiteral("Connect to a server first")).isEmpty());
    EXPECT_TRUE(console.texts().filter(QStringLiteral("RAW ->")).isEmpty());
    g_made->written.clear();

    questions->answerOpen(TlsAnswer::ConnectOnce);
    // Both connects are counted on one stream: the refused attempt and the one made after the
    // answer.
    ASSERT_TRUE(waitFor([&] { return s->ConnectedState() == 1 && g_made->connects.size() == 2; }, 5000));
    // The fingerprint the user agreed to must reach the stream for the second attempt.
    EXPECT_EQ(g_made->acceptedFingerprint, QStringLiteral("ab:cd"));
    g_made->connected();
    g_made->tlsAccept(false);
    s->IncomingData(":irc.example 001 me :Welcome\r\n:irc.example 376 me :End of MOTD\r\n");
    ASSERT_TRUE(waitFor([&] { return written().size() >= Sent.size(); }, 5000));
    EXPECT_EQ(written().mid(written().size() - Sent.size()), Sent);
}

// Without a hand-shake, a /raw that cannot be written says only why.
TEST_F(HandshakeLines, RawIsShownOnlyWhenItWasWritten)
{
    run(QStringLiteral("/raw PRIVMSG #x :nowhere"));
    EXPECT_TRUE(console.texts().filter(QStringLiteral("RAW ->")).isEmpty());
    // The refusal comes through the connection's signal, so it is looked for in said and not in
    // the console's texts.
    EXPECT_EQ(said.filter(QStringLiteral("** You are not connected to a server")).size(), 1);
}

} // namespace
