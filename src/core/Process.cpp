/*
 * Runs a program and blocks the calling thread until it ends, with its input and output joined to
 * ours. The result tells whether it ran and ended, not whether it succeeded: the exit code is not
 * looked at.
 */
#include "core/Process.h"

#include <QProcess>
#include <unistd.h>

#include "core/ErrorLog.h"

bool SuperShell(const QString &program, const QStringList &arguments, const QString &workingFolder,
                int showState, qint32 creationFlags)
{
    bool ended = false;
    Guarded(QStringLiteral("modFunction"), QStringLiteral("SuperShell"), [&] {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        if (!workingFolder.isEmpty())
            process.setWorkingDirectory(workingFolder);
        // The wizard talks to the user, not to us.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
        // The modifier runs in the child before the program starts, so our own priority stays as
        // it is.
        if (creationFlags & IdlePriorityClass)
            process.setChildProcessModifier([] {
                // A child that cannot lower its priority runs at ours.
                [[maybe_unused]] const int niceness = ::nice(19);
            });
        process.start();
        // Here and below, -1 means no time limit. The return leaves only the lambda, with ended
        // still false.
        if (!process.waitForStarted(-1))
            return;
        process.waitForFinished(-1);
        ended = process.state() == QProcess::NotRunning;
    });
    return ended;
}
