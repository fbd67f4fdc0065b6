#pragma once
// Checks of the DCC page: the receive folder, ignored file types, scanner
// presets and the start folders of the file pickers.

#include <QList>
#include <QString>

// Why a folder may not receive DCC files ("" when it may): the program
// folder and anything inside it, and the profile folder and anything inside
// it, are refused, except their download/ folders. Paths are compared after
// resolving ".", "..", links and a missing trailing part. Files a peer sends
// must not land where the program reads its settings, scripts or skins, and
// the user is told rather than given download/ in silence.
QString ReceiveFolderRefusal(const QString &folder, const QString &programFolder, const QString &profileFolder);

// An extension as typed ("*.exe", ".exe", "exe") without its leading "*."
// or "."; then whether it is letters and digits only.
QString NormalizeIgnoredType(const QString &text);
bool ValidIgnoredType(const QString &extension);

// Scanner presets for this machine: (caption, command line with %file%),
// only scanners that are installed (the Windows scanners McAfee, Norton and
// eTrust do not run here).
struct ScannerPreset {
    QString caption;
    QString commandLine;
};
QList<ScannerPreset> InstalledScannerPresets();

// A scanner command line for a chosen program file: its path in quotes and
// %file%.
QString ScannerCommandLine(const QString &program);

// Where a sound picker starts: the folder of the path in its box, or the
// program's wavs folder when the box holds no folder.
QString SoundPickerFolder(const QString &boxText, const QString &programFolder);
