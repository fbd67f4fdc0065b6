#pragma once
// The history of the lines sent from the single-line input box (InputHistory,
// HistoryIndex and DoHistory of the main window) and the walk through it with
// Up and Down. Lives as long as the main window; never saved.
//
// Entries are the lines as typed, control codes included: nothing here strips
// or formats them.

#include <QString>
#include <QStringList>
#include <optional>

class InputHistory {
public:
    // 61, not 60: the store drops its oldest entry only once it holds more
    // than 60 before an append.
    static constexpr int MaxEntries = 61;

    // Appends a line unless it is empty, blanks only or exactly "&"; then
    // HistoryIndex is one past the newest entry.
    void DoHistory(const QString &text);

    const QStringList &Entries() const { return m_entries; }
    int Count() const { return int(m_entries.size()); }
    // 1-based recall position; Count() + 1 after every append.
    int HistoryIndex() const { return m_index; }
    void setHistoryIndex(int index) { m_index = index; }

    // What a history key does to the single-line box.
    struct Step {
        // The box's new text; nullopt leaves the box as it is.
        std::optional<QString> text;
        // Whether the key asks for the input focus afterwards.
        bool focus = false;
    };
    // Up with the box showing boxText: the newest entry first, then older
    // ones; stops at the oldest. A typed, unsent line is dropped.
    Step Up(const QString &boxText);
    // Down: newer entries, then a fresh empty line. A typed, unsent line is
    // stored first.
    Step Down(const QString &boxText);

private:
    QStringList m_entries;
    int m_index = 1;
};
