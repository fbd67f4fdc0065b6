// The certificate question as the running program shows it: the main window
// installs its question windows, a favourite that reaches a self-signed TLS
// server opens one without blocking the program, and its answers act.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "net/TlsTrust.h"
#include "connection/clsServer.h"
#include "connection/colServerList.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "MainWindowTestSupport.h"
#include "mainwindow/frmCertificate.h"
#include "mainwindow/frmMain.h"
#include "support/IrcServerFixture.h"
#include "support/TempProgramFolder.h"
#include "support/TlsTestCertificates.h"
#include "support/WaitFor.h"

namespace {

frmCertificate *openQuestion()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *q = qobject_cast<frmCertificate *>(w); q && q->isVisible())
            return q;
    return nullptr;
}

class CertificateQuestionTest : public ::testing::Test {
protected:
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
        if (window)
            window->QueryUnload(false);
        window.reset();
    }

    TlsTestCertificates certs;
    IrcServerFixture irc;
    TempProgramFolder folder;
    std::unique_ptr<frmMain> window;
};

TEST_F(CertificateQuestionTest, RunningProgramAsksWithoutBlockingAndAlwaysStoresTheFingerprint)
{
    ASSERT_TRUE(std::dynamic_pointer_cast<CertificateQuestionWindows>(program().TlsQuestions));
    window->ConnectServer(0);
    ASSERT_TRUE(waitFor([] { return openQuestion() != nullptr; }, 15000));
    frmCertificate *question = openQuestion();
    const QString text = question->findChild<QLabel *>(QStringLiteral("lblQuestion"))->text();
    EXPECT_TRUE(text.contains(TlsTestCertificates::fingerprintOf(certs.selfSigned.certificate))) << text.toStdString();
    EXPECT_TRUE(question->windowTitle().startsWith(QStringLiteral("Untrusted Server Certificate - 127.0.0.1")));
    EXPECT_FALSE(question->isModal());
    // The program goes on while the question is open.
    bool ticked = false;
    QTimer::singleShot(10, [&] { ticked = true; });
    EXPECT_TRUE(waitFor([&] { return ticked; }, 2000));
    clsServer *server = program().Connections->Server(1);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->ConnectedState(), 0);

    auto *always = question->findChild<QPushButton *>(QStringLiteral("cmdAlways"));
    ASSERT_TRUE(always);
    EXPECT_EQ(always->text(), frmCertificate::AlwaysText());
    QTest::mouseClick(always, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return server->ConnectedState() == 3; }, 15000)) << irc.log().toStdString();
    EXPECT_TRUE(server->IsSecure());
    EXPECT_TRUE(Tls::SameFingerprint(
        ReadINI(program().ServersIniPath, QStringLiteral("1"), QStringLiteral("SSLFingerprint")),
        TlsTestCertificates::fingerprintOf(certs.selfSigned.certificate)));
    EXPECT_EQ(openQuestion(), nullptr);
}

// Escape answers Cancel; a connection that goes while its question is open
// takes the question with it.
TEST_F(CertificateQuestionTest, EscapeCancelsAndAClosedConnectionTakesItsQuestion)
{
    window->ConnectServer(0);
    ASSERT_TRUE(waitFor([] { return openQuestion() != nullptr; }, 15000));
    QTest::keyClick(openQuestion(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([] { return openQuestion() == nullptr; }, 2000));
    spinEventLoop(200);
    clsServer *server = program().Connections->Server(1);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->ConnectedState(), 0);

    server->SetConnectedState(true);
    ASSERT_TRUE(waitFor([] { return openQuestion() != nullptr; }, 15000));
    program().Connections->Remove(1);
    EXPECT_TRUE(waitFor([] { return openQuestion() == nullptr; }, 5000));
}

// A host with a strict transport security policy gets no click-through:
// the window offers only Cancel and says why.
TEST_F(CertificateQuestionTest, HostWithAPolicyIsOfferedOnlyCancel)
{
    WriteINI(program().MainIniPath, QStringLiteral("STS Policies"), QStringLiteral("127.0.0.1"),
             QStringLiteral("%1,%2,300").arg(irc.tlsPort()).arg(QDateTime::currentSecsSinceEpoch() + 300));
    window->ConnectServer(0);
    ASSERT_TRUE(waitFor([] { return openQuestion() != nullptr; }, 15000));
    frmCertificate *question = openQuestion();
    EXPECT_EQ(question->findChild<QPushButton *>(QStringLiteral("cmdConnectOnce")), nullptr);
    EXPECT_EQ(question->findChild<QPushButton *>(QStringLiteral("cmdAlways")), nullptr);
    ASSERT_NE(question->findChild<QPushButton *>(QStringLiteral("cmdCancel")), nullptr);
    const QString text = question->findChild<QLabel *>(QStringLiteral("lblQuestion"))->text();
    EXPECT_TRUE(text.contains(QLatin1String("strict transport security"))) << text.toStdString();
    QTest::keyClick(question, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([] { return openQuestion() == nullptr; }, 2000));
    spinEventLoop(200);
    EXPECT_EQ(program().Connections->Server(1)->ConnectedState(), 0);
}

} // namespace
