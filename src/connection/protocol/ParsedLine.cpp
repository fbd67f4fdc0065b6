// A received line taken apart into words, and its events' argument strings.
#include "connection/protocol/ParsedLine.h"
#include "connection/protocol/ParseSupport.h"

#include <cstring>

namespace {

// Position of the first blank at or after from, or size when there is none.
// Eight characters at a time where the processor allows: words are short,
// so a library search call per word would cost more than it saves.
qsizetype nextBlank(const char16_t *d, qsizetype from, qsizetype size)
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi16(' ');
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, blank));
        if (mask != 0)
            return i + (__builtin_ctz(unsigned(mask)) >> 1);
    }
#endif
    while (i < size && d[i] != u' ')
        ++i;
    return i;
}

// Writes the views one after another into slot, reusing its storage when no
// receiver kept it and it is not far larger than needed: a kept copy holds on
// to all of it. Names (nicks, hosts, channels) are often kept and stay close
// to their size; texts are seldom kept and vary more, so their storage may be
// larger before it is made again.
QString &fillSlot(QString &slot, bool name, QStringView a, QStringView b, QStringView c)
{
    const qsizetype n = a.size() + b.size() + c.size();
    const qsizetype cap = slot.capacity();
    const qsizetype most = name ? 2 * n + 64 : 4 * n + 1024;
    if (!slot.isDetached() || cap < n || cap > most) {
        QString fresh;
        fresh.reserve(qMax<qsizetype>(n, 24));
        fresh.append(a).append(b).append(c);
        slot = std::move(fresh);
        return slot;
    }
    slot.resize(n);
    QChar *out = slot.data();
    for (QStringView v : {a, b, c}) {
        if (!v.isEmpty())
            std::memcpy(out, v.data(), size_t(v.size()) * sizeof(QChar));
        out += v.size();
    }
    return slot;
}

} // namespace

ParsedLine::ParsedLine(QStringView line, ArgSlots *argSlots, const qsizetype *starts, qsizetype startCount)
    : m_line(line), m_base(line.startsWith(QLatin1Char(':')) ? 1 : 0), m_slots(argSlots), m_scanned(m_base)
{
    if (starts) {
        m_st = starts;
        m_count = startCount;
        m_scanned = line.size();
        return;
    }
    m_starts.append(m_base);
    m_st = m_starts.constData();
    m_count = 1;
}

void ParsedLine::subscriptError()
{
    ConnectionParse::subscriptError();
}

void ParsedLine::makeOwnSlots()
{
    m_ownSlots = std::make_unique<ArgSlots>();
    m_slots = m_ownSlots.get();
}

void ParsedLine::scanMore(qsizetype n) const
{
    const auto *d = reinterpret_cast<const char16_t *>(m_line.data());
    const qsizetype size = m_line.size();
    while (m_scanned < size && (n < 0 || m_starts.size() <= n)) {
        const qsizetype i = nextBlank(d, m_scanned, size);
        if (i == size) {
            m_scanned = size;
            break;
        }
        m_starts.append(i + 1);
        m_scanned = i + 1;
    }
    m_st = m_starts.constData();
    m_count = m_starts.size();
}

QStringView ParsedLine::wordsFromView(int n) const
{
    return hasWord(n) ? m_line.mid(m_st[n]) : QStringView();
}

QStringView ParsedLine::wordsFromNoColonView(int n) const
{
    QStringView v = wordsFromView(n);
    if (v.startsWith(QLatin1Char(':')))
        v = v.mid(1);
    return v;
}

QStringView ParsedLine::sourceNickView() const
{
    const QStringView src = source();
    const qsizetype bang = FindChar(src, u'!');
    return bang <= 0 ? src : src.left(bang);
}

QStringView ParsedLine::sourceAddressView() const
{
    const QStringView src = source();
    const qsizetype bang = FindChar(src, u'!');
    return bang < 0 ? src : src.mid(bang + 1);
}


QString &ParsedLine::arg(Slot s, QStringView v)
{
    return fillSlot(slot(s), s <= Host, v, {}, {});
}

QString &ParsedLine::arg(Slot s, QStringView a, QStringView b, QStringView c)
{
    return fillSlot(slot(s), s <= Host, a, b, c);
}

QString &ParsedLine::arg(Slot s, const QString &v)
{
    QString &out = slot(s);
    out = v;
    return out;
}
