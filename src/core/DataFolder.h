#pragma once
// Where the programs keep their files. Normally the folder of the program
// files; when that folder is not writable (an installed program under
// /usr or another prefix) the files (settings, logs, scripts, profiles,
// downloads) go to $XDG_DATA_HOME/velmora5/ with the same names and formats,
// and the sibling programs are reached through links placed there.

#include <QString>

// The program folder (with a trailing "/") for a program whose file lies in
// applicationFolder.
QString ProgramDataFolder(const QString &applicationFolder);
