#include "dcc/DccProtocol.h"

#include <QHostAddress>
#include <QTcpSocket>

#include "connection/clsServer.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "core/TextHelpers.h"
#include "dcc/AddressHelpers.h"
#include "platform/IniFile.h"

namespace {
constexpr char CtcpByte = 1;
// A line longer than this without LF is handed over as it is, so a peer
// cannot make the buffer grow without bound.
constexpr qsizetype MaxLine = 64 * 1024;

bool blank(const QByteArray &line)
{
    for (char c : line)
        if (c != ' ')
            return false;
    return true;
}
} // namespace

QString DccOfferAddress(const clsServer *server)
{
    const Program &p = program();
    const QString ini = p.MainIniPath;
    const QString useRouter = ReadKey(ini, Ini::Dcc::DCCUseRouter);
    const std::optional<double> router = IniDouble(useRouter);
    if (router && *router == 1.0) {
        const QString routerIp = ReadKey(ini, Ini::Dcc::DCCRouterIP);
        if (!routerIp.isEmpty())
            return routerIp;
    }
    if (server && server->ServerSocket()) {
        bool ok = false;
        const quint32 v4 = server->ServerSocket()->localAddress().toIPv4Address(&ok);
        if (ok && v4 != 0)
            return NumberToAddress(v4);
    }
    return LocalAddress();
}

QStringList DccChatOfferLines(const QString &nick, const QString &address, qint32 port)
{
    const qint64 number = UnsignedValue(AddressToNumber(address));
    return {QStringLiteral("NOTICE ") + nick + QStringLiteral(" :DCC CHAT (") + address + QLatin1Char(')'),
            QStringLiteral("PRIVMSG ") + nick + QStringLiteral(" :") + QChar(CtcpByte) + QStringLiteral("DCC CHAT chat ") +
                QString::number(number) + QLatin1Char(' ') + QString::number(port) + QChar(CtcpByte)};
}

DccChatLine ParseDccChatLine(const QString &line)
{
    DccChatLine out;
    static const QString marker = QChar(CtcpByte) + QStringLiteral("ACTION");
    // irssi sends CTCPs in a chat behind the word CTCP_MESSAGE.
    static const QString irssiPrefix = QStringLiteral("CTCP_MESSAGE ");
    const qsizetype skip = line.startsWith(irssiPrefix + marker) ? irssiPrefix.size() : 0;
    if (line.mid(skip).startsWith(marker)) {
        out.action = true;
        QString text = line.mid(skip + marker.size());
        if (text.endsWith(QChar(CtcpByte)))
            text.chop(1);
        out.text = text;
        return out;
    }
    out.text = line;
    return out;
}

QByteArray EncodeDccChatLine(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString line = text;
    line.replace(QStringLiteral("\\%C"), QString(ColorChar));
    QByteArray bytes = line.toUtf8();
    // One line per send: a CR or LF inside would start a second line.
    bytes.replace('\r', QByteArray()).replace('\n', QByteArray());
    bytes.append('\n');
    return bytes;
}

namespace {
// A line without CRs, decoded, unless it is blank.
void addLine(QStringList &lines, QByteArray raw)
{
    raw.replace('\r', QByteArray());
    if (!blank(raw))
        lines.append(IniFile::decodeLine(raw));
}

// A complete line, cut into pieces of MaxLine bytes from its start.
void addCut(QStringList &lines, const QByteArray &raw)
{
    if (raw.size() <= MaxLine) {
        addLine(lines, raw);
        return;
    }
    for (qsizetype at = 0; at < raw.size(); at += MaxLine)
        addLine(lines, raw.mid(at, MaxLine));
}
} // namespace

QStringList DccLineBuffer::Feed(const QByteArray &data)
{
    QStringList lines;
    m_pending.append(data);
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = m_pending.indexOf('\n', start);
        if (lf < 0)
            break;
        addCut(lines, m_pending.mid(start, lf - start));
        start = lf + 1;
    }
    // A peer that never sends LF cannot make the buffer grow without bound:
    // whole pieces are handed over as they fill, the same cut a complete
    // line gets.
    while (m_pending.size() - start > MaxLine) {
        addLine(lines, m_pending.mid(start, MaxLine));
        start += MaxLine;
    }
    m_pending.remove(0, start);
    return lines;
}

QStringList DccLineBuffer::Flush()
{
    QStringList lines;
    addLine(lines, m_pending);
    m_pending.clear();
    return lines;
}
