/*
 * Chooses where a program keeps its files: its own folder when writable, otherwise a per-user data
 * folder, created on demand and given links to the sibling programs.
 */
#include "core/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString ProgramDataFolder(const QString &applicationFolder)
{
    QString folder = QDir::fromNativeSeparators(applicationFolder);
    // "/opt/app/" and "/opt/app" both become "/opt/app", so the joins below add exactly one slash.
    if (folder.endsWith(u'/'))
        folder.chop(1);
    if (QFileInfo(folder).isWritable())
        return folder + u'/';
    const QString data =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/velmora5");
    QDir().mkpath(data);
    // The programs start each other from their program folder.
    for (const char *name : {"Velmora5", "Trevalin", "Profile", "Updater"}) {
        const QString installed = folder + u'/' + QLatin1String(name);
        const QString link = data + u'/' + QLatin1String(name);
        // exists() follows links and answers false for a dangling one, so isSymLink() is asked
        // too.
        if (QFileInfo::exists(installed) && !QFileInfo(link).isSymLink() && !QFileInfo::exists(link))
            QFile::link(installed, link);
    }
    return data + u'/';
}
