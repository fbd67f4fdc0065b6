// The TLS session's one state and its two signals, on a real hand-shake with
// a loopback TLS server: each way a certificate is trusted or refused ends
// in one state and one signal, whichever step of the library found it.
#include <QFile>
#include <QSslSocket>
#include <gtest/gtest.h>

#include "net/TlsSession.h"
#include "support/ScriptedPeer.h"
#include "support/TlsTestCertificates.h"
#include "support/TlsTestServer.h"
#include "support/WaitFor.h"

namespace {

using State = TlsSession::State;

const char *stateName(State state)
{
    switch (state) {
    case State::Idle: return "Idle";
    case State::Handshaking: return "Handshaking";
    case State::CertificateRefused: return "CertificateRefused";
    case State::Accepted: return "Accepted";
    }
    return "?";
}

// A client socket with its session, recording each signal with the state
// the session was in when it came.
struct SessionProbe {
    QSslSocket socket;
    TlsSession session{&socket};
    QList<State> readyIn;
    QList<State> refusedIn;
    QList<Tls::CertificateQuestion> questions;

    SessionProbe()
    {
        QObject::connect(&session, &TlsSession::Ready, &session, [this] { readyIn << session.state(); });
        QObject::connect(&session, &TlsSession::CertificateRefused, &session,
                         [this](const Tls::CertificateQuestion &q) {
                             refusedIn << session.state();
                             questions << q;
                         });
    }
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000);
    }
    int verdictsSignalled() const { return int(readyIn.size() + refusedIn.size()); }
};

TlsSession::Start startFor(quint16 port)
{
    TlsSession::Start start;
    start.host = QStringLiteral("localhost");
    start.port = port;
    start.canStore = true;
    return start;
}

class TlsSessionStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(certs.make());
        certs.trustAuthorityInProcess();
    }
    TlsTestCertificates certs;
};

// Trusted by the authorities, a pinned fingerprint or the user's "Connect
// this time": Accepted with Ready. Not trusted, whether the library refused
// it in the hand-shake or a verified certificate is not the pinned one:
// CertificateRefused with the question. One signal a connect, in the state
// it announces.
TEST_F(TlsSessionStates, EachVerdictEndsInOneStateAndOneSignal)
{
    struct Case {
        const char *name;
        const TlsTestCertificates::Pair &pair;
        QString stored;
        QString acceptedOnce;
        State end;
        Tls::Basis basis;
        QString reasonPart;
        bool changed;
    };
    const QString selfSigned = TlsTestCertificates::fingerprintOf(certs.selfSigned.certificate);
    const QString other = TlsTestCertificates::fingerprintOf(certs.server2.certificate);
    const Case cases[] = {
        {"verified by the authority", certs.server, {}, {}, State::Accepted, Tls::Basis::Authority, {}, false},
        {"pinned and presented", certs.selfSigned, selfSigned, {}, State::Accepted, Tls::Basis::StoredFingerprint,
         {}, false},
        {"accepted this time", certs.selfSigned, {}, selfSigned, State::Accepted, Tls::Basis::AcceptedByUser, {},
         false},
        {"self-signed", certs.selfSigned, {}, {}, State::CertificateRefused, {}, QStringLiteral("self-signed"), false},
        {"another host's name", certs.wrongName, {}, {}, State::CertificateRefused, {},
         QStringLiteral("host name"), false},
        {"expired", certs.expired, {}, {}, State::CertificateRefused, {}, QStringLiteral("expired"), false},
        {"verified, but another one is pinned", certs.server, other, {}, State::CertificateRefused, {},
         QStringLiteral("changed"), true},
        {"self-signed, another one is pinned", certs.selfSigned, other, {}, State::CertificateRefused, {},
         QStringLiteral("changed"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestServer server;
        ASSERT_TRUE(server.listen(c.pair));
        SessionProbe probe;
        probe.session.setAcceptedFingerprint(c.acceptedOnce);
        ASSERT_TRUE(probe.connectTo(server.port()));
        EXPECT_EQ(probe.session.state(), State::Idle);

        TlsSession::Start start = startFor(server.port());
        start.storedFingerprint = c.stored;
        QString error;
        ASSERT_TRUE(probe.session.begin(start, &error)) << error.toStdString();
        EXPECT_EQ(probe.session.state(), State::Handshaking);
        ASSERT_TRUE(waitFor([&] { return probe.verdictsSignalled() > 0; }, 10000)) << stateName(probe.session.state());
        // Whatever the library does after its verdict (its error, the close)
        // is no second one.
        spinEventLoop(100);
        EXPECT_EQ(probe.verdictsSignalled(), 1);
        EXPECT_EQ(probe.session.state(), c.end) << stateName(probe.session.state());
        if (c.end == State::Accepted) {
            ASSERT_EQ(probe.readyIn.size(), 1);
            EXPECT_EQ(probe.readyIn.constFirst(), State::Accepted);
            EXPECT_EQ(probe.session.basis(), c.basis);
            EXPECT_TRUE(probe.socket.isEncrypted());
            continue;
        }
        ASSERT_EQ(probe.refusedIn.size(), 1);
        EXPECT_EQ(probe.refusedIn.constFirst(), State::CertificateRefused);
        const Tls::CertificateQuestion &q = probe.questions.constFirst();
        EXPECT_TRUE(q.reason.contains(c.reasonPart, Qt::CaseInsensitive)) << q.reason.toStdString();
        EXPECT_EQ(q.changed, c.changed);
        EXPECT_EQ(q.fingerprint, TlsTestCertificates::fingerprintOf(c.pair.certificate));
        EXPECT_EQ(q.host, QStringLiteral("localhost"));
        EXPECT_EQ(q.port, server.port());
        EXPECT_TRUE(q.canStore);
        probe.session.reset();
        EXPECT_EQ(probe.session.state(), State::Idle);
    }
}

// No verdict, no signal: a client certificate that is refused starts
// nothing, and a peer that closes in the middle of the hand-shake leaves the
// session Handshaking for its owner to call a failed hand-shake.
TEST_F(TlsSessionStates, WithoutAVerdictNothingIsSignalled)
{
    {
        SCOPED_TRACE("a client certificate others may read");
        TlsTestServer server;
        ASSERT_TRUE(server.listen(certs.server));
        QFile::setPermissions(certs.client.combined,
                              QFile::permissions(certs.client.combined) | QFileDevice::ReadOther);
        SessionProbe probe;
        ASSERT_TRUE(probe.connectTo(server.port()));
        TlsSession::Start start = startFor(server.port());
        start.clientCertificateFile = certs.client.combined;
        QString error;
        EXPECT_FALSE(probe.session.begin(start, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(probe.session.state(), State::Idle);
        spinEventLoop(100);
        EXPECT_EQ(probe.verdictsSignalled(), 0);
        EXPECT_FALSE(probe.socket.isEncrypted());
    }
    {
        SCOPED_TRACE("the peer closes during the hand-shake");
        ScriptedPeer peer;
        peer.expectBytes(QByteArray(1, '\x16')).close();
        ASSERT_TRUE(peer.listen());
        SessionProbe probe;
        ASSERT_TRUE(probe.connectTo(peer.port()));
        QString error;
        ASSERT_TRUE(probe.session.begin(startFor(peer.port()), &error)) << error.toStdString();
        ASSERT_TRUE(waitFor([&] { return probe.socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
        EXPECT_EQ(probe.verdictsSignalled(), 0);
        EXPECT_EQ(probe.session.state(), State::Handshaking);
    }
}

} // namespace
