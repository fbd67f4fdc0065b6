/*
 * Serves the default data files from the resources built into the program and writes them to disk
 * where nothing stands yet. InstallMissing walks the program's list, WriteIfMissing checks the
 * target, and Content fetches the bytes that are then written. Content accepts names from both
 * lists, but InstallMissing uses only the first, so profile files are written only when asked for
 * by name.
 */
#include "resources/DefaultFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/GuardedFile.h"

// A resource in a static library is registered only when asked for (and
// the macro works only outside namespaces).
static void initDefaultResources()
{
    Q_INIT_RESOURCE(defaults);
}

namespace {

QString resourcePath(const QString &name)
{
    return QStringLiteral(":/defaults/") + name;
}

} // namespace

namespace DefaultFiles {

QStringList Names()
{
    return {QStringLiteral("pop-console.ini"),  QStringLiteral("pop-channel.ini"),
            QStringLiteral("pop-nicklist.ini"), QStringLiteral("pop-query.ini"),
            QStringLiteral("command-menu.ini"), QStringLiteral("help-commands.ini"),
            QStringLiteral("aliases.ini"),      QStringLiteral("ServerList.ini"),
            QStringLiteral("scripts/events.ini"), QStringLiteral("scripts/commands.ini")};
}

QStringList ProfileNames()
{
    return {QStringLiteral("profile/pop-console.ini"), QStringLiteral("profile/pop-channel.ini"),
            QStringLiteral("profile/pop-nicklist.ini"), QStringLiteral("profile/aliases.ini")};
}

QByteArray Content(const QString &name)
{
    if (!Names().contains(name) && !ProfileNames().contains(name))
        return {};
    initDefaultResources();
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // CR LF is folded to LF first; otherwise a line already ending in CR LF would come out as CR
    // CR LF.
    bytes.replace("\r\n", "\n");
    bytes.replace('\n', "\r\n");
    return bytes;
}

bool WriteIfMissing(const QString &name, const QString &path, bool ownerOnly)
{
    // Whatever the user has there stays, even a dangling link.
    const QFileInfo info(path);
    // exists() follows a link and is false for a dangling one, hence the separate link test.
    if (info.exists() || info.isSymLink())
        return true;
    const QByteArray bytes = Content(name);
    // Empty bytes mean an unknown name, an unreadable resource or an empty one; each counts as a
    // failure and leaves the disk untouched.
    if (bytes.isEmpty())
        return false;
    // Names such as "scripts/events.ini" need their subfolder made first.
    QDir().mkpath(info.absolutePath());
    return GuardedFile::replaceWhole(path, bytes,
                                     ownerOnly ? std::optional<QFileDevice::Permissions>(QFileDevice::ReadOwner |
                                                                                        QFileDevice::WriteOwner)
                                               : std::nullopt)
        .ok;
}

QStringList InstallMissing(const QString &programFolder)
{
    QStringList failed;
    for (const QString &name : Names()) {
        if (!WriteIfMissing(name, programFolder + name))
            failed.append(name);
    }
    return failed;
}

} // namespace DefaultFiles
