/*
 * Runs another program and holds the caller in a local event loop until that program ends or fails
 * to start. The two signal handlers end the loop, and the started flag tells the two outcomes
 * apart.
 */
#include "mainwindow/FirstStartWizard.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

#include "core/IrcHelpers.h"
#include "core/Program.h"

namespace {
// The user sees why the favourite list stays empty; the next start tries again.
void reportNotStarted(const QString &why)
{
    qWarning("%s", qPrintable(why));
    AddTextCurrent(QStringLiteral("* ") + why, 0, program().ColorSlots[12], 4);
}
} // namespace

bool RunFirstStartWizard(const QString &programFolder, const QStringList &arguments)
{
    // The name is appended directly, so programFolder must end with a separator.
    const QString wizard = programFolder + QLatin1String(WizardProgramName);
    const QFileInfo info(wizard);
    if (!info.isFile() || !info.isExecutable()) {
        reportNotStarted(QStringLiteral("The first-start wizard %1 is missing").arg(wizard));
        return false;
    }
    QProcess process;
    process.setProgram(wizard);
    process.setArguments(arguments);
    process.setWorkingDirectory(programFolder);
    // The wizard's output goes straight to this program's own output, so no pipe has to be read
    // while waiting.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Normal priority: an idle-priority window is starved on a busy desktop.
    QEventLoop wait;
    bool started = true;
    QObject::connect(&process, &QProcess::finished, &wait, &QEventLoop::quit);
    // A process that fails to start never emits finished, so this handler has to end the wait.
    // After other errors, such as a crash, finished still follows.
    QObject::connect(&process, &QProcess::errorOccurred, &wait, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            started = false;
            wait.quit();
        }
    });
    process.start();
    // The failure can be reported inside start() already, and a quit() before exec() has no
    // effect; entering the loop then would wait for ever.
    if (started && process.state() != QProcess::NotRunning)
        wait.exec();
    if (!started) {
        reportNotStarted(QStringLiteral("The first-start wizard %1 could not be started").arg(wizard));
        return false;
    }
    // The exit code is not looked at: true means only that the wizard ran and ended. If the
    // application's quit ends the loop early, the process still runs and the result is false.
    return process.state() == QProcess::NotRunning;
}
