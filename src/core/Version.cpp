#include "core/Version.h"

#include <QFile>
#include <algorithm>

#include "platform/GuardedFile.h"

namespace {
// The marker is kept reversed here so this reader's own code never holds a
// copy of it that the scan would find.
QByteArray marker()
{
    QByteArray m("\x01OFNINOISREV-AROMLEV");
    std::reverse(m.begin(), m.end());
    return m;
}
} // namespace

FileVersionInfo ParseVersionInfo(const QByteArray &bytes)
{
    FileVersionInfo info;
    const QByteArray m = marker();
    qsizetype at = bytes.indexOf(m);
    while (at >= 0) {
        const qsizetype start = at + m.size();
        const qsizetype end = bytes.indexOf("\x01\x01", start);
        // A real block is short and printable; anything else is a stray match.
        if (end >= 0 && end - start <= 1024) {
            const QByteArray body = bytes.mid(start, end - start + 1);
            const bool printable = std::all_of(body.begin(), body.end(), [](char c) {
                return c == '\x01' || static_cast<unsigned char>(c) >= 32;
            });
            if (printable) {
                info.FileDescription = QStringLiteral("?");
                info.FileVersion = QStringLiteral("?");
                for (const QByteArray &entry : body.split('\x01')) {
                    const qsizetype eq = entry.indexOf('=');
                    if (eq <= 0)
                        continue;
                    const QByteArray key = entry.left(eq);
                    const QString value = QString::fromUtf8(entry.mid(eq + 1));
                    if (key == "FileDescription")
                        info.FileDescription = value;
                    else if (key == "FileVersion")
                        info.FileVersion = value;
                }
                return info;
            }
        }
        at = bytes.indexOf(m, at + 1);
    }
    return info;
}

FileVersionInfo ReadVersionInfo(const QString &filePath)
{
    QFile f;
    if (!GuardedFile::openStream(f, filePath))
        return {};
    // Program files are mapped rather than read whole.
    const qint64 size = f.size();
    if (size <= 0)
        return {};
    uchar *map = f.map(0, size);
    if (map)
        return ParseVersionInfo(QByteArray::fromRawData(reinterpret_cast<const char *>(map), qsizetype(size)));
    return ParseVersionInfo(f.readAll());
}
