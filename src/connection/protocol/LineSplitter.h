#pragma once
// Cuts the byte stream of a server connection into IRC lines.
//
// A line ends at CR LF, at a lone CR or at a lone LF; empty lines are dropped.
// Every complete line of a chunk is handed on at once, and only the unfinished
// tail is kept for the next chunk. The tail is capped: a line that grows past
// the cap without a line end is thrown away up to its next line end, so a peer
// that never ends a line cannot exhaust memory and the lines after it still
// arrive. Bytes are split here, before any decoding, so a multi-byte character
// never straddles a decision.

#include <QByteArray>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class LineSplitter {
public:
    // Far above the 512 bytes (8 KiB with tags) a legal line may take.
    static constexpr qsizetype DefaultMaxLine = 64 * 1024;

    explicit LineSplitter(qsizetype maxLine = DefaultMaxLine) : m_maxLine(maxLine) {}

    // Calls onLine(const char *data, qsizetype size) for each complete,
    // non-empty line of data, in order, and onOverlong() in the place of a
    // line that is being dropped for its length. Either returns false to stop
    // (the rest of the chunk is then dropped, as after clear()); clear() from
    // inside them also ends the call. Returns the number of over-long lines
    // whose dropping began during this call. Not re-entrant: a caller that
    // may be re-entered from the callbacks queues its data instead.
    template <class F, class G>
    int feed(const char *data, qsizetype size, F &&onLine, G &&onOverlong);
    template <class F>
    int feed(const char *data, qsizetype size, F &&onLine)
    {
        return feed(data, size, onLine, [] { return true; });
    }

    // Called from inside onLine: feed returns after this line, and
    // consumed() tells how much of the chunk it took (the rest is for a
    // later feed, which goes on where this one stopped).
    void pause() { m_pause = true; }
    // The bytes of the last chunk that feed took: all of them, unless it
    // was paused or stopped.
    qsizetype consumed() const { return m_consumed; }

    // Forgets the unfinished tail (connect, close).
    void clear()
    {
        m_tail.clear();
        m_discarding = false;
        ++m_generation;
    }

    // Drops the unfinished line and everything up to the next line end
    // (bytes of the stream were lost, so the line cannot be trusted).
    void discardCurrentLine()
    {
        m_tail.clear();
        m_discarding = true;
    }

    qsizetype pendingSize() const { return m_tail.size(); }

    // Position of the first CR or LF in data[from, size), or size.
    static qsizetype findLineEnd(const char *data, qsizetype from, qsizetype size)
    {
        qsizetype i = from;
#if defined(__SSE2__)
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        const auto ends = [&](qsizetype at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
            return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        };
        for (; i + 32 <= size; i += 32) {
            const unsigned mask = ends(i) | ends(i + 16) << 16;
            if (mask != 0)
                return i + __builtin_ctz(mask);
        }
        if (i + 16 <= size) {
            if (const unsigned mask = ends(i))
                return i + __builtin_ctz(mask);
            i += 16;
        }
#endif
        while (i < size && data[i] != '\r' && data[i] != '\n')
            ++i;
        return i;
    }
    bool discarding() const { return m_discarding; }
    qsizetype maxLine() const { return m_maxLine; }

private:
    QByteArray m_tail;
    QByteArray m_joined; // a line whose start came with an earlier chunk
    qsizetype m_maxLine;
    bool m_discarding = false;
    bool m_pause = false;
    qsizetype m_consumed = 0;
    quint64 m_generation = 0;
};

template <class F, class G>
int LineSplitter::feed(const char *data, qsizetype size, F &&onLine, G &&onOverlong)
{
    int overlong = 0;
    m_pause = false;
    m_consumed = size;
    if (size <= 0)
        return 0;
    const quint64 generation = m_generation;
    // After the line that ends at end: a pause asked for keeps the rest.
    auto paused = [&](qsizetype end) {
        if (!m_pause)
            return false;
        m_pause = false;
        m_consumed = end + 1;
        return true;
    };

    // The next CR or LF at or after a position, found in one pass over the
    // bytes (sixteen at a time where the processor allows).
    auto nextEnd = [&](qsizetype from) -> qsizetype { return LineSplitter::findLineEnd(data, from, size); };

    qsizetype pos = 0;
    if (m_discarding || !m_tail.isEmpty()) {
        const qsizetype end = nextEnd(0);
        if (end == size) {
            if (m_discarding)
                return 0;
            if (m_tail.size() + size > m_maxLine) {
                m_tail.clear();
                m_discarding = true;
                onOverlong();
                return 1;
            }
            m_tail.append(data, size);
            return 0;
        }
        pos = end + 1;
        if (m_discarding) {
            m_discarding = false;
        } else if (m_tail.size() + end > m_maxLine) {
            m_tail.clear();
            ++overlong;
            if (!onOverlong() || generation != m_generation || paused(end))
                return overlong;
        } else {
            // Joined in a buffer of its own (onLine may clear() the tail);
            // both keep their storage from chunk to chunk.
            m_joined.resize(0);
            m_joined.append(m_tail).append(data, end);
            m_tail.resize(0);
            if (!onLine(m_joined.constData(), m_joined.size()) || generation != m_generation)
                return overlong;
            if (paused(end))
                return overlong;
        }
    }

    while (pos < size) {
        const qsizetype end = nextEnd(pos);
        if (end == size)
            break;
        if (end > pos) {
            if (end - pos > m_maxLine) {
                ++overlong;
                if (!onOverlong() || generation != m_generation || paused(end))
                    return overlong;
            } else if (!onLine(data + pos, end - pos) || generation != m_generation) {
                return overlong;
            }
            if (paused(end))
                return overlong;
        }
        pos = end + 1;
    }

    if (pos < size) {
        if (size - pos > m_maxLine) {
            m_discarding = true;
            ++overlong;
            onOverlong();
        } else {
            m_tail.resize(0);
            m_tail.append(data + pos, size - pos);
        }
    }
    return overlong;
}
