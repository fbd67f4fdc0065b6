// The profile chooser's entry point: one window in the program folder (the
// folder of this program file); no command line is read.
#include <QApplication>
#include <QDir>

#include "core/ClosedOutput.h"
#include "core/DataFolder.h"
#include "core/Services.h"
#include "core/Version.h"
#include "setup/frmProfile.h"

VELMORA_EMBED_VERSION_INFO("Velmora5 profile chooser", VELMORA_PROGRAM_VERSION);

int main(int argc, char **argv)
{
    SurviveClosedOutput();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Profile"));
    const QString folder = ProgramDataFolder(QCoreApplication::applicationDirPath());
    DialogPrompter prompts;
    frmProfile window(folder, prompts);
    window.show();
    return QApplication::exec();
}
