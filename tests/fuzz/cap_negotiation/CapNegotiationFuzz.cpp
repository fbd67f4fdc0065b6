// The capability negotiation and the SASL login of a real connection, driven
// by a fake server stream: the connect, the registration, the deadline, the
// login and the sts code all run as in the program. The first byte chooses
// the road (TLS and how its certificate was trusted, a proxy, a loopback
// peer, PLAIN allowed in plain text, EXTERNAL); the rest is the server's
// stream, where a line "!tls" finishes the TLS hand-shake, "!deadline" lets
// the negotiation's deadline run out and "!close" is the server's close.
//
// Properties, checked after every step:
// - nothing is enabled that this connection did not ask for with CAP REQ;
// - the password (or its PLAIN message) is written only over TLS, to a
//   loopback peer reached without a proxy, or with SaslPlainText;
// - on a TLS road nothing at all is written before the hand-shake.
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/IServerEvents.h"
#include "connection/road/ServerStream.h"
#include "connection/server/clsServer.h"
#include "core/Program.h"
#include "net/ServerStreamModule.h"
#include "servers/clsServerSetting.h"

#include "FuzzSupport.h"
#include "support/FakeServerStream.h"

#include <QCoreApplication>
#include <QSet>
#include <cstdint>

namespace {

struct Road {
    bool tls = false;
    bool authorityVerified = false; // else the user's "Connect this time"
    bool proxy = false;
    bool loopback = false;
    bool plainText = false;
    bool external = false;
};

using FakeStream = FakeServerStream;

const QByteArray Password = "fuzz-secret-pw";

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    fuzzApplication();
    program().ProgramFolder = fuzzScratchFolder() + QLatin1Char('/');
    program().MainIniPath = fuzzScratchFolder() + QStringLiteral("/velmora.ini");
    keepErrorLogInMemory();
    // A close after the input needs no wait for the peer's last bytes: an
    // input a run, as fast as it goes.
    clsServer::setCloseQuietMs(0);
    FakeStream::Install();
}

// What the connection wrote so far keeps the properties.
void check(const FakeStream &stream, const clsServer &server, const Road &road, const QSet<QString> &requested)
{
    const QByteArray plainMessage = QByteArray("acct\0acct\0", 10) + Password;
    const QByteArray secretBase64 = plainMessage.toBase64();
    const bool plainAllowed = road.plainText || (road.loopback && !road.proxy);
    for (const auto &[bytes, overTls] : stream.writes) {
        if (road.tls)
            fuzzCheck(overTls || road.proxy);
        if (bytes.contains(Password) || bytes.contains(secretBase64))
            fuzzCheck(overTls || plainAllowed);
    }
    for (const QString &name : server.Caps().EnabledList())
        fuzzCheck(requested.contains(name.toLower()));
}

QSet<QString> requestedNames(const FakeStream &stream)
{
    QSet<QString> out;
    for (const auto &[bytes, overTls] : stream.writes) {
        for (const QByteArray &line : bytes.split('\n')) {
            if (!line.startsWith("CAP REQ :"))
                continue;
            for (const QByteArray &name : line.mid(9).trimmed().split(' '))
                out.insert(QString::fromUtf8(name).toLower());
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    if (size < 1)
        return 0;
    size = std::min(size, kMaxFuzzInput);
    const uint8_t bits = data[0];
    Road road;
    road.tls = bits & 1;
    road.authorityVerified = bits & 2;
    road.proxy = false; // the proxy's own hand-shake has its own target
    road.loopback = bits & 4;
    road.plainText = bits & 8;
    road.external = bits & 16;
    const bool sasl = bits & 32;
    FakeStream::nextRoad = {road.authorityVerified, road.loopback, road.external};

    {
        clsServer server;
        ServerEntryRoad entry;
        if (sasl) {
            entry.SaslAccount = QStringLiteral("acct");
            entry.SaslPassword = QString::fromLatin1(Password);
            entry.SaslMechanism = road.external ? clsServerSetting::SaslExternal() : clsServerSetting::SaslPlain();
            entry.SaslPlainText = road.plainText;
            entry.SaslRequired = bits & 64;
        }
        server.EntryLookup = [&entry](qint16) { return std::optional<ServerEntryRoad>(entry); };
        server.setServerSetting(0, QStringLiteral("irc.example"));
        server.setServerSetting(4, QStringLiteral("6697"));
        server.setServerSetting(5, QStringLiteral("ident"));
        server.setServerSetting(8, QStringLiteral("Real Name"));
        server.setServerSetting(9, QStringLiteral("me"));
        server.setIdentPort(0);
        server.setSSLConnection(road.tls);
        server.Caps().setDeadline(0);
        server.SetConnectedState(true);
        FakeStream *stream = FakeStream::last;
        if (!stream || !stream->events())
            return 0;
        stream->connected();

        const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
        for (const QByteArray &piece : input.split('\n')) {
            if (FakeStream::last != stream || stream->state() != ServerStream::State::Connected ||
                server.ConnectedState() == 0)
                break; // the connection closed: nothing more reaches it
            const QByteArray line = piece.endsWith('\r') ? piece.chopped(1) : piece;
            if (line == "!tls") {
                if (stream->tlsState() == ServerStream::TlsState::Handshaking)
                    stream->tlsAccept();
            } else if (line == "!deadline") {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            } else if (line == "!close") {
                stream->peerCloses();
            } else {
                stream->receive(line + "\r\n");
            }
            if (FakeStream::last == stream)
                check(*stream, server, road, requestedNames(*stream));
        }
        if (FakeStream::last == stream)
            check(*stream, server, road, requestedNames(*stream));
        server.SetConnectedState(false);
    }
    forgetRepeatedErrors();
    return 0;
}
