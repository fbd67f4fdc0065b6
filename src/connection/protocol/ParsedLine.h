#pragma once
// A received line taken apart into words, and the argument strings its
// events are raised with.
//
// Word positions: for a line that began with ":", word 0 is the source, word
// 1 the command word, word 2 the own nick of a numeric reply or the target of
// a command, and the parameters start at word 3. Words are cut at every
// single blank, so two blanks in a row give an empty word.
//
// Words are views into the line, which lives as long as its handling. What an
// event hands on is written into the connection's argument strings (see
// ParsedLine::arg): a receiver that does not keep an argument costs no
// allocation, and one that keeps it (a copy shares the string) makes the next
// line start a fresh one.

#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Position of the first c in text at or after from, or -1. Inline: the texts
// searched per line (a source, a word) are short, and a library call would
// cost more than the search.
inline qsizetype FindChar(QStringView text, char16_t c, qsizetype from = 0)
{
    const auto *d = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype size = text.size();
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi16(short(c));
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, needle)))
            return i + (__builtin_ctz(unsigned(mask)) >> 1);
    }
#endif
    for (; i < size; ++i)
        if (d[i] == c)
            return i;
    return -1;
}

class ParsedLine {
public:
    // The strings an event's arguments are written into; one set per nesting
    // level of the parser. Slots are chosen by meaning, so a slot keeps about
    // the same size from line to line.
    enum Slot { Channel, Nick, Host, Text, Trigger, Extra, Extra2, SlotCount };
    struct ArgSlots {
        QString s[SlotCount];
    };

    // line: the received line without its line end; it must outlive this.
    // starts: the start of every word of the line, when the caller found
    // them while it read the line (else they are found as they are asked
    // for); they must outlive this too.
    ParsedLine(QStringView line, ArgSlots *argSlots = nullptr, const qsizetype *starts = nullptr,
               qsizetype startCount = 0);
    ParsedLine(QString &&, ArgSlots * = nullptr) = delete;

    // The line without one leading ":".
    QStringView textView() const { return m_line.mid(m_base); }
    QString text() const { return textView().toString(); }
    // The line as handed in (with its leading ":").
    QStringView raw() const { return m_line; }
    int lastIndex() const
    {
        scanTo(-1);
        return int(m_count) - 1;
    }
    bool hasWord(int n) const
    {
        if (n < 0)
            return false;
        if (n >= m_count)
            scanTo(n);
        return n < m_count;
    }
    // Throws a subscript error when the line has no word n.
    QStringView wordView(int n) const
    {
        if (n < 0 || n + 1 >= m_count) {
            if (!hasWord(n))
                subscriptError();
            scanTo(qsizetype(n) + 1); // where the word ends
        }
        const qsizetype start = m_st[n];
        const qsizetype end = n + 1 < m_count ? m_st[n + 1] - 1 : m_line.size();
        return m_line.mid(start, end - start);
    }
    QString word(int n) const { return wordView(n).toString(); }
    // Words n to the end joined by their blanks, no colon removed; "" when
    // the line has no word n.
    QString wordsFrom(int n) const { return wordsFromView(n).toString(); }
    QStringView wordsFromView(int n) const;
    // wordsFrom without one leading ":".
    QStringView wordsFromNoColonView(int n) const;
    QString wordsFromNoColon(int n) const { return wordsFromNoColonView(n).toString(); }
    QStringView command() const { return hasWord(1) ? wordView(1) : QStringView(); }
    QStringView source() const { return wordView(0); }
    // Words 3 on without one leading ":".
    QStringView paramsView() const { return wordsFromNoColonView(3); }
    QString params() const { return paramsView().toString(); }
    // The source's text before its first "!" (all of it when it has none or
    // begins with one).
    QStringView sourceNickView() const;
    QString sourceNick() const { return sourceNickView().toString(); }
    // The source's text after its first "!" (all of it when it has none).
    QStringView sourceAddressView() const;

    // Argument strings for an event: the view (or the views joined) written
    // into the slot, which is returned for the raise. Write every argument
    // of an event just before raising it: a receiver may change them.
    QString &arg(Slot slot, QStringView v);
    QString &arg(Slot slot, QStringView a, QStringView b, QStringView c = {});
    QString &arg(Slot slot, const QString &v);
    QString &arg(Slot slot, const char16_t *literal) { return arg(slot, QStringView(literal)); }

    // The step a branch is at, for the error log.
    int step = 10;
    // Nesting level of the parse (0 for a line of the byte stream).
    int level = 0;

private:
    // Finds word starts until word n has one or the line has ended (n < 0:
    // to the end). Branches read the first few words; the blanks of a long
    // trailing text are only looked for when something asks for them.
    void scanTo(qsizetype n) const
    {
        if (m_scanned < m_line.size() && (n < 0 || m_count <= n))
            scanMore(n);
    }
    void scanMore(qsizetype n) const;
    [[noreturn]] static void subscriptError();
    QString &slot(Slot s)
    {
        if (!m_slots)
            makeOwnSlots();
        return m_slots->s[s];
    }
    void makeOwnSlots();

    QStringView m_line;
    qsizetype m_base = 0; // 1 when the line began with ":"
    ArgSlots *m_slots;
    std::unique_ptr<ArgSlots> m_ownSlots; // past the connection's nesting levels
    mutable QVarLengthArray<qsizetype, 32> m_starts;
    mutable const qsizetype *m_st;        // the word starts known so far
    mutable qsizetype m_count = 0;        // how many
    mutable qsizetype m_scanned = 0; // blanks before this position are known
};
