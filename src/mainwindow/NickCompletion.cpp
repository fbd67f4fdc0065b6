/*
 * Completes text in an input box when Tab is pressed. Tab first handles a line ending in a channel
 * prefix, then chooses by window kind: the own nick, a member cycle or the query partner. In a
 * channel, cycle finds the word, picks the next match and hands it to insertCandidate, which lets
 * the NICKCOMPLETE script replace it. The match list, its index and the hook's position persist
 * between Tabs, so the owner has to call the reset methods when other keys end a cycle.
 */
#include "mainwindow/NickCompletion.h"

#include "core/Services.h"
#include "mainwindow/InputBox.h"

namespace {
QString completionWithoutBreaks(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// An empty word matches every nick, so Tab in an empty single-line box offers the first member or
// the query partner.
bool startsWithWord(const QString &nick, const QString &word)
{
    return nick.size() >= word.size() &&
           QStringView(nick).left(word.size()).compare(word, Qt::CaseInsensitive) == 0;
}
} // namespace

// Leaves the remembered hook position alone; ResetHook clears that.
void NickCompletion::ResetCycle()
{
    m_index = 0;
    m_matches.clear();
}

// Returns positions in the whole text, not in the line. With "hi bo" on a line starting at 10 and
// the caret at 15, the last blank is at 2, so the word is "bo" from 13 to 15. With ok false there
// is nothing to replace.
NickCompletion::Word NickCompletion::wordAtCaret(const InputBox &box)
{
    Word w;
    const QString line = box.MultiLine() ? box.CurrentLine() : completionWithoutBreaks(box.Text());
    const int lineStart = box.CurrentLineStart();
    if (!line.contains(QLatin1Char(' '))) {
        w.ok = true;
        w.wholeLine = true;
        w.start = lineStart;
        w.end = lineStart + int(line.size());
        w.text = line;
        return w;
    }
    const int caret = box.Caret();
    // The clamp matters because QString::left with a negative length returns the whole string.
    const QString before = line.left(std::max(0, caret - lineStart));
    if (before.isEmpty() || before.back() == QLatin1Char(' '))
        return w; // nothing typed before the caret to complete
    const int blank = int(before.lastIndexOf(QLatin1Char(' ')));
    w.ok = true;
    w.start = lineStart + blank + 1;
    w.end = caret;
    w.text = before.mid(blank + 1);
    return w;
}

void NickCompletion::replace(InputBox &box, const Word &word, const QString &text)
{
    box.Select(word.start, word.end - word.start);
    box.Insert(text);
}

bool NickCompletion::Tab(InputBox &box, const CompletionContext &context)
{
    const bool multi = box.MultiLine();
    const QString line = multi ? box.CurrentLine() : completionWithoutBreaks(box.Text());
    if (multi && line.isEmpty())
        return false;

    auto putText = [&](const QString &text) {
        if (multi) {
            box.Insert(text);
        } else {
            box.CaretToEnd();
            box.Insert(text);
        }
    };

    using W = CompletionContext::Window;
    if (context.connectionHeld && !line.isEmpty()) {
        // With "/join #" typed in channel "#qt", this inserts "qt". The key is used up even when
        // the prefix doesn't fit the channel, so no nick completion follows a bare prefix.
        const QString last = line.right(1);
        if (context.channelTypes.contains(last)) {
            if (context.window == W::Channel && context.channelName.startsWith(last))
                putText(context.channelName.mid(1));
            return true;
        }
    }
    if (context.window == W::Console) {
        if (context.serverKey != 0 && context.ownNick)
            putText(context.ownNick());
        return true;
    }
    if (context.window == W::Channel) {
        cycle(box, context);
        return true;
    }
    if (context.window == W::Query) {
        const Word word = wordAtCaret(box);
        if (word.ok && startsWithWord(context.partner, word.text)) {
            replace(box, word, context.partner);
            if (word.wholeLine && !multi)
                box.CaretToEnd();
        }
        return true;
    }
    return true;
}

void NickCompletion::cycle(InputBox &box, const CompletionContext &context)
{
    const Word word = wordAtCaret(box);
    if (!word.ok)
        return;
    // Matches are collected only at the start of a cycle. On later Tabs the word at the caret is
    // usually the last candidate, so filtering by it again would lose the others.
    if (m_index == 0) {
        m_matches.clear();
        if (context.members) {
            for (const QString &nick : context.members())
                if (startsWithWord(nick, word.text))
                    m_matches.append(nick);
        }
        if (m_matches.isEmpty())
            return;
        m_index = 1;
    } else {
        if (m_matches.isEmpty()) {
            m_index = 0;
            return;
        }
        // The index is 1-based and wraps: with three matches it runs 1, 2, 3, 1. It never returns
        // to 0 here, as that would start a new search.
        if (++m_index > m_matches.size())
            m_index = 1;
    }
    insertCandidate(box, word);
}

void NickCompletion::insertCandidate(InputBox &box, const Word &word)
{
    ScriptArgs args{m_matches.at(m_index - 1)};
    const QString result = RunScriptValue(QStringLiteral("NICKCOMPLETE"), args);
    if (result.isEmpty()) {
        // A chained hook may have stored a value into the entry it was given.
        const QString candidate = args.value(0).toString();
        // Stored back so that the next round of the cycle offers the changed text.
        m_matches[m_index - 1] = candidate;
        replace(box, word, candidate);
        return;
    }
    if (m_hookStart == 0) {
        // Position 0 is kept as -1 because 0 means that nothing is remembered.
        m_hookStart = word.start == 0 ? -1 : word.start;
        box.Select(word.start, word.end - word.start);
    } else {
        // Replaces the whole text the hook gave last time. If that was "Mr bob", wordAtCaret would
        // find just "bob" and leave "Mr " behind.
        box.Select(m_hookStart < 0 ? 0 : m_hookStart, m_hookLength);
    }
    m_hookLength = int(result.size());
    box.Insert(result);
}
