/*
 * Finds a shared library and hands out one function from it. ModuleCandidates builds the ordered
 * path list, and LoadModuleEntry walks it until a file both loads and has the entry, gathering a
 * reason for each existing file that fails.
 */
#include "platform/ModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

QStringList ModuleCandidates(const QString &fileName, const QString &installedRelative, const QString &built)
{
    const QString dir = QCoreApplication::applicationDirPath();
    QStringList list{dir + QLatin1Char('/') + fileName, QDir::cleanPath(dir + QLatin1Char('/') + installedRelative)};
    // A path already listed would only be tried, and reported, twice.
    if (!built.isEmpty() && !list.contains(built))
        list << built;
    return list;
}

QFunctionPointer LoadModuleEntry(const QStringList &candidates, const char *entry, QString &error)
{
    QStringList errors;
    for (const QString &path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        // Destroying a QLibrary does not unload the library, so the returned pointer outlives this
        // object.
        QLibrary library(path);
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library.load()) {
            errors << library.errorString();
            continue;
        }
        if (QFunctionPointer found = library.resolve(entry))
            return found;
        // QLibrary leaves "Unknown error" here.
        errors << path + QStringLiteral(": no \"") + QLatin1String(entry) + QStringLiteral("\" in it");
    }
    // Missing files add no reason, so "not found" appears only when no candidate existed.
    error = errors.isEmpty() ? QFileInfo(candidates.value(0)).fileName() + QStringLiteral(" not found")
                             : errors.join(QStringLiteral("; "));
    return nullptr;
}
