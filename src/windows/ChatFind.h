#pragma once
// The state of a find in one chat view, without a widget: the text looked
// for, match case, the matches of the last search, which one is current,
// whether the last step went round the end, and the line the find bar
// shows. Each step searches the view again, so lines that came or went in
// the meantime are counted.
//
// A new search (text typed, case switched) keeps to where the reader is:
// the first match at or after the current one, else the last; a first
// search starts at the newest match, the bottom of the view.

#include <QList>
#include <QString>
#include <functional>

#include "core/FindMatch.h"

class ChatFind {
public:
    using Search = std::function<QList<FindMatch>(const QString &needle, Qt::CaseSensitivity cs)>;
    explicit ChatFind(Search search) : m_search(std::move(search)) {}

    void SetNeedle(const QString &needle);
    void SetMatchCase(bool on);
    // The next match further down (F3, Enter), or the previous one further
    // up (Shift+F3, Shift+Enter); past the last or first it goes round.
    void Next() { step(true); }
    void Previous() { step(false); }
    // Searches again where the reader is, as for a changed text.
    void Refresh() { research(true); }

    const QString &Needle() const { return m_needle; }
    bool MatchCase() const { return m_matchCase; }
    const QList<FindMatch> &Matches() const { return m_matches; }
    // Index into Matches(), -1 with none.
    int Current() const { return m_current; }
    bool NoMatch() const { return !m_needle.isEmpty() && m_matches.isEmpty(); }
    bool Wrapped() const { return m_wrapped; }
    // "", "no match", "2 of 5", "1 of 5 (wrapped)".
    QString Status() const;

private:
    void research(bool sameSearch);
    void step(bool forward);
    Qt::CaseSensitivity cs() const { return m_matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive; }

    Search m_search;
    QString m_needle;
    bool m_matchCase = false;
    QList<FindMatch> m_matches;
    int m_current = -1;
    bool m_wrapped = false;
};
