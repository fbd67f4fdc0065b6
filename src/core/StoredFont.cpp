/*
 * Builds a font from a stored name and size, remembering which families the system has.
 */
#include "core/StoredFont.h"

#include <QFontDatabase>
#include <QHash>

bool HasFontFamily(const QString &family)
{
    static QHash<QString, bool> known;
    const auto it = known.constFind(family);
    if (it != known.constEnd())
        return *it;
    const bool ok = !family.isEmpty() && family.size() <= 100 && QFontDatabase::hasFamily(family);
    // Emptied once it holds 513 names, before the next goes in; forgotten names are simply looked
    // up again.
    if (known.size() > 512)
        known.clear();
    known.insert(family, ok);
    return ok;
}

QFont StoredFont(const QString &family, int pointSize)
{
    QFont f = HasFontFamily(family) ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (pointSize > 0)
        f.setPointSize(pointSize);
    return f;
}
