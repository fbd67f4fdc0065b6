// The Updater: its own folder is the program folder; the command line is
// the installed version ("5.5" or "5.5,1"), or empty.
#include <QApplication>
#include <QDir>

#include "core/ClosedOutput.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/SystemPackage.h"
#include "core/Version.h"
#include "updater/SingleInstance.h"
#include "updater/frmUpdater.h"

VELMORA_EMBED_VERSION_INFO("Velmora5 Updater", VELMORA_PROGRAM_VERSION);

int main(int argc, char **argv)
{
    SurviveClosedOutput();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Updater"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_PROGRAM_VERSION));
    QString folder = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    // absolutePath ends in a slash only for the root folder, so "/opt/x" becomes "/opt/x/" and "/"
    // stays as it is.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    program().ProgramFolder = folder;
    program().SystemPackage = SystemPackageName(folder);
    if (!program().Prompts)
        program().Prompts = std::make_shared<DialogPrompter>();

    // Asked before the window is built: a start that does not get the instance ends with code 0
    // and shows nothing.
    SingleInstance instance(folder);
    if (!instance.Acquire())
        return 0;

    QStringList arguments = QApplication::arguments();
    // The first entry is the program itself; with no further arguments the joined text is empty.
    arguments.removeFirst();
    frmUpdater window(folder, arguments.join(QLatin1Char(' ')));
    // The window is the connection's context object, and being declared later it is destroyed
    // before the instance, so the lambda cannot run on a dead window.
    QObject::connect(&instance, &SingleInstance::Raise, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.show();
    window.Start();
    return QApplication::exec();
}
