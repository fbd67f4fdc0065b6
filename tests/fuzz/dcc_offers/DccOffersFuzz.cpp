// DCC offers from the wire to the checks the offer handler makes, and the
// chat stream that follows an accepted offer.
//
// The input holds IRC lines; the line parser raises its DCC chat and file
// events, and each offer's address and port go through the handler's
// checks: an address it takes must round-trip through the dotted form, and
// a target it lets through without asking is never loopback, unspecified,
// multicast or broadcast, or a port below 1024. The same bytes are then read
// as a chat stream in chunks: the lines must not depend on the chunking,
// and no line may hold a CR or LF.
#include <QCoreApplication>
#include <QHostAddress>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "connection/server/IServerEvents.h"
#include "connection/server/clsServer.h"
#include "core/Program.h"
#include "dcc/AddressHelpers.h"
#include "dcc/DccProtocol.h"
#include "handlers/DccOfferRules.h"

#include "FuzzSupport.h"

namespace {

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(detail));
    std::abort();
}

void checkOffer(const QString &address, qint64 port)
{
    const std::optional<quint32> number = DccOfferNumber(address);
    if (!number)
        return;
    const QString dotted = NumberToAddress(qint64(*number));
    if (quint32(AddressToNumber(dotted)) != *number)
        fail("address does not round-trip", address + QStringLiteral(" -> ") + dotted);
    if (port < INT32_MIN || port > INT32_MAX)
        return;
    if (DccAutoTargetAllowed(*number, qint32(port))) {
        const QHostAddress a(*number);
        if (a.isLoopback() || a.isMulticast() || a.isBroadcast() || (*number >> 24) == 0 || port < 1024 ||
            port > 65535)
            fail("unsafe target allowed", dotted + QLatin1Char(':') + QString::number(port));
    }
}

class Offers : public IServerEvents {
public:
    int seen = 0;
    void DCCChat(QString &, QString &, qint32 &lngPort, QString &strIP, qint32 &, bool &) override
    {
        ++seen;
        checkOffer(strIP, lngPort);
    }
    void DCCFile(QString &, QString &, qint32 &lngPort, QString &, qint64 &, QString &strIP, qint32 &, bool &) override
    {
        ++seen;
        checkOffer(strIP, lngPort);
    }
};

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "dcc_offers_fuzz";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    static QTemporaryDir dir;
    program().ProgramFolder = dir.path() + QLatin1Char('/');
    keepErrorLogInMemory();
}

QStringList chatLines(const QByteArray &stream, uint32_t seed)
{
    DccLineBuffer b;
    QStringList lines;
    qsizetype pos = 0;
    while (pos < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype n = qMin<qsizetype>(stream.size() - pos, (seed >> 16) % 40);
        lines += b.Feed(stream.mid(pos, n));
        pos += n;
    }
    lines += b.Flush();
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    if (size < 1)
        return 0;
    const uint32_t seed = data[0] * 2654435761u + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    Offers offers;
    {
        clsServer s;
        s.setServerSetting(9, QStringLiteral("me"));
        s.setEvents(&offers);
        s.IncomingData(stream);
    }

    const QStringList whole = chatLines(stream, 0);
    const QStringList chunked = chatLines(stream, seed);
    if (whole != chunked)
        fail("chunking changed the chat lines", QString::number(whole.size()) + QStringLiteral(" vs ") +
                                                     QString::number(chunked.size()));
    for (const QString &line : whole) {
        if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
            fail("a line holds a line break", line);
        const DccChatLine parsed = ParseDccChatLine(line);
        if (parsed.text.size() > line.size())
            fail("an action longer than its line", line);
    }
    forgetRepeatedErrors();
    return 0;
}
