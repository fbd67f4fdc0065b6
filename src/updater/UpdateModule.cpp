#include "updater/UpdateModule.h"

#include "platform/ModuleLoader.h"

QString UpdateModuleInstalledPath()
{
    return QStringLiteral(VELMORA_UPDATE_MODULE_INSTALLED);
}

QStringList UpdateModuleCandidates()
{
    return ModuleCandidates(QStringLiteral("velmora5-update.so"), UpdateModuleInstalledPath(),
                            QStringLiteral(VELMORA_UPDATE_MODULE_BUILT));
}

std::unique_ptr<UpdateDownload> LoadUpdateDownload(const QStringList &candidates, UpdateDownload::Finished finished,
                                                   QString &error)
{
    // Loaded again for every check: after the first, the loader only counts
    // one more user of the library that stays mapped.
    const auto entry = reinterpret_cast<UpdateDownloadEntry>(LoadModuleEntry(candidates, VELMORA_UPDATE_ENTRY, error));
    if (!entry)
        return nullptr;
    return std::unique_ptr<UpdateDownload>(entry(std::move(finished)));
}
