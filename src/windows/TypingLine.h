#pragma once
// Who is typing in a channel or query, from other clients' typing notices,
// shown on a line of its own under the chat view; never as text in it, with
// no activity level, sound or script event.
//
// TypingHints keeps the state without a widget: each nick's last notice and
// when it runs out ("active" after 6 s without a repeat, "paused" after
// 30 s; "done", a message from the nick, leaving or a nick change end or
// move it). It follows at most MaxNicks nicks per window: a new one pushes
// out the one heard from longest ago, so endless distinct nicks cost no more.
//
// TypingLine is the widget: a plain-text label, hidden while nobody types,
// with one timer for the next expiry.

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "connection/protocol/TypingNotice.h"
#include "core/OpenWindows.h"

class TypingHints {
public:
    static constexpr qint64 ActiveMs = 6000;
    static constexpr qint64 PausedMs = 30000;
    static constexpr int MaxNicks = 16;
    // Names said before the line becomes "several people ...".
    static constexpr int MaxNamed = 3;

    void setCaseMapping(CaseMapping mapping) { m_mapping = mapping; }
    // A notice from nick at now (monotonic milliseconds).
    void Set(const QString &nick, TypingState state, qint64 now);
    void Remove(QStringView nick);
    void Rename(QStringView oldNick, const QString &newNick);
    void Clear() { m_entries.clear(); }
    // Drops what ran out by now.
    void Expire(qint64 now);
    // When the next entry runs out; -1 with none.
    qint64 NextExpiry() const;
    bool IsEmpty() const { return m_entries.empty(); }
    int Count() const { return int(m_entries.size()); }
    // The nicks followed, in the order they started.
    QStringList Nicks() const;
    // "alice is typing", "alice and bob are typing", "alice, bob and carol
    // are typing", "several people are typing"; with nobody active, the same
    // for those who paused ("alice has paused typing"); "" with nobody.
    QString Text() const;

private:
    struct Entry {
        QString nick;
        TypingState state;
        qint64 heard;
        qint64 expires;
    };
    std::vector<Entry>::iterator find(QStringView nick);

    std::vector<Entry> m_entries; // in the order they started
    CaseMapping m_mapping = CaseMapping::Rfc1459;
};

class TypingLine : public QLabel {
    Q_OBJECT
public:
    explicit TypingLine(QWidget *parent = nullptr);

    void Set(const QString &nick, TypingState state, CaseMapping mapping);
    void Remove(const QString &nick);
    void Rename(const QString &oldNick, const QString &newNick);
    void Clear();
    // The whole text (the label may show it elided); "" while hidden.
    QString Hint() const { return m_text; }
    // Nicks followed now.
    int Count() const { return m_hints.Count(); }
    // The height the window gives the line while it shows, 0 while hidden.
    int LineHeight() const;

    // The clock expiries are measured with (tests); TickCount() by default.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // What the timer does: drops what ran out and shows the rest.
    void CheckExpiry();

Q_SIGNALS:
    // The line appeared or went: the window lays its views out again.
    void shownChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void elide();

    TypingHints m_hints;
    QTimer m_timer;
    qint64 m_due = -1; // what the timer is set for
    std::function<qint64()> m_clock;
    QString m_text;
};
