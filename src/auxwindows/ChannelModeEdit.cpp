/*
 * Turns edits of a channel's modes into MODE text. ModeLetters cuts the set letters out of a mode
 * string; ModeChange walks a fixed letter order, compares the ticked boxes with those letters and
 * gathers added letters, removed letters and parameters separately before joining them.
 * BanRemovalLines stands apart and splits a list of masks into MODE lines.
 */
#include "auxwindows/ChannelModeEdit.h"

namespace {
// The limit must stand before the key: ModeChange assigns the limit to params outright and appends
// the key to it, so with k first the limit would overwrite the key.
constexpr char Order[] = "tnimpslk";
}

bool ChannelModeBoxes::ticked(QChar letter) const
{
    switch (letter.unicode()) {
    case 't': return t;
    case 'n': return n;
    case 'i': return i;
    case 'm': return m;
    case 'p': return p;
    case 's': return s;
    case 'k': return k;
    case 'l': return l;
    default: return false;
    }
}

void ChannelModeBoxes::setTicked(QChar letter, bool on)
{
    switch (letter.unicode()) {
    case 't': t = on; break;
    case 'n': n = on; break;
    case 'i': i = on; break;
    case 'm': m = on; break;
    case 'p': p = on; break;
    case 's': s = on; break;
    case 'k': k = on; break;
    case 'l': l = on; break;
    default: break;
    }
}

QString ModeLetters(const QString &modeString)
{
    if (!modeString.startsWith(QLatin1Char('+')))
        return QString();
    return modeString.mid(1).section(QLatin1Char(' '), 0, 0);
}

// With current letters "tnk" and the boxes t and l ticked, limit "10" and key text "key", n and k
// go to minus and l to plus, which gives "+l-nk 10 key".
QString ModeChange(const ChannelModeState &current, const ChannelModeBoxes &boxes)
{
    QString plus, minus, params;
    for (const char *c = Order; *c; ++c) {
        const QChar letter = QLatin1Char(*c);
        const bool on = boxes.ticked(letter);
        const bool was = current.has(letter);
        if (letter == u'l') {
            // A ticked limit goes out again whether or not it changed.
            if (on) {
                plus += letter;
                params = boxes.limit;
            } else if (was) {
                minus += letter;
            }
        } else if (letter == u'k') {
            // The key text goes out when the tick flips; with k ticked before and after, the box's
            // text is not read.
            if (on == was)
                continue;
            (on ? plus : minus) += letter;
            if (!boxes.key.isEmpty())
                params = params.isEmpty() ? boxes.key : params + QLatin1Char(' ') + boxes.key;
        } else if (on && !was) {
            plus += letter;
        } else if (!on && was) {
            minus += letter;
        }
    }
    QString change = QLatin1Char('+') + plus;
    if (!minus.isEmpty())
        change += QLatin1Char('-') + minus;
    if (!params.isEmpty())
        change += QLatin1Char(' ') + params;
    return change;
}

QStringList BanRemovalLines(const QString &channel, const QStringList &masks, int maxModes)
{
    const int batch = maxModes > 0 ? maxModes : 3;
    QStringList lines;
    // Five masks with a batch of 3 give one "-bbb" and one "-bb" line, as mid() stops at the end
    // of the list; no masks give no lines.
    for (qsizetype from = 0; from < masks.size(); from += batch) {
        const QStringList part = masks.mid(from, batch);
        lines << QStringLiteral("MODE ") + channel + QStringLiteral(" -") + QString(part.size(), QLatin1Char('b')) +
                     QLatin1Char(' ') + part.join(QLatin1Char(' '));
    }
    return lines;
}
