/*
 * Computes reply lines, mode changes and reply spacing from plain values, with no window or
 * connection involved. The functions keep no state; CtcpReplyLimit alone remembers something
 * between calls, and its caller supplies the clock. Own mode changes take two steps: the text is
 * parsed into ordered steps, which are then applied to the current letters.
 */
#include "handlers/ServerReplyRules.h"

#include <algorithm>

#include "core/TextHelpers.h"

namespace {
constexpr QChar CtcpDelimiter(1);
} // namespace

QString PongLine(const QString &pingLine)
{
    QStringView line(pingLine);
    if (line.startsWith(QLatin1Char(':'))) {
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        if (blank < 0)
            return QString();
        // ":srv PING :abc" becomes "PING :abc" here, and the answer is "PONG :abc".
        line = line.mid(blank + 1).trimmed();
    }
    if (!line.startsWith(QLatin1String("PING"), Qt::CaseInsensitive))
        return QString();
    QStringView rest = line.mid(4);
    // A longer word such as "PINGED" is no PING; a bare "PING" is, and gives a bare "PONG".
    if (!rest.isEmpty() && rest[0] != QLatin1Char(' '))
        return QString();
    return QStringLiteral("PONG") + rest.toString();
}

QString CtcpReplyLine(const QString &nick, const QString &body)
{
    const QString head = QStringLiteral("NOTICE ") + nick + QStringLiteral(" :") + CtcpDelimiter;
    // Measured in UTF-8 bytes, since a nick may take more bytes than characters. The head already
    // holds the opening delimiter, and the 1 keeps room for the closing one, which must survive
    // the cut.
    const qsizetype room = ServerLineBytes - head.toUtf8().size() - 1;
    return head + CutToUtf8Bytes(body, room) + CtcpDelimiter;
}

QString CtcpTimeBody(const QDateTime &now)
{
    return QStringLiteral("TIME ") + now.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
}

CtcpReplyLimit::Verdict CtcpReplyLimit::Offer(qint64 nowMs)
{
    // Five offers at time 0 are answered, the sixth gives DropAndSay and the seventh DropQuietly;
    // at 500 one token is back and the next is answered. The first call only records the time, as
    // the budget starts full.
    if (m_last >= 0 && nowMs > m_last)
        m_tokens = std::min<double>(Burst, m_tokens + double(nowMs - m_last) / double(RefillMs));
    // Never moves back, so a clock that jumps backwards cannot earn the same time twice.
    m_last = std::max(m_last, nowMs);
    if (m_tokens >= 1.0) {
        m_tokens -= 1.0;
        m_said = false;
        return Verdict::Answer;
    }
    if (m_said)
        return Verdict::DropQuietly;
    m_said = true;
    return Verdict::DropAndSay;
}

QString LagText(const QString &duration)
{
    return QStringLiteral(" { Lag ") + duration + QStringLiteral(" }");
}

QString AutoAwayLine(int intervalMs)
{
    return QStringLiteral("/away Auto-Away after ") + QString::number(intervalMs / 60000) + QStringLiteral(" minutes");
}

QList<OwnModeStep> ParseOwnModes(const QString &modes)
{
    QList<OwnModeStep> steps;
    bool on = true;
    // Only the mode word: parameters after a blank are no letters.
    const QStringView word = QStringView(modes).left(modes.indexOf(QLatin1Char(' ')) < 0 ? modes.size()
                                                                                        : modes.indexOf(QLatin1Char(' ')));
    for (QChar c : word) {
        if (c == QLatin1Char('+'))
            on = true;
        else if (c == QLatin1Char('-'))
            on = false;
        else if (c.isLetter())
            steps.append({c, on});
    }
    // "+i-w x" gives i on, then w off; the x after the blank is not read.
    return steps;
}

QString ApplyOwnModes(QString current, const QList<OwnModeStep> &steps)
{
    for (const OwnModeStep &s : steps) {
        if (s.on) {
            // Keeps each letter single: "iw" with o on and i off becomes "wo".
            if (!current.contains(s.letter))
                current.append(s.letter);
        } else {
            current.remove(s.letter);
        }
    }
    return current;
}

int MatchingHighlight(const QList<TextHighlight> &highlights, const QString &message)
{
    int match = -1;
    for (int i = 0; i < highlights.size(); ++i) {
        const QString &text = highlights[i].Text;
        if (text.isEmpty() || text.startsWith(QLatin1Char(';')))
            continue;
        if (message.contains(text, Qt::CaseSensitive))
            match = i;
    }
    return match;
}

bool AwayReplyDue(qint64 lastSentMs, qint64 nowMs)
{
    // The gap must exceed 60000 ms, so a reply exactly one minute later still waits.
    return lastSentMs == 0 || nowMs - lastSentMs > 60000;
}
