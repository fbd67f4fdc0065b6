/*
 * Prepares folders, an environment and a process so that a program runs as a user who cannot write
 * its own installation. Under root, GiveToProgramUser() hands folders to nobody and
 * RunAsProgramUser() makes the child take the same id; otherwise both keep the current user.
 * UserEnvironment() only returns the variables, so the caller has to set them on the process.
 */
#include "support/InstalledTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace InstalledTree {

QStringList FilesUnder(const QString &root, bool withState)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // With root "/opt/x" the file "/opt/x/bin/p" becomes "/bin/p".
        QString entry = path.mid(root.size());
        if (withState) {
            const QFileInfo info(path);
            entry += QStringLiteral(" %1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
        }
        files << entry;
    }
    // The iterator promises no order; sorted lists can be compared directly.
    files.sort();
    return files;
}

void OpenForReading(const QString &root)
{
    ::chmod(QFile::encodeName(root).constData(), 0755);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // chmod follows links, so it would change the target, which may lie outside root.
        if (info.isSymLink())
            continue;
        ::chmod(QFile::encodeName(path).constData(), info.isDir() || info.isExecutable() ? 0555 : 0444);
    }
}

bool GiveToProgramUser(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray path = QFile::encodeName(folder);
    // Only root can give a folder away.
    if (::geteuid() == 0 && ::chown(path.constData(), NobodyId, NobodyId) != 0)
        return false;
    return ::chmod(path.constData(), 0700) == 0;
}

QProcessEnvironment UserEnvironment(const QString &base)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = base + QStringLiteral("/home");
    const QString runtime = base + QStringLiteral("/runtime");
    // Each level is given on its own: mkpath creates missing parents, but the chown reaches only
    // the last folder.
    GiveToProgramUser(home);
    GiveToProgramUser(home + QStringLiteral("/.local"));
    GiveToProgramUser(home + QStringLiteral("/.local/share"));
    GiveToProgramUser(home + QStringLiteral("/.config"));
    GiveToProgramUser(runtime);
    ::chmod(QFile::encodeName(base).constData(), 0755);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return env;
}

void RunAsProgramUser(QProcess &process)
{
    if (::geteuid() != 0)
        return;
    // Runs in the child before the program is loaded. The group changes first, because after
    // setuid the right to change it is gone.
    process.setChildProcessModifier([] {
        if (::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)
            ::_exit(97);
    });
}

} // namespace InstalledTree
