#pragma once
// What a path is, for a check that a hostile file was left as it was: a link
// (and where to), a FIFO, a folder, or a regular file's bytes (its size and
// head when it is large).

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <sys/stat.h>

inline QByteArray FileFingerprint(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "missing";
    if (S_ISLNK(st.st_mode))
        return "link to " + QFile::encodeName(QFileInfo(path).symLinkTarget());
    if (S_ISFIFO(st.st_mode))
        return "fifo";
    if (S_ISDIR(st.st_mode))
        return "folder";
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "unreadable";
    if (st.st_size > 8 * 1024 * 1024)
        return "file of " + QByteArray::number(qint64(st.st_size)) + " bytes, head " + f.read(4096).toHex();
    return f.readAll();
}
