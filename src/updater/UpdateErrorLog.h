#pragma once
// The Updater's small shared services: its error log, the file test and the
// reader of a program file's version.

#include <QString>

// Appends "Module: <module> Function: <label> Error Number:<n> : <text>" and
// CR LF to UpdateError.log in the folder; failures are swallowed.
void WriteUpdateErrorLog(const QString &programFolder, const QString &module, const QString &label, qint32 number,
                         const QString &description) noexcept;

// The file test (true for a file or a folder) is core's PathExists.

// The program file's FileVersion as the Updater shows it ("" without
// version information, "?" for a block without FileVersion).
QString ReadFileVersion(const QString &path);
