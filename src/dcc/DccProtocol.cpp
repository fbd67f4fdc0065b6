#include "dcc/DccProtocol.h"

#include <algorithm>
#include <utility>

#include "connection/server/clsServer.h"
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
constexpr qsizetype MaxLine = DccChatMaxLine;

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
    if (server) {
        quint32 v4 = 0;
        if (server->SocketLocalAddress().toIPv4(&v4) && v4 != 0)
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

// The text goes out as UTF-8, not as one byte per character: a byte per
// character cannot carry anything past U+00FF (the euro sign, every CJK
// character, an emoji would be lost or turned into other characters), and
// today's clients read a chat as UTF-8, as our own reader does first
// (DccLineBuffer). ASCII, which is most of what is typed, is the same bytes
// either way.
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

// The first MaxLine bytes of a longer line, not ending inside a UTF-8
// character.
QByteArray cutLine(const char *p, qsizetype n)
{
    qsizetype keep = std::min(n, MaxLine);
    if (keep < n)
        while (keep > 0 && (uchar(p[keep]) & 0xC0) == 0x80 && MaxLine - keep < 4)
            --keep;
    return QByteArray(p, keep);
}
} // namespace

QStringList DccLineBuffer::Feed(const QByteArray &data)
{
    QStringList lines;
    qsizetype from = 0;
    if (m_skipping) {
        // The rest of a line that was cut: dropped up to its LF.
        const qsizetype lf = data.indexOf('\n');
        if (lf < 0)
            return lines;
        m_skipping = false;
        from = lf + 1;
    }
    m_pending.append(data.constData() + from, data.size() - from);
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = m_pending.indexOf('\n', start);
        if (lf < 0)
            break;
        if (lf - start > MaxLine) {
            addLine(lines, cutLine(m_pending.constData() + start, lf - start));
            ++m_cut;
        } else {
            addLine(lines, m_pending.mid(start, lf - start));
        }
        start = lf + 1;
    }
    // A line longer than MaxLine is cut as the server connection cuts its
    // lines: its start is kept and the rest is not held at all, so a peer
    // that never sends LF cannot make the buffer grow.
    if (m_pending.size() - start > MaxLine) {
        addLine(lines, cutLine(m_pending.constData() + start, m_pending.size() - start));
        ++m_cut;
        m_skipping = true;
        m_pending.clear();
        return lines;
    }
    m_pending.remove(0, start);
    return lines;
}

int DccLineBuffer::TakeCut()
{
    return std::exchange(m_cut, 0);
}

QStringList DccLineBuffer::Flush()
{
    QStringList lines;
    addLine(lines, m_pending);
    m_pending.clear();
    return lines;
}

QString CleanDccChatText(const QString &text)
{
    const auto kept = [](char16_t u) {
        return u == 0x02 || u == 0x03 || u == 0x04 || u == 0x0F || u == 0x11 || u == 0x16 || u == 0x1D || u == 0x1E ||
               u == 0x1F;
    };
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if ((u < 32 && !kept(u)) || u == 127)
            break;
    }
    if (i == text.size())
        return text; // the usual case: nothing to change
    QString out = text;
    for (; i < out.size(); ++i) {
        const char16_t u = out[i].unicode();
        if (u < 32 && !kept(u))
            out[i] = QChar(char16_t(0x2400 + u));
        else if (u == 127)
            out[i] = QChar(char16_t(0x2421));
    }
    return out;
}
