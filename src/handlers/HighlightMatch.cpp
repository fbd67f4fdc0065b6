/*
 * Scans the highlight entries in one pass without stopping early, so the index returned is the
 * last match.
 */
#include "handlers/HighlightMatch.h"

#include "core/SettingsRecords.h"

int LastHighlightMatch(const QString &text, const QString &ownNick, const QList<TextHighlight> &entries)
{
    int matched = -1;
    for (int i = 0; i < int(entries.size()); ++i) {
        const QString &entry = entries[i].Text;
        if (entry.startsWith(QLatin1Char(';')))
            continue;
        const QString &pattern = entry == QLatin1String("$me") ? ownNick : entry;
        // An unknown own nick gives an empty pattern, which contains() would find everywhere.
        if (!pattern.isEmpty() && text.contains(pattern, Qt::CaseSensitive))
            matched = i;
    }
    return matched;
}
