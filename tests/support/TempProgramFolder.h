#pragma once
// A temporary program folder: points program().ProgramFolder at a fresh
// folder (with a trailing '/') for the life of the object.

#include <QString>
#include <QTemporaryDir>

class TempProgramFolder {
public:
    TempProgramFolder();
    // Absolute path of the folder, with a trailing '/'.
    QString path() const { return m_path; }
    // path() + relative name.
    QString file(const QString &relative) const { return m_path + relative; }
    // Writes bytes to a file below the folder, creating parent folders.
    void write(const QString &relative, const QByteArray &bytes) const;
    QByteArray read(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};
