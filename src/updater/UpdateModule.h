#pragma once
// Finds and loads the update download's module (velmora5-update.so).

#include <QString>
#include <QStringList>
#include <memory>

#include "updater/UpdateDownload.h"

// Where the module is looked for, in order: beside the program, in the
// installed library folder, and in the build tree it was built in.
QStringList UpdateModuleCandidates();
// The installed module's path relative to the installed program's folder.
QString UpdateModuleInstalledPath();

// A download from the first of candidates that loads; null with the reasons
// in error when none does.
std::unique_ptr<UpdateDownload> LoadUpdateDownload(const QStringList &candidates, UpdateDownload::Finished finished,
                                                   QString &error);
