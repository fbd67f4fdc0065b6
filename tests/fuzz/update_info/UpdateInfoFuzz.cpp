// Fuzz target for what the Updater reads from the update host: any bytes as
// update.inf, as a version text and as an archive entry name. Reading must
// not crash; an entry name that is accepted stays inside the target folder;
// version comparison stays antisymmetric.
#include <QByteArray>
#include <QDir>
#include <cstdint>
#include <cstdlib>

#include "platform/IniFile.h"
#include "updater/SafeUnzip.h"
#include "updater/UpdateInfo.h"
#include "updater/UpdateVersion.h"

#include "FuzzSupport.h"

namespace {
QString scratchFile()
{
    static const QString path = fuzzScratchFolder() + QStringLiteral("/update.inf");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!writeSettledFile(scratchFile(), bytes))
        return 0;
    // Two inputs of one size written within the same moment look alike to
    // the INI layer's cache.
    IniFile::clearCache();
    const UpdateInfo info = ReadUpdateInfo(scratchFile(), QStringLiteral("5.50"));
    (void)DecideUpdate(QStringLiteral("5.50"), info);
    for (const QString &name : {info.FullInstall, info.UpdateZip, info.UpdateExe, info.HelpFile, info.SkinsFile})
        if (IsPlainFileName(name))
            fuzzCheck(!name.contains(QLatin1Char('/')) && name != QLatin1String(".."));

    const QString text = QString::fromUtf8(bytes);
    const int ab = CompareVersions(text, info.Version), ba = CompareVersions(info.Version, text);
    fuzzCheck((ab > 0) == (ba < 0) && (ab == 0) == (ba == 0));

    if (!CheckEntryName(text)) {
        const QString root = QStringLiteral("/target/");
        fuzzCheck(QDir::cleanPath(root + text).startsWith(root));
    }
    return 0;
}
