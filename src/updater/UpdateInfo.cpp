/*
 * Reads the update description from an INI file and compares versions to choose between no update,
 * an update and a full reinstall. ReadUpdateInfo fills the structure that DecideUpdate judges; the
 * name tests below stand alone and work on the text only.
 */
#include "updater/UpdateInfo.h"

#include "core/IniHelpers.h"
#include "updater/UpdateVersion.h"

UpdateInfo ReadUpdateInfo(const QString &path, const QString &installedVersion)
{
    const auto get = [&](const char *section, const QString &key, const char *fallback) {
        return ReadINI(path, QLatin1String(section), key, QLatin1String(fallback));
    };
    UpdateInfo info;
    info.Version = get("Version", QStringLiteral("Version"), "");
    info.Reinstall = get("Version", QStringLiteral("Reinstall"), "");
    info.DOR = get("Version", QStringLiteral("DOR"), "");
    info.FullInstall = get("Version", QStringLiteral("FullInstall"), "velmora5-setup.exe");
    // An empty installed version would read the section's first key.
    if (!installedVersion.isEmpty()) {
        // The installed version is the key, so the description can name a different package for
        // each version being updated.
        info.UpdateZip = get("UpdateZIP", installedVersion, "velmora-update.zip");
        info.UpdateExe = get("UpdateEXE", installedVersion, "velmora5.exe");
    } else {
        info.UpdateZip = QStringLiteral("velmora-update.zip");
        info.UpdateExe = QStringLiteral("velmora5.exe");
    }
    info.HelpFile = get("Version", QStringLiteral("HelpFile"), "velmora5.chm");
    info.SkinsFile = get("Version", QStringLiteral("SkinsFile"), "skins5.zip");
    // Lines are numbered from n1 without gaps: with n1, n2 and n4 present, only the first two are
    // read.
    for (int n = 1;; ++n) {
        const QString line = get("Info", QStringLiteral("n") + QString::number(n), "");
        if (line.isEmpty())
            break;
        info.Info.append(line);
    }
    return info;
}

UpdateDecision DecideUpdate(const QString &installedVersion, const UpdateInfo &info)
{
    // Tested first, because a version below Reinstall is usually below Version too. With 5.0.1
    // installed, Reinstall 5.0.3 and Version 5.0.5, the answer is NeedsReinstall.
    if (CompareVersions(installedVersion, info.Reinstall) < 0)
        return UpdateDecision::NeedsReinstall;
    if (CompareVersions(installedVersion, info.Version) >= 0)
        return UpdateDecision::NoUpdate;
    return UpdateDecision::UpdateAvailable;
}

bool IsPlainFileName(const QString &name)
{
    // The two dot names consist of permitted characters, so the loop below wouldn't stop them.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.size() > 255)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool NamesNoUpdateProgram(const QString &name)
{
    // Compares the whole name without regard to case: "Velmora5.EXE" matches, "velmora5-setup.exe"
    // doesn't.
    return name.compare(QLatin1String("velmora5.exe"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("velmora5"), Qt::CaseInsensitive) == 0;
}
