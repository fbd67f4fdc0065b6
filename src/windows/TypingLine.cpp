/*
 * Tracks which nicks are typing and turns that into one line of text that appears and vanishes by
 * itself. The widget's Set, Remove, Rename, Clear and CheckExpiry each change the hints and then
 * call refresh(), which sets the timer for the earliest expiry and rebuilds the text. The label is
 * touched only when that text differs, and shownChanged is raised only when the line goes from
 * empty to filled or back.
 */
#include "windows/TypingLine.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <algorithm>

#include "connection/protocol/ServerTables.h"
#include "platform/Clock.h"

namespace {
// A nick as the line shows it: control characters (colour codes a hostile
// server put in a name) are left out.
QString typingShownNick(const QString &nick)
{
    // Works on a copy for display: the entry keeps the nick as received, so later lookups still
    // match it.
    QString out;
    out.reserve(nick.size());
    for (const QChar c : nick)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            out += c;
    return out;
}

// Needs at least one name, which Text() ensures. Three names give "alice, bob and carol" plus the
// plural ending; a fourth switches to the nameless phrase.
QString typingPhrase(const QStringList &names, const char *one, const char *many, const char *several)
{
    if (names.size() > TypingHints::MaxNamed)
        return QString::fromLatin1(several);
    if (names.size() == 1)
        return names.first() + QString::fromLatin1(one);
    return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           names.last() + QString::fromLatin1(many);
}
} // namespace

// ---- TypingHints ------------------------------------------------------------------

std::vector<TypingHints::Entry>::iterator TypingHints::find(QStringView nick)
{
    // Nicks compare under the server's case mapping, so with Rfc1459 "[a" and "{a" are the same
    // entry. The iterator is void after an insertion or erasure.
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [&](const Entry &e) { return IrcEquals(e.nick, nick, m_mapping); });
}

void TypingHints::Set(const QString &nick, TypingState state, qint64 now)
{
    auto it = find(nick);
    if (state == TypingState::Done) {
        if (it != m_entries.end())
            m_entries.erase(it);
        return;
    }
    // An active notice at 1000 runs out at 7000, a paused one at 31000.
    const qint64 expires = now + (state == TypingState::Active ? ActiveMs : PausedMs);
    // A repeat updates the entry in place, so the names keep their order in the text and nobody is
    // pushed out.
    if (it != m_entries.end()) {
        it->state = state;
        it->heard = now;
        it->expires = expires;
        return;
    }
    if (int(m_entries.size()) >= MaxNicks) {
        // The front entry is the one that started first, not necessarily the one silent longest,
        // because repeats do not move entries; hence the search by heard.
        const auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                             [](const Entry &a, const Entry &b) { return a.heard < b.heard; });
        m_entries.erase(oldest);
    }
    m_entries.push_back({nick, state, now, expires});
}

void TypingHints::Remove(QStringView nick)
{
    if (auto it = find(nick); it != m_entries.end())
        m_entries.erase(it);
}

void TypingHints::Rename(QStringView oldNick, const QString &newNick)
{
    const auto it = find(oldNick);
    if (it == m_entries.end())
        return;
    // A rename onto a nick that is typing too: one person, whose newer
    // notice counts.
    const auto other = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const Entry &e) { return &e != &*it && IrcEquals(e.nick, newNick, m_mapping); });
    // The entry being renamed was excluded from the search, so a change of letter case alone,
    // "bob" to "Bob", ends here rather than as a merge with itself.
    if (other == m_entries.end()) {
        it->nick = newNick;
        return;
    }
    if (it->heard > other->heard) {
        other->state = it->state;
        other->heard = it->heard;
        other->expires = it->expires;
    }
    // The name is written before the erase, which may shift the vector and invalidate other.
    other->nick = newNick;
    m_entries.erase(it);
}

QStringList TypingHints::Nicks() const
{
    QStringList nicks;
    for (const Entry &e : m_entries)
        nicks << e.nick;
    return nicks;
}

void TypingHints::Expire(qint64 now)
{
    // An entry whose expiry equals now is already over.
    std::erase_if(m_entries, [&](const Entry &e) { return e.expires <= now; });
}

qint64 TypingHints::NextExpiry() const
{
    // Every entry is looked at, since they are in starting order and the two states last different
    // times.
    qint64 next = -1;
    for (const Entry &e : m_entries)
        if (next < 0 || e.expires < next)
            next = e.expires;
    return next;
}

QString TypingHints::Text() const
{
    // Paused nicks are named only when nobody is active: alice active and bob paused gives "alice
    // is typing".
    QStringList active, paused;
    for (const Entry &e : m_entries)
        (e.state == TypingState::Active ? active : paused) << typingShownNick(e.nick);
    if (!active.isEmpty())
        return typingPhrase(active, " is typing", " are typing", "several people are typing");
    if (!paused.isEmpty())
        return typingPhrase(paused, " has paused typing", " have paused typing", "several people have paused typing");
    return QString();
}

// ---- TypingLine -------------------------------------------------------------------

TypingLine::TypingLine(QWidget *parent) : QLabel(parent), m_clock(&TickCount)
{
    setObjectName(QStringLiteral("lblTyping"));
    // Nicks are the server's text: never read as markup.
    setTextFormat(Qt::PlainText);
    setIndent(4);
    QFont f = font();
    f.setItalic(true);
    setFont(f);
    setForegroundRole(QPalette::PlaceholderText);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TypingLine::CheckExpiry);
    hide();
}

int TypingLine::LineHeight() const
{
    // Goes by the text rather than isVisible(), which is also false while a parent window is
    // hidden.
    return m_text.isEmpty() ? 0 : QFontMetrics(font()).height() + 4;
}

void TypingLine::Set(const QString &nick, TypingState state, CaseMapping mapping)
{
    // The mapping must be in place first, because the hints look the nick up with it.
    m_hints.setCaseMapping(mapping);
    m_hints.Set(nick, state, m_clock());
    refresh();
}

void TypingLine::Remove(const QString &nick)
{
    // With nothing tracked there is neither text nor timer to update, so the common case costs one
    // test.
    if (m_hints.IsEmpty())
        return;
    m_hints.Remove(nick);
    refresh();
}

void TypingLine::Rename(const QString &oldNick, const QString &newNick)
{
    if (m_hints.IsEmpty())
        return;
    m_hints.Rename(oldNick, newNick);
    refresh();
}

void TypingLine::Clear()
{
    if (m_hints.IsEmpty())
        return;
    m_hints.Clear();
    refresh();
}

void TypingLine::CheckExpiry()
{
    // A timer may fire a little early: it is set again from what is left.
    m_due = -1;
    m_hints.Expire(m_clock());
    refresh();
}

void TypingLine::refresh()
{
    // A flood of notices from one nick moves no timer unless the next
    // expiry moves.
    if (const qint64 next = m_hints.NextExpiry(); next != m_due) {
        m_due = next;
        // With the next expiry at 7000 and the clock at 1000 the timer gets 6001 ms. The lower
        // bound of 1 serves entries already overdue, the upper one keeps the value within int.
        if (next < 0)
            m_timer.stop();
        else
            m_timer.start(int(std::clamp<qint64>(next - m_clock() + 1, 1, TypingHints::PausedMs + 1)));
    }
    const QString text = m_hints.Text();
    if (text == m_text)
        return;
    // Must be read before m_text is replaced, as it tells whether the line appears or goes.
    const bool wasShown = !m_text.isEmpty();
    m_text = text;
    elide();
    if (wasShown != !m_text.isEmpty()) {
        setVisible(!m_text.isEmpty());
        // Raised last, so a slot that asks LineHeight() gets the new height. Going from one typist
        // to two raises nothing.
        Q_EMIT shownChanged();
    }
}

void TypingLine::elide()
{
    // A long nick must not widen the window: the label shows what fits.
    setText(QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, std::max(0, width() - 2 * indent())));
    // The tooltip holds the full text that the label may have cut.
    setToolTip(m_text);
}

void TypingLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Cuts again from m_text, not from the label's text, so a wider line gets back what was
    // elided.
    elide();
}
