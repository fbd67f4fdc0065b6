#pragma once
// update.inf: what the update host offers, read through the INI layer.

#include <QString>
#include <QStringList>

struct UpdateInfo {
    QString Version;
    QString Reinstall;
    QString DOR;
    QString FullInstall;
    QString UpdateZip; // [UpdateZIP] for the installed version
    QString UpdateExe; // [UpdateEXE] for the installed version
    QString HelpFile;
    QString SkinsFile;
    QStringList Info; // [Info] n1, n2, ... up to the first empty one
};

// Reads the file with the defaults for missing keys; installedVersion is the
// key into [UpdateZIP] and [UpdateEXE], exactly as shown.
UpdateInfo ReadUpdateInfo(const QString &path, const QString &installedVersion);

enum class UpdateDecision { NeedsReinstall, NoUpdate, UpdateAvailable };
UpdateDecision DecideUpdate(const QString &installedVersion, const UpdateInfo &info);

// Names taken from update.inf become paths in the program folder and request
// paths on the host: only letters, digits, '.', '_' and '-', non-empty, and
// neither "." nor "..".
bool IsPlainFileName(const QString &name);

// "velmora5.exe" (or the Linux name "velmora5") in any case means that no
// program is started after the archive was unpacked.
bool NamesNoUpdateProgram(const QString &name);
