// The notice of a newer version, once the update check started by the load
// has ended.
#include "mainwindow/frmMain.h"

#include <QFile>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "mainwindow/StartupRules.h"
#include "windows/frmConsole.h"

namespace {

const QString UpdateNoticeModule = QStringLiteral("MDIMain");

} // namespace

void frmMain::printUpdateNotice()
{
    const QString inf = program().ProgramFolder + QStringLiteral("update2.inf");
    for (const ConsoleLine &l :
         UpdateNoticeLines(program().ColorSlots, ReadINI(inf, QStringLiteral("Version"), QStringLiteral("Version")),
                           ReadINI(inf, QStringLiteral("Version"), QStringLiteral("DOR")),
                           program().SystemPackage))
        m_console->AddText(l.text, l.color);
}

void frmMain::UpdateCheckEnded(bool newer)
{
    m_updateCheckState = newer ? UpdateCheckNewer : UpdateCheckEndedOnly;
    if (!m_isLoading)
        finishUpdateCheck();
    // During the load the notice follows the welcome (or the load's end).
}

void frmMain::finishUpdateCheck()
{
    Guarded(UpdateNoticeModule, QStringLiteral("CheckNewVersion"), [&] {
        if (m_updateCheckState == UpdateCheckNewer && m_console)
            printUpdateNotice();
        m_updateCheckState = UpdateCheckDone;
        QFile::remove(program().ProgramFolder + QStringLiteral("update2.inf"));
    });
}
