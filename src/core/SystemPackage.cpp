/*
 * Reads a marker file beside the programs' folder to tell whether a package manager installed
 * them, and words the notice that names the package. An empty name stands for none.
 */
#include "core/SystemPackage.h"

#include <QDir>

#include "platform/GuardedFile.h"

QString SystemPackageName(const QString &binFolder)
{
    if (binFolder.isEmpty())
        return {};
    // With /usr/bin this gives /usr/share/velmora5/system-package.
    const QString marker = QDir::cleanPath(binFolder + QStringLiteral("/../share/velmora5/system-package"));
    const GuardedFile::Result r = GuardedFile::read(marker, 4096);
    if (!r.ok())
        return {};
    // A name as Debian's packages have them; anything else is no marker.
    const QString name = QString::fromUtf8(r.bytes).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (name.isEmpty() || name.size() > 100)
        return {};
    // One capital, blank or underscore makes the whole name count as none.
    for (QChar c : name)
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || c == u'.' || c == u'+' || c == u'-'))
            return {};
    return name;
}

QString SystemPackageUpdateLine(const QString &packageName)
{
    return QStringLiteral("Updates of Velmora5 come from the system's package manager (package ") + packageName +
           QStringLiteral("); the Updater changes none of its files.");
}
