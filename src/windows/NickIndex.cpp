#include "windows/NickIndex.h"

#include <QChar>

namespace {
// The next code point of [p, end) with its letter case folded; nicks are
// mostly ASCII, which folds without a table.
inline char32_t nextFolded(const char16_t *&p, const char16_t *end)
{
    char32_t c = *p++;
    if (c < 0x80)
        return c - u'A' < 26u ? c + 32 : c;
    if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
        c = QChar::surrogateToUcs4(char16_t(c), *p++);
    return QChar::toCaseFolded(c);
}
} // namespace

quint32 NickKey::Hash(QStringView nick)
{
    quint32 h = 2166136261u;
    const char16_t *p = nick.utf16();
    const char16_t *end = p + nick.size();
    while (p < end)
        h = (h ^ nextFolded(p, end)) * 16777619u;
    return h ^ (h >> 15);
}

bool NickKey::Same(QStringView a, QStringView b)
{
    const char16_t *p = a.utf16(), *pe = p + a.size();
    const char16_t *q = b.utf16(), *qe = q + b.size();
    while (p < pe && q < qe) {
        if (*p == *q && *p < 0x80) {
            ++p;
            ++q;
            continue;
        }
        if (nextFolded(p, pe) != nextFolded(q, qe))
            return false;
    }
    return p == pe && q == qe;
}
