/*
 * Points the program's global ProgramFolder at a temporary folder and gives tests file access by
 * relative name.
 */
#include "TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/Program.h"

TempProgramFolder::TempProgramFolder()
    : m_path(m_dir.path() + QLatin1Char('/'))
{
    program().ProgramFolder = m_path;
}

void TempProgramFolder::write(const QString &relative, const QByteArray &bytes) const
{
    const QString full = file(relative);
    // QFile::open() does not create missing parent folders.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TempProgramFolder::read(const QString &relative) const
{
    QFile f(file(relative));
    // A file that cannot be opened reads as empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
