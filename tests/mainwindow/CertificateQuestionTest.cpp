// The certificate question as the running program shows it: the main window
// installs its question windows, a favourite that reaches a self-signed TLS
// server opens one without blocking the program, its answers act, and each
// connection asks in one window of its own.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "net/TlsTrust.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "MainWindowTestSupport.h"
#include "mainwindow/frmCertificate.h"
#include "mainwindow/frmMain.h"
#include "support/IrcServerFixture.h"
#include "support/TempProgramFolder.h"
#include "support/TlsTestCertificates.h"
#include "support/WaitFor.h"

namespace {

// The tests connect a favourite to a local TLS server with a self-signed certificate, find the
// question window that appears, and answer it by click or Escape. The fixture prepares the server,
// the ini files and the loaded main window, in that order. Results are read from the connection's
// ConnectedState, expected to be 0 while a question is open or cancelled and 3 once connected.
// Connecting and answering run through the event loop, so the tests wait for each result.
frmCertificate *openQuestion()
{
    // Hidden windows are skipped, because a cancelled question's window can live on unseen; null
    // therefore means that no question is on screen.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *q = qobject_cast<frmCertificate *>(w); q && q->isVisible())
            return q;
    return nullptr;
}

// A button the question offers: there and not hidden.
bool offers(frmCertificate *question, const char *name)
{
    auto *button = question->findChild<QPushButton *>(QLatin1String(name));
    return button && !button->isHidden();
}

QString questionText(frmCertificate *question)
{
    return question->findChild<QLabel *>(QStringLiteral("lblQuestion"))->text();
}

// Stores a policy for the host the favourite uses. The second field is an expiry time 300 s ahead,
// so the policy stays in force during the test: with port 6697 at second 1000000 the value is
// "6697,1000300,300".
void storePolicy(quint16 port)
{
    WriteINI(program().MainIniPath, QStringLiteral("STS Policies"), QStringLiteral("127.0.0.1"),
             QStringLiteral("%1,%2,300").arg(port).arg(QDateTime::currentSecsSinceEpoch() + 300));
}

class CertificateQuestionTest : public ::testing::Test {
protected:
    // The order matters: the certificate must exist before TLS is enabled, the server must be
    // running before its port can go into servers.ini, and both ini files must be written before
    // the main window loads.
    void SetUp() override
    {
        ASSERT_TRUE(certs.make());
        irc.enableTls(certs.selfSigned.certificate, certs.selfSigned.key);
        ASSERT_TRUE(irc.start()) << irc.log().toStdString();
        UseFolderForMainWindow(folder, std::make_shared<OneAnswerPrompter>(Prompter::Yes));
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\nReconnectServer=0\n");
        folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nNickname=asker\n"
                                                    "UseSSL=1\nPort=" +
                                                        QByteArray::number(irc.tlsPort()) + "\n");
        window = std::make_unique<frmMain>();
        window->Load();
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, and then there may be no window
        // yet.
        if (window)
            window->QueryUnload(false);
        // The window goes while the server and the program folder it uses still exist.
        window.reset();
    }

    TlsTestCertificates certs;
    IrcServerFixture irc;
    TempProgramFolder folder;
    std::unique_ptr<frmMain> window;
};

TEST_F(CertificateQuestionTest, RunningProgramAsksWithoutBlockingAndAlwaysStoresTheFingerprint)
{
    // Checks that loading the main window installed the real question windows, since every later
    // step depends on them.
    ASSERT_TRUE(std::dynamic_pointer_cast<CertificateQuestionWindows>(program().TlsQuestions));
    // The favourite is addressed as 0 here, while the connection it opens is looked up as 1.
    window->ConnectServer(0);
    ASSERT_TRUE(waitFor([] { return openQuestion() != nullptr; }, 15000));
    frmCertificate *question = openQuestion();
    const QString text = questionText(question);
    EXPECT_TRUE(text.contains(TlsTestCertificates::fingerprintOf(certs.selfSigned.certificate))) << text.toStdString();
    EXPECT_TRUE(question->windowTitle().startsWith(QStringLiteral("Untrusted Server Certificate - 127.0.0.1")));
    EXPECT_FALSE(question->isModal());
    // The program goes on while the question is open.
    bool ticked = false;
    // The timer can fire only if the event loop keeps running, which a question that blocked the
    // program would prevent.
    QTimer::singleShot(10, [&] { ticked = true; });
    EXPECT_TRUE(waitFor([&] { return ticked; }, 2000));
    clsServer *server = program().Connections->Server(1);
    ASSERT_TRUE(server);
    // The connection must not count as made before the user has answered.
    EXPECT_EQ(server->ConnectedState(), 0);

    auto *always = question->findChild<QPushButton *>(QStringLiteral("cmdAlways"));
    ASSERT_TRUE(always);
    EXPECT_EQ(always->text(), frmCertificate::AlwaysText());
    QTest::mouseClick(always, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return server->ConnectedState() == 3; }, 15000)) << irc.log().toStdString();
    EXPECT_TRUE(server->IsSecure());
    // The "always" answer has to be saved in the favourite's own section, not merely applied to
    // this connection.
    EXPECT_TRUE(Tls::SameFingerprint(
        ReadINI(program().ServersIniPath, QStringLiteral("1"), QStringLiteral("SSLFingerprint")),
        TlsTestCertificates::fingerprintOf(certs.selfSigned.certificate)));
    EXPECT_EQ(openQuestion(), nullptr);
}

// Escape answers Cancel; a connection that goes while its question is open
// takes the question's window with it.
TEST_F(CertificateQuestionTest, EscapeCancelsAndAClosedConnectionTakesItsQuestion)
{
    window->ConnectServer(0);
    ASSERT_TRUE(waitFor([] { return openQuestion() != nullptr; }, 15000));
    QTest::keyClick(openQuestion(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([] { return openQuestion() == nullptr; }, 2000));
    // Gives a late effect of the Cancel time to appear before the state is checked.
    spinEventLoop(200);
    clsServer *server = program().Connections->Server(1);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->ConnectedState(), 0);

    // Connecting again must ask again: the Cancel was not remembered as an answer.
    server->SetConnectedState(true);
    ASSERT_TRUE(waitFor([] { return openQuestion() != nullptr; }, 15000));
    // The QPointer becomes null only when the window is destroyed, so merely hiding it would not
    // pass.
    const QPointer<frmCertificate> question = openQuestion();
    program().Connections->Remove(1);
    EXPECT_TRUE(waitFor([&] { return question.isNull(); }, 5000));
}

// A reconnect asks again in the connection's one window, a child of the main
// window: shown again after Cancel, its text and answers those of the new
// question (a policy stored meanwhile leaves only Cancel), never a second
// window beside it.
TEST_F(CertificateQuestionTest, AReconnectAsksInTheSameWindow)
{
    window->ConnectServer(0);
    ASSERT_TRUE(waitFor([] { return openQuestion() != nullptr; }, 15000));
    // Held across the reconnects, to compare each later question with this first window.
    const QPointer<frmCertificate> question = openQuestion();
    EXPECT_EQ(question->parentWidget(), window.get());
    EXPECT_TRUE(offers(question, "cmdConnectOnce"));
    QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("cmdCancel")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return openQuestion() == nullptr; }, 2000));
    clsServer *server = program().Connections->Server(1);
    ASSERT_TRUE(server);
    ASSERT_TRUE(waitFor([&] { return server->ConnectedState() == 0; }, 2000));

    // One reconnect: policy tells whether a policy is in force beforehand, offersConnect whether
    // the two accepting buttons should then be shown.
    struct Step {
        const char *name;
        bool policy;
        bool offersConnect;
    };
    // The policy step comes first so that the second one proves the hidden buttons return when the
    // same window is used again.
    const Step steps[] = {
        {"with a policy stored meanwhile", true, false},
        {"the policy gone again", false, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.policy)
            storePolicy(irc.tlsPort());
        else
            WriteINI(program().MainIniPath, QStringLiteral("STS Policies"), QStringLiteral("127.0.0.1"), QString());
        // Takes the route of a typed command, given for connection 1.
        ParseCommands(QStringLiteral("/reconnect"), 1);
        ASSERT_TRUE(waitFor([] { return openQuestion() != nullptr; }, 15000));
        ASSERT_EQ(openQuestion(), question.data());
        // findChildren also counts hidden windows, which openQuestion() would miss.
        EXPECT_EQ(window->findChildren<frmCertificate *>().size(), 1);
        EXPECT_EQ(offers(question, "cmdConnectOnce"), step.offersConnect);
        EXPECT_EQ(offers(question, "cmdAlways"), step.offersConnect);
        EXPECT_TRUE(offers(question, "cmdCancel"));
        // Compared both ways: the explanation must appear with the policy and be gone from the
        // reused window without it.
        EXPECT_EQ(questionText(question).contains(QLatin1String("strict transport security")), step.policy)
            << questionText(question).toStdString();
        // Only the policy step is cancelled; the last question stays open for the click after the
        // loop.
        if (step.policy) {
            QTest::keyClick(question, Qt::Key_Escape);
            ASSERT_TRUE(waitFor([] { return openQuestion() == nullptr; }, 2000));
        }
    }
    QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("cmdConnectOnce")), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return server->ConnectedState() == 3; }, 15000)) << irc.log().toStdString();
    EXPECT_TRUE(server->IsSecure());
    EXPECT_EQ(openQuestion(), nullptr);
}

// A reconnect while the question is still open asks in the open window; the
// earlier question's answer is no longer awaited: one click connects, and
// nothing answers Cancel for the question it replaced.
TEST_F(CertificateQuestionTest, AReconnectWhileAskingReusesTheOpenWindow)
{
    window->ConnectServer(0);
    ASSERT_TRUE(waitFor([] { return openQuestion() != nullptr; }, 15000));
    const QPointer<frmCertificate> question = openQuestion();
    clsServer *server = program().Connections->Server(1);
    ASSERT_TRUE(server);
    ASSERT_TRUE(waitFor([&] { return server->ConnectedState() == 0; }, 2000));
    // Collecting starts after the first question was asked, so the "waiting for your answer" line
    // found below belongs to the second.
    QStringList console;
    QObject::connect(server, &clsServer::ConsoleText, question.data(),
                     [&](const QString &text, int) { console << text; });
    ParseCommands(QStringLiteral("/reconnect"), 1);
    // The window is already visible, so openQuestion() cannot tell when the new question has
    // arrived; the console line can.
    ASSERT_TRUE(waitFor([&] { return !console.filter(QStringLiteral("waiting for your answer")).isEmpty(); }, 15000));
    ASSERT_EQ(openQuestion(), question.data());
    EXPECT_EQ(window->findChildren<frmCertificate *>().size(), 1);
    QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("cmdConnectOnce")), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return server->ConnectedState() == 3; }, 15000)) << irc.log().toStdString();
    EXPECT_EQ(openQuestion(), nullptr);
    // A count of 2 would mean that the same click had also answered the replaced question.
    EXPECT_EQ(console.filter(QStringLiteral("You accepted the certificate")).size(), 1) << console.join(u'\n').toStdString();
    EXPECT_TRUE(console.filter(QStringLiteral("cancelled")).isEmpty()) << console.join(u'\n').toStdString();
}

// A host with a strict transport security policy gets no click-through:
// the window offers only Cancel and says why.
TEST_F(CertificateQuestionTest, HostWithAPolicyIsOfferedOnlyCancel)
{
    // Stored before the first connection, so the very first question is already restricted.
    storePolicy(irc.tlsPort());
    window->ConnectServer(0);
    ASSERT_TRUE(waitFor([] { return openQuestion() != nullptr; }, 15000));
    frmCertificate *question = openQuestion();
    EXPECT_FALSE(offers(question, "cmdConnectOnce"));
    EXPECT_FALSE(offers(question, "cmdAlways"));
    EXPECT_TRUE(offers(question, "cmdCancel"));
    const QString text = questionText(question);
    EXPECT_TRUE(text.contains(QLatin1String("strict transport security"))) << text.toStdString();
    // Escape must still close the window when Cancel is the only answer left.
    QTest::keyClick(question, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([] { return openQuestion() == nullptr; }, 2000));
    // Leaves time for a connection made despite the Cancel to show itself.
    spinEventLoop(200);
    EXPECT_EQ(program().Connections->Server(1)->ConnectedState(), 0);
}

} // namespace
