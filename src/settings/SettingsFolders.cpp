/*
 * Decides whether a folder may receive DCC files, cleans and checks typed extensions, and builds
 * scanner command lines and picker start folders. The folder check resolves the target and both
 * protected folders the same way before comparing them as text. NormalizeIgnoredType is meant to
 * run before ValidIgnoredType, which accepts no dot or star. Nothing here keeps state.
 */
#include "settings/SettingsFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The canonical form of a path that may not exist yet: its nearest existing
// ancestor resolved, the rest appended as cleaned.
QString canonical(const QString &path)
{
    QString p = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (p.isEmpty())
        return QString();
    // Made absolute first, so the climb below ends at the root whatever was typed.
    p = QDir::cleanPath(QFileInfo(p).absoluteFilePath());
    QString rest;
    QString head = p;
    // Climbs one folder at a time until something exists. With /srv/data a link to /mnt/d,
    // "/srv/data/new/x" moves "x" and then "new" into rest and gives "/mnt/d/new/x".
    while (!head.isEmpty()) {
        const QFileInfo info(head);
        if (info.exists()) {
            const QString c = info.canonicalFilePath();
            return QDir::cleanPath(rest.isEmpty() ? c : c + QLatin1Char('/') + rest);
        }
        const int slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        rest = rest.isEmpty() ? head.mid(slash + 1) : head.mid(slash + 1) + QLatin1Char('/') + rest;
        head = head.left(slash);
    }
    return p;
}

// The added slash keeps a sibling such as "/app2" from counting as inside "/app".
bool inside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QString ReceiveFolderRefusal(const QString &folder, const QString &programFolder, const QString &profileFolder)
{
    const QString target = canonical(folder);
    if (target.isEmpty())
        return QStringLiteral("No Receive folder is given.");
    for (const QString &base : {programFolder, profileFolder}) {
        if (base.isEmpty())
            continue;
        const QString root = canonical(base);
        if (!inside(target, root))
            continue;
        // Only this base is satisfied here; the loop goes on because the other base may still
        // refuse the folder.
        if (inside(target, root + QStringLiteral("/download")))
            continue;
        if (target == root)
            return QStringLiteral("Warning, it is not advised to set your Receive folder the same as the Velmora5 "
                                  "Folder, because malicious files could be sent to you and placed there.");
        if (target == root + QStringLiteral("/scripts"))
            return QStringLiteral("Warning, it is not advised to set your Receive folder the same as the Scripts "
                                  "Folder, because malicious files could be sent to you and placed there.");
        return QStringLiteral("Warning, it is not advised to set your Receive folder inside the Velmora5 Folder "
                              "(other than its download folder), because malicious files could be sent to you and "
                              "placed where the program reads its settings and scripts.");
    }
    return QString();
}

// The tests run one after the other, so "*..exe" also ends as "exe". "*exe" keeps its star and
// then fails ValidIgnoredType.
QString NormalizeIgnoredType(const QString &text)
{
    QString t = text;
    if (t.startsWith(QLatin1String("*.")))
        t = t.mid(2);
    if (t.startsWith(QLatin1Char('.')))
        t = t.mid(1);
    return t;
}

bool ValidIgnoredType(const QString &extension)
{
    if (extension.isEmpty())
        return false;
    for (const QChar c : extension) {
        // The limit of 128 leaves ASCII only; isLetterOrNumber alone would pass accented letters.
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    }
    return true;
}

QList<ScannerPreset> InstalledScannerPresets()
{
    QList<ScannerPreset> presets;
    // The search path is consulted at each call, and an empty result means not found.
    const QString clamscan = QStandardPaths::findExecutable(QStringLiteral("clamscan"));
    if (!clamscan.isEmpty())
        presets.append({QStringLiteral("ClamAV (clamscan)"), ScannerCommandLine(clamscan)});
    const QString clamdscan = QStandardPaths::findExecutable(QStringLiteral("clamdscan"));
    if (!clamdscan.isEmpty())
        presets.append({QStringLiteral("ClamAV daemon (clamdscan)"), ScannerCommandLine(clamdscan)});
    return presets;
}

QString ScannerCommandLine(const QString &program)
{
    // The quotes keep a path with spaces in one piece.
    return QLatin1Char('"') + program + QStringLiteral("\" %file%");
}

QString SoundPickerFolder(const QString &boxText, const QString &programFolder)
{
    // Either separator counts, whichever comes last: "C:\sounds\a.wav" gives "C:\sounds".
    const int slash = std::max(boxText.lastIndexOf(QLatin1Char('/')), boxText.lastIndexOf(QLatin1Char('\\')));
    if (slash > 0)
        return boxText.left(slash);
    if (slash == 0)
        return QStringLiteral("/");
    // Joined without a separator, so programFolder must end in one.
    return programFolder + QStringLiteral("wavs");
}
