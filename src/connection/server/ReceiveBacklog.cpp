// Received bytes waiting for their slice; the PINGs among them are taken out to be answered at once.
#include "connection/server/ReceiveBacklog.h"

#include <QElapsedTimer>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "connection/protocol/LineSplitter.h"
#include "platform/IniFile.h"

namespace {

// Where "PING" starts in a line that is one, or -1. Tags and a source
// before the command are passed: a PING with tags (a batch's too) asks the
// same as one without.
qsizetype pingAt(const char *line, qsizetype n)
{
    qsizetype at = 0;
    const auto skipWord = [&] {
        while (at < n && line[at] != ' ')
            ++at;
        while (at < n && line[at] == ' ')
            ++at;
    };
    if (n > 0 && line[0] == '@')
        skipWord();
    if (at < n && line[at] == ':')
        skipWord();
    if (n - at < 4 || std::memcmp(line + at, "PING", 4) != 0)
        return -1;
    return n - at == 4 || line[at + 4] == ' ' ? at : -1;
}

// A flood's buffers (the backlog, the socket's, each read) are megabytes
// each, and their sizes vary: once the first of them is freed the C library
// serves the next ones from its heap, and keeps what they took when they are
// freed (28 MB resident for good after the second flood, in an optimised
// build). A backlog of a flood that was caught up gives that memory back to
// the system, at most once a second.
void releaseFreedMemory()
{
#if defined(__GLIBC__)
    static QElapsedTimer last;
    if (last.isValid() && last.elapsed() < 1000)
        return;
    last.start();
    ::malloc_trim(0);
#endif
}

} // namespace

QStringList ReceiveBacklog::Append(const QByteArray &bytes, bool atLineStart)
{
    if (IsEmpty()) {
        m_bytes = bytes;
        m_start = 0;
        m_scan = 0;
        m_scanInLine = !atLineStart;
    } else {
        m_bytes.append(bytes);
    }
    m_largest = qMax(m_largest, Size());
    QStringList pings;
    QByteArray withoutNuls;
    const qsizetype size = m_bytes.size();
    while (m_scan < size) {
        const qsizetype end = LineSplitter::findLineEnd(m_bytes.constData(), m_scan, size);
        if (end == size)
            break; // not complete yet: looked at again with the next bytes
        if (m_scanInLine) {
            m_scanInLine = false;
        } else {
            // The parser drops NUL bytes before it looks at a line (one
            // ahead of the "@" hides no tags there): looked at the same way.
            const char *line = m_bytes.constData() + m_scan;
            qsizetype n = end - m_scan;
            if (Q_UNLIKELY(std::memchr(line, 0, size_t(n)) != nullptr)) {
                withoutNuls = QByteArray(line, n);
                withoutNuls.removeIf([](char c) { return c == 0; });
                line = withoutNuls.constData();
                n = withoutNuls.size();
            }
            if (const qsizetype at = pingAt(line, n); at >= 0) {
                pings << IniFile::decodeLine(QByteArray(line + at, n - at));
                // Line ends in its place: the splitter drops empty lines.
                std::memset(m_bytes.data() + m_scan, '\n', size_t(end - m_scan));
            }
        }
        m_scan = end + 1;
    }
    return pings;
}

void ReceiveBacklog::Consume(qsizetype n)
{
    m_start += n;
    if (m_start >= m_bytes.size()) {
        Clear();
        return;
    }
    if (m_scan < m_start) {
        m_scan = m_start;
        m_scanInLine = false;
    }
    // The handled front goes once it is the larger part.
    if (m_start >= 64 * 1024 && m_start * 2 >= m_bytes.size()) {
        m_bytes.remove(0, m_start);
        m_scan -= m_start;
        m_start = 0;
    }
}

void ReceiveBacklog::Clear()
{
    // Caught up after a flood: its memory goes back.
    if (m_largest >= ReleaseAfterBytes) {
        m_bytes = QByteArray();
        releaseFreedMemory();
    }
    m_largest = 0;
    m_bytes.clear();
    m_start = 0;
    m_scan = 0;
    m_scanInLine = false;
}
