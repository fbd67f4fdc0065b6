/*
 * Converts IPv4 addresses between dotted text, 32-bit numbers and raw network bytes, and builds
 * the name look-ups, the search for the own address and the file side of DCC transfers on top.
 * Both look-ups return an empty string on failure and hand the message to one shared reporter,
 * which picks the output from the key. Nothing is kept between calls: connections, colours and the
 * default packet size are read from program() each time. SignedValue, EncodePosition and
 * ReadFileBlock reject bad input by throwing RuntimeError.
 */
#include "dcc/AddressHelpers.h"

#include <QFile>
#include <arpa/inet.h>
#include <cmath>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/AddText.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "platform/GuardedFile.h"
#include "windows/frmConsole.h"

namespace {

constexpr qint64 TwoTo32 = qint64(1) << 32;

void reportUnresolved(const QString &text, qint32 key)
{
    if (key == -1)
        return;
    Program &p = program();
    const QString line = QStringLiteral("* Unable to resolve Address ") + text;
    const int color = p.ColorSlots[11];
    if (key == 0) {
        // Straight into the console's first view, without a time stamp.
        ChildWindow *console = p.OpenWindows ? p.OpenWindows->Console() : nullptr;
        // Without a console, or when its object is no frmConsole, the line is dropped silently.
        if (auto *form = console ? qobject_cast<frmConsole *>(console->Object()) : nullptr)
            AddTextToRTB(form->View(0), line, color, false);
        return;
    }
    AddTextCurrent(line, key, color, Activity::Message);
}

// The IPv4 address of a connection's connected socket, or "" when it has
// none.
QString socketLocalAddress(const clsServer *server)
{
    quint32 v4 = 0;
    // The null test must stay first, and v4 counts only once toIPv4 has succeeded.
    if (!server || !server->SocketIsConnected() || !server->SocketLocalAddress().toIPv4(&v4))
        return QString();
    return NumberToAddress(v4);
}

} // namespace

QString NumberToAddress(qint64 number)
{
    // The mask makes both readings of a number agree: -1062731775 and 3232235521 both become
    // 0xC0A80001, printed as 192.168.0.1.
    const quint32 v = quint32(quint64(number) & 0xFFFFFFFFu);
    return QString::number(v >> 24) + QLatin1Char('.') + QString::number((v >> 16) & 0xFF) + QLatin1Char('.')
        + QString::number((v >> 8) & 0xFF) + QLatin1Char('.') + QString::number(v & 0xFF);
}

qint32 AddressToNumber(const QString &address)
{
    in_addr parsed{};
    if (inet_aton(address.toLatin1().constData(), &parsed) == 0)
        return -1;
    // inet_aton stores the address in network order; ntohl puts the first part into the top byte
    // on any machine.
    return qint32(ntohl(parsed.s_addr));
}

qint64 UnsignedValue(qint32 value)
{
    // A failed AddressToNumber (-1) comes out as 4294967295.
    return value >= 0 ? qint64(value) : qint64(value) + TwoTo32;
}

qint32 SignedValue(double value)
{
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // rejected too.
    if (!(value >= 0) || value >= double(TwoTo32))
        throw RuntimeError(6, QStringLiteral("Overflow"));
    // Half to even, as the conversion of the original rounds.
    const qint64 whole = qint64(std::nearbyint(value));
    // Rounding can still reach the limit after the first test: 4294967295.5 is a tie and goes to
    // the even 4294967296.
    if (whole >= TwoTo32)
        throw RuntimeError(6, QStringLiteral("Overflow"));
    return whole > qint64(0x7FFFFFFF) ? qint32(whole - TwoTo32) : qint32(whole);
}

QString LocalHostName()
{
    char name[256] = {};
    // The last byte is withheld from gethostname and stays zero, so a name that fills the buffer
    // is still terminated.
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return QStringLiteral("Unknown");
    return QString::fromLocal8Bit(name);
}

QString LocalAddress()
{
    Program &p = program();
    if (p.Connections) {
        if (clsServer *current = p.Connections->Server(qint16(p.CurrentServerKey))) {
            const QString own = socketLocalAddress(current);
            if (!own.isEmpty())
                return own;
        }
        for (const auto &controller : p.Connections->NewEnum()) {
            const QString own = controller ? socketLocalAddress(controller->Server()) : QString();
            if (!own.isEmpty())
                return own;
        }
    }
    // The first IPv4 address of an interface that is up, in the system's
    // order.
    ifaddrs *list = nullptr;
    QString found;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs *i = list; i && found.isEmpty(); i = i->ifa_next) {
            // An interface may carry no address at all, so the pointer is tested before its family
            // is read.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
                continue;
            const quint32 v4 = ntohl(reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr);
            // A top byte of 127 is loopback, which peers cannot reach. Setting found also ends the
            // loop.
            if ((v4 >> 24) != 127)
                found = NumberToAddress(v4);
        }
        ::freeifaddrs(list);
    }
    return found.isEmpty() ? QStringLiteral("Unknown") : found;
}

QString ResolveAddress(const QString &host, qint32 key)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *answer = nullptr;
    QString result;
    const QByteArray name = host.toUtf8();
    // A NUL inside the name would end the C string early, and a different, shorter host would be
    // looked up.
    if (!name.isEmpty() && !name.contains('\0') && getaddrinfo(name.constData(), nullptr, &hints, &answer) == 0) {
        for (const addrinfo *a = answer; a; a = a->ai_next) {
            if (a->ai_family != AF_INET || !a->ai_addr)
                continue;
            const auto *sin = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
            // sin_addr is already in network order, so its four bytes are the dotted parts in
            // sequence and need no ntohl.
            result = BytesToAddress(QByteArray(reinterpret_cast<const char *>(&sin->sin_addr), 4));
            break;
        }
    }
    if (answer)
        freeaddrinfo(answer);
    if (result.isEmpty())
        reportUnresolved(host, key);
    return result;
}

QString ResolveHostName(const QString &address, qint32 key)
{
    const qint32 number = AddressToNumber(address);
    if (number == -1)
        return QString();
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(quint32(number));
    char host[NI_MAXHOST] = {};
    QString result;
    // NI_NAMEREQD makes an address without a name fail; otherwise its digits would come back as if
    // they were the host name.
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&sin), sizeof sin, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD)
        == 0)
        result = QString::fromUtf8(host).left(255);
    if (result.isEmpty())
        reportUnresolved(address, key);
    return result;
}

QString BytesToAddress(const QByteArray &bytes)
{
    // The cast to quint8 keeps bytes from 128 up positive: 0xC0 gives 192, not -64.
    auto at = [&](int i) { return i < bytes.size() ? QString::number(quint8(bytes[i])) : QStringLiteral("0"); };
    return at(0) + QLatin1Char('.') + at(1) + QLatin1Char('.') + at(2) + QLatin1Char('.') + at(3);
}

QByteArray EncodePosition(qint64 value)
{
    if (value < 0)
        throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
    // Position 4294967301 (2^32 + 5) is sent as 00 00 00 05.
    const quint32 v = quint32(quint64(value) & 0xFFFFFFFFu);
    QByteArray out(4, '\0');
    out[0] = char(v >> 24);
    out[1] = char((v >> 16) & 0xFF);
    out[2] = char((v >> 8) & 0xFF);
    out[3] = char(v & 0xFF);
    return out;
}

qint64 DecodePosition(const QByteArray &bytes)
{
    double total = 0;
    for (qsizetype k = 1; k <= bytes.size(); ++k) {
        // The weight follows the place from the left, so 00 01 alone already gives 65536, and
        // bytes after the fourth add only fractions, which the rounding below settles.
        total += double(quint8(bytes[k - 1])) * std::pow(256.0, double(4 - k));
        total = std::nearbyint(total);
    }
    return qint64(total);
}

QByteArray ReadFileBlock(const QString &path, qint64 offset, qint64 blockSize)
{
    // Sent files are streamed, not capped; but only a regular file is opened.
    QFile file;
    QString problem;
    if (!GuardedFile::openStream(file, path, QIODevice::ReadOnly, &problem)) {
        // A reason given by openStream is passed on as error 75; without one the failure counts as
        // a missing file.
        if (!problem.isEmpty())
            throw RuntimeError(75, problem);
        throw RuntimeError(53, QStringLiteral("File not found"));
    }
    // Tested after the open, so a file that cannot be opened is reported ahead of a bad offset.
    if (offset < 0)
        throw RuntimeError(63, QStringLiteral("Bad record number"));
    const qint64 length = file.size();
    if (offset >= length)
        return QByteArray();
    if (blockSize <= 0)
        blockSize = program().DccPacketSize > 0 ? program().DccPacketSize : 1024;
    // The last block is shortened: with 2500 bytes, offset 2048 and block size 1024, 452 bytes are
    // read.
    const qint64 count = qMin(blockSize, length - offset);
    if (!file.seek(offset))
        throw RuntimeError(75, QStringLiteral("Path/File access error"));
    return file.read(count);
}
