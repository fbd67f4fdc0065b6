#pragma once
// The lines of a channel's logs under a program folder, in order, read as
// the tests of whole programs check what was logged.

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

inline QStringList ChannelLogLines(const QString &folder, const QString &channel)
{
    QStringList lines;
    QDirIterator it(folder + QStringLiteral("logs"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QLatin1String("/Channels/")) || !it.fileName().startsWith(channel))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    return lines;
}
