#pragma once
// Starts a copy of a built program the way the tests that signal and time it
// want it: from a neutral working folder (it must find its own), its output
// forwarded to the test's, and without the sanitizer's leak report at its
// exit, which is not what they look at.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

inline void StartBuiltProgram(QProcess &program, const QString &path)
{
    program.setWorkingDirectory(QDir::tempPath());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    program.setProcessEnvironment(env);
    program.start(path, {});
}
