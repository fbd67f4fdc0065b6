#pragma once
// Starts a copy of a built program the way the tests that signal and time it
// want it: from a neutral working folder (it must find its own), its output
// forwarded to the test's, and without the sanitizer's leak report at its
// exit, which is not what they look at.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "support/TempProgramFolder.h"

// Copies the built Velmora5 (its path) into the test's folder, as a user's
// copy of the program.
inline ::testing::AssertionResult CopyBuiltVelmora5(const QString &built, const TempProgramFolder &folder)
{
    if (!QFileInfo(built).isExecutable())
        return ::testing::AssertionFailure() << "Velmora5 is not built: " << built.toStdString();
    if (!QFile::copy(built, folder.file(QStringLiteral("Velmora5"))))
        return ::testing::AssertionFailure() << "Velmora5 could not be copied into " << folder.path().toStdString();
    return ::testing::AssertionSuccess();
}

// Ends a program a test left running (a failed assertion returned early).
inline void KillIfRunning(QProcess &program)
{
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
}

inline void StartBuiltProgram(QProcess &program, const QString &path)
{
    program.setWorkingDirectory(QDir::tempPath());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    program.setProcessEnvironment(env);
    program.start(path, {});
}
