// The DCC Server's request reader and the rule for file names from peers.
//
// The input is fed to a request buffer in chunks whose sizes come from the
// input itself: the request line must not depend on the chunking. The line
// is read as a request, and the file name of any request, as well as every
// line of the input, goes through the name rule: a name it keeps is a plain
// name (no separator, not "." or "..", no control character, no leading
// dot) and stays inside a real folder.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dcc/DccFileProtocol.h"
#include "handlers/DccOfferRules.h"

namespace {

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(detail));
    std::abort();
}

const QString &folder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path() + QStringLiteral("/recv");
    static const bool made = MakeReceiveFolder(path);
    (void)made;
    return path;
}

void checkName(const QString &offered)
{
    const std::optional<QString> name = SafeReceivedName(offered);
    if (!name)
        return;
    if (name->isEmpty() || name->contains(QLatin1Char('/')) || name->contains(QLatin1Char('\\')) ||
        *name == QLatin1String(".") || *name == QLatin1String("..") || name->startsWith(QLatin1Char('.')))
        fail("unsafe name kept", offered + QStringLiteral(" -> ") + *name);
    for (const QChar c : *name)
        if (c.unicode() < 32 || c.unicode() == 127)
            fail("control character kept", offered);
    const QString path = PathInsideFolder(folder(), *name);
    const QString canonical = QDir(folder()).canonicalPath() + QLatin1Char('/');
    if (path.isEmpty() || !path.startsWith(canonical) || path.mid(canonical.size()).contains(QLatin1Char('/')))
        fail("name leaves the folder", offered + QStringLiteral(" -> ") + path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char arg0[] = "fuzz";
    static char *argv[] = {arg0, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    (void)app;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    DccRequestBuffer whole;
    whole.Feed(input);
    DccRequestBuffer pieces;
    qsizetype at = 0;
    size_t step = 0;
    while (at < input.size()) {
        const qsizetype n = 1 + qsizetype(uint8_t(input[qsizetype(step % size_t(input.size()))]) % 7);
        pieces.Feed(input.mid(at, n));
        at += n;
        ++step;
    }
    const auto state = pieces.Feed(QByteArray());
    if (state != whole.Feed(QByteArray()))
        fail("state depends on chunking", QString::fromLatin1(input.left(80).toHex()));
    if (state == DccRequestBuffer::State::Complete) {
        if (whole.Line() != pieces.Line() || whole.Rest() != pieces.Rest())
            fail("line depends on chunking", QString::fromLatin1(input.left(80).toHex()));
        if (whole.Line().contains('\n') || whole.Line().size() > DccRequestBuffer::MaxLine)
            fail("bad request line", QString::fromLatin1(whole.Line().left(80).toHex()));
        if (const std::optional<DccServerRequest> r = ParseDccServerRequest(whole.Line())) {
            if (r->nick.contains(QLatin1Char('\r')) || r->nick.contains(QLatin1Char('\n')))
                fail("line end in nick", r->nick);
            checkName(r->fileName);
        }
    }
    for (const QByteArray &line : input.split('\n'))
        checkName(QString::fromUtf8(line));
    return 0;
}
