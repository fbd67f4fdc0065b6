/*
 * Reads the Updater's settings and builds download addresses from them; programFolder must end in
 * a slash, since the file name is appended directly.
 */
#include "updater/UpdaterConfig.h"

#include "core/IniHelpers.h"
#include "updater/UpdateSignature.h"

UpdaterConfig UpdaterConfig::Read(const QString &programFolder)
{
    const QString ini = programFolder + QStringLiteral("velmora.ini");
    const QString section = QStringLiteral("Updater");
    UpdaterConfig c;
    c.UpdateHost = ReadINI(ini, section, QStringLiteral("UpdateHost"), QLatin1String(DefaultUpdateHost)).trimmed();
    while (c.UpdateHost.endsWith(QLatin1Char('/')))
        c.UpdateHost.chop(1);
    c.PublicKey = DecodePublicKey(ReadINI(ini, section, QStringLiteral("PublicKey"),
                                          QLatin1String(DefaultReleasePublicKey)));
    bool ok = false;
    const int idle = ReadINI(ini, section, QStringLiteral("IdleTimeout"), QStringLiteral("30000")).toInt(&ok);
    // Text that is no number, zero or a negative value leaves the member's default in place.
    if (ok && idle > 0)
        c.IdleTimeoutMs = idle;
    const int deadline = ReadINI(ini, section, QStringLiteral("CheckDeadline"), QStringLiteral("20000")).toInt(&ok);
    if (ok && deadline > 0)
        c.CheckDeadlineMs = deadline;
    return c;
}

QUrl UpdaterConfig::FileUrl(const QString &name) const
{
    // Encoding turns a slash in name into %2F, so name stays one path segment.
    return QUrl(UpdateHost + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                QUrl::StrictMode);
}
