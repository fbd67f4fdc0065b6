#include "windows/ChatFind.h"

namespace {
// How far the text before the matches moved up between two searches: the
// view drops old lines from its top. The matches that stayed keep their
// spacing, which tells them apart; lines added below change nothing here.
qsizetype shiftBetween(const QList<FindMatch> &before, const QList<FindMatch> &after)
{
    if (before.isEmpty() || after.isEmpty())
        return 0;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const qsizetype d = before.at(i).start - after.first().start;
        if (d < 0)
            continue;
        const qsizetype n = std::min<qsizetype>({8, before.size() - i, after.size()});
        bool same = true;
        for (qsizetype j = 0; j < n && same; ++j)
            same = before.at(i + j).start - d == after.at(j).start;
        if (same)
            return d;
    }
    return 0;
}
} // namespace

void ChatFind::SetNeedle(const QString &needle)
{
    if (needle == m_needle)
        return;
    m_needle = needle;
    research(false);
}

void ChatFind::SetMatchCase(bool on)
{
    if (on == m_matchCase)
        return;
    m_matchCase = on;
    research(false);
}

void ChatFind::research(bool sameSearch)
{
    m_wrapped = false;
    qsizetype anchor = m_current >= 0 ? m_matches.at(m_current).start : -1;
    const QList<FindMatch> before = m_matches;
    m_matches = m_needle.isEmpty() ? QList<FindMatch>() : m_search(m_needle, cs());
    // Only the same search's matches tell how far the text moved.
    if (anchor >= 0 && sameSearch)
        anchor = std::max<qsizetype>(0, anchor - shiftBetween(before, m_matches));
    m_current = -1;
    if (m_matches.isEmpty())
        return;
    m_current = int(m_matches.size()) - 1;
    if (anchor < 0)
        return;
    for (int i = 0; i < m_matches.size(); ++i)
        if (m_matches.at(i).start >= anchor) {
            m_current = i;
            break;
        }
}

void ChatFind::step(bool forward)
{
    m_wrapped = false;
    if (m_needle.isEmpty())
        return;
    const bool hadCurrent = m_current >= 0;
    qsizetype from = hadCurrent ? m_matches.at(m_current).start : -1;
    const QList<FindMatch> before = m_matches;
    m_matches = m_search(m_needle, cs());
    // The one shown went with the trimmed lines: on from the top.
    if (from >= 0)
        from -= shiftBetween(before, m_matches);
    m_current = -1;
    const int n = int(m_matches.size());
    if (n == 0)
        return;
    if (!hadCurrent) {
        m_current = forward ? 0 : n - 1;
        return;
    }
    if (forward) {
        for (int i = 0; i < n; ++i)
            if (m_matches.at(i).start > from) {
                m_current = i;
                return;
            }
        m_current = 0;
    } else {
        for (int i = n - 1; i >= 0; --i)
            if (m_matches.at(i).start < from) {
                m_current = i;
                return;
            }
        m_current = n - 1;
    }
    m_wrapped = true;
}

QString ChatFind::Status() const
{
    if (m_needle.isEmpty())
        return QString();
    if (m_matches.isEmpty())
        return QStringLiteral("no match");
    QString s = QStringLiteral("%1 of %2").arg(m_current + 1).arg(m_matches.size());
    if (m_wrapped)
        s += QStringLiteral(" (wrapped)");
    return s;
}
