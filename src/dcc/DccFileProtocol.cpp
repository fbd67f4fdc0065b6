/*
 * Builds the two lines of a file offer and decodes what comes back on the direct connections.
 * DccAckReader and DccRequestBuffer keep incomplete input between Feed calls, so data can be
 * passed in as it arrives; the other functions hold no state. A request line completed by the
 * buffer has its line end removed and can go to ParseDccServerRequest.
 */
#include "dcc/DccFileProtocol.h"


#include "dcc/AddressHelpers.h"

namespace {
constexpr char FileCtcpByte = 1;

} // namespace

QStringList DccFileOfferLines(const QString &nick, const QString &address, qint32 port, const QString &fileName,
                              qint64 size)
{
    const qint64 number = UnsignedValue(AddressToNumber(address));
    return {QStringLiteral("NOTICE ") + nick + QStringLiteral(" :DCC Send ") + fileName + QStringLiteral(" (") +
                address + QLatin1Char(')'),
            QStringLiteral("PRIVMSG ") + nick + QStringLiteral(" :") + QChar(FileCtcpByte) + QStringLiteral("DCC SEND ") +
                fileName + QLatin1Char(' ') + QString::number(number) + QLatin1Char(' ') + QString::number(port) +
                QLatin1Char(' ') + QString::number(size) + QChar(FileCtcpByte)};
}

QList<quint32> DccAckReader::Feed(const QByteArray &bytes)
{
    m_partial += bytes;
    QList<quint32> out;
    qsizetype i = 0;
    for (; i + 4 <= m_partial.size(); i += 4) {
        const auto *b = reinterpret_cast<const uchar *>(m_partial.constData() + i);
        out << ((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]));
    }
    // Up to three bytes stay for the next call: six bytes give one acknowledgement and leave two.
    m_partial.remove(0, i);
    return out;
}

qint64 AckPosition(quint32 ack, qint64 sent)
{
    constexpr qint64 wrap = qint64(1) << 32;
    // Borrows the high half of sent. With sent at 4294967396, ack 50 gives 4294967346, while ack
    // 4294967290 first lands above sent and is moved down by 2^32 to 4294967290.
    qint64 pos = (sent & ~(wrap - 1)) | qint64(ack);
    if (pos > sent)
        pos -= wrap;
    return pos;
}

std::optional<DccServerRequest> ParseDccServerRequest(const QByteArray &raw)
{
    QByteArray line = raw;
    line.replace('\r', QByteArray()).replace('\n', QByteArray());
    const qsizetype blank = line.indexOf(' ');
    if (blank < 0)
        return std::nullopt;
    bool ok = false;
    const int code = line.left(blank).toInt(&ok);
    if (!ok)
        return std::nullopt;
    DccServerRequest r;
    r.code = code;
    const QString rest = QString::fromUtf8(line.mid(blank + 1));
    if (code != 120) {
        r.nick = rest;
        return r;
    }
    const QStringList words = rest.split(QLatin1Char(' '));
    r.nick = words.value(0);
    const qint64 size = words.value(1).toLongLong(&ok);
    r.size = ok && size >= 0 ? size : -1;
    // Taken from the unsplit text so that blanks in the name survive: "bob 500 my file.txt" gives
    // "my file.txt".
    r.fileName = rest.section(QLatin1Char(' '), 2);
    return r;
}

DccRequestBuffer::State DccRequestBuffer::Feed(const QByteArray &bytes)
{
    // After completion new bytes are stream data; after TooLong they are dropped.
    if (m_state == State::Complete)
        m_rest += bytes;
    if (m_state != State::Waiting)
        return m_state;
    m_pending += bytes;
    const qsizetype lf = m_pending.indexOf('\n');
    if (lf < 0) {
        if (m_pending.size() > MaxLine)
            m_state = State::TooLong;
        return m_state;
    }
    // An overlong line can arrive together with its LF and so never meet the size test above. A CR
    // before the LF counts towards the limit.
    if (lf > MaxLine) {
        m_state = State::TooLong;
        return m_state;
    }
    m_line = m_pending.left(lf);
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    m_rest = m_pending.mid(lf + 1);
    m_pending.clear();
    m_state = State::Complete;
    return m_state;
}
