#pragma once
// Tab completion in the input boxes: the rest of the active channel's name
// after a typed channel prefix, the own nick in the console, a cycle through
// the matching members of a channel (NickMatches, offered to the scripts'
// NICKCOMPLETE hook) and the partner's nick in a query.
//
// The word to complete is the text between the last blank before the caret
// (or the start of the caret's line) and the caret; a line without a blank is
// completed as a whole. Candidates go in exactly as stored, with nothing
// added. The replacement is that word or that line itself: taking the word
// after the box's last blank, or the last n characters of the whole text,
// while the caret stands elsewhere cut text that was not the word.

#include <QString>
#include <QStringList>
#include <functional>

class InputBox;

struct CompletionContext {
    enum class Window { Other, Console, Channel, Query };
    Window window = Window::Other;
    // CurrentServerKey and whether Connections holds it.
    int serverKey = 0;
    bool connectionHeld = false;
    // The connection's channel-type characters, in their order.
    QStringList channelTypes;
    // The own nick of the connection (console).
    std::function<QString()> ownNick;
    // Channel window: its name and its members' nicks in the order they were
    // added (asked only on the first Tab of a cycle).
    QString channelName;
    std::function<QStringList()> members;
    // Query window: the partner's nick.
    QString partner;
};

class NickCompletion {
public:
    // Tab in the box; false when the key is left to the box (an empty line of
    // the multi-line box).
    bool Tab(InputBox &box, const CompletionContext &context);

    // Back to idle: NickMatchIndex 0 and no candidates.
    void ResetCycle();
    // NickMatchIndex 0, candidates kept (Backspace in the multi-line box).
    void ResetIndex() { m_index = 0; }
    // Forget where the hook's text went (every key other than Tab).
    void ResetHook() { m_hookStart = 0; }

    const QStringList &NickMatches() const { return m_matches; }
    int NickMatchIndex() const { return m_index; }
    int NickHookStart() const { return m_hookStart; }
    int NickHookLength() const { return m_hookLength; }

private:
    struct Word {
        bool ok = false;
        bool wholeLine = false;
        int start = 0;
        int end = 0;
        QString text;
    };
    static Word wordAtCaret(const InputBox &box);
    void cycle(InputBox &box, const CompletionContext &context);
    void insertCandidate(InputBox &box, const Word &word);
    static void replace(InputBox &box, const Word &word, const QString &text);

    QStringList m_matches; // NickMatches without its unused entry 0
    int m_index = 0;       // 1-based entry inserted last; 0 idle
    int m_hookStart = 0;   // 0 nothing remembered; -1 position 0
    int m_hookLength = 0;
};
