#include "core/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

#include "platform/IniFile.h"

namespace {
// Every settings file write goes through the INI layer; it asks this rule.
[[maybe_unused]] const bool passwordFilesKeptPrivate = [] {
    IniFile::setPrivateFileRule(IsPasswordFile);
    return true;
}();
} // namespace

bool MakePrivatePath(const QString &folder)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    if (clean.isEmpty())
        return false;
    if (QFileInfo(clean).isDir())
        return true;
    // The missing folders, deepest last.
    QStringList missing;
    QString at = clean;
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    QDir root;
    for (const QString &path : missing)
        if (!root.mkdir(path, OwnerFolderMode) && !QFileInfo(path).isDir())
            return false;
    return QFileInfo(clean).isDir();
}

bool OpenPrivateAppend(QFile &file, QIODevice::OpenMode extra)
{
    return file.open(QIODevice::WriteOnly | QIODevice::Append | extra, OwnerFileMode);
}

bool IsPasswordFile(const QString &path)
{
    const QFileInfo info(QDir::fromNativeSeparators(path));
    const QString name = info.fileName();
    if (name.compare(QLatin1String("servers.ini"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("velmora.ini"), Qt::CaseInsensitive) == 0)
        return true;
    return name.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive) &&
           QFileInfo(info.path()).fileName().compare(QLatin1String("Profiles"), Qt::CaseInsensitive) == 0;
}
