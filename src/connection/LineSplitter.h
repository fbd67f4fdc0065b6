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
    bool discarding() const { return m_discarding; }
    qsizetype maxLine() const { return m_maxLine; }

private:
    QByteArray m_tail;
    qsizetype m_maxLine;
    bool m_discarding = false;
    quint64 m_generation = 0;
};

template <class F, class G>
int LineSplitter::feed(const char *data, qsizetype size, F &&onLine, G &&onOverlong)
{
    int overlong = 0;
    if (size <= 0)
        return 0;
    const quint64 generation = m_generation;

    // Next CR and LF at or after a position; each is searched again only
    // once the scan has passed it, so a chunk is scanned in linear time
    // whatever mix of line ends it holds.
    qsizetype cr = -1, lf = -1;
    auto nextEnd = [&](qsizetype from) -> qsizetype {
        if (cr < from) {
            auto *q = static_cast<const char *>(std::memchr(data + from, '\r', size_t(size - from)));
            cr = q ? q - data : size;
        }
        if (lf < from) {
            auto *q = static_cast<const char *>(std::memchr(data + from, '\n', size_t(size - from)));
            lf = q ? q - data : size;
        }
        return cr < lf ? cr : lf;
    };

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
            if (!onOverlong() || generation != m_generation)
                return overlong;
        } else {
            // Moved out first: onLine may clear() or otherwise touch the tail.
            QByteArray line = std::move(m_tail);
            m_tail = QByteArray();
            line.append(data, end);
            if (!onLine(line.constData(), line.size()) || generation != m_generation)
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
                if (!onOverlong() || generation != m_generation)
                    return overlong;
            } else if (!onLine(data + pos, end - pos) || generation != m_generation) {
                return overlong;
            }
        }
        pos = end + 1;
    }

    if (pos < size) {
        if (size - pos > m_maxLine) {
            m_discarding = true;
            ++overlong;
            onOverlong();
        } else {
            m_tail = QByteArray(data + pos, size - pos);
        }
    }
    return overlong;
}
