// The first-start wizard's entry point: one window in the program folder (the
// folder of this program file); its command line is the profile's name in
// profile mode.
#include <QApplication>
#include <QDir>

#include "core/ClosedOutput.h"
#include "core/DataFolder.h"
#include "core/Services.h"
#include "core/Version.h"
#include "platform/IniFile.h"
#include "setup/SetupFiles.h"
#include "setup/frmTrevalin.h"

VELMORA_EMBED_VERSION_INFO("Velmora5 first-start wizard", VELMORA_PROGRAM_VERSION);

int main(int argc, char **argv)
{
    SurviveClosedOutput();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trevalin"));
    const QString folder = ProgramDataFolder(QCoreApplication::applicationDirPath());
    // A settings file the INI layer refuses is the wizard's error, not the
    // chat client's.
    IniFile::setProblemReporter([folder](const QString &line) {
        Setup::LogWizardError(folder, QStringLiteral("IniFile"), QStringLiteral("Load"), 0, line);
    });

    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    DialogPrompter prompts;
    frmTrevalin window(folder, arguments, prompts);
    if (!window.Usable())
        return 1;
    window.show();
    return QApplication::exec();
}
