#include "core/SettingsNotSaved.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <utility>

#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "platform/IniFile.h"

namespace {

// Files already named in this turn of the event loop.
QSet<QString> &namedThisTurn()
{
    static QSet<QString> named;
    return named;
}

void saveAtExit(QCoreApplication *app)
{
    static bool connected = false;
    if (std::exchange(connected, true))
        return;
    // After the shut-down's own writes; the lines held for the error log
    // get their chance with it.
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
        IniFile::savePending();
        FlushErrorLog();
    });
}

} // namespace

void ReportSettingsNotSaved(const QString &path, const QString &why)
{
    Program &p = program();
    if (p.ProgramFolder.isEmpty()) {
        IniFile::warnNotSaved(path, why);
        return;
    }
    if (QCoreApplication *app = QCoreApplication::instance()) {
        saveAtExit(app);
        if (namedThisTurn().contains(path))
            return;
        if (namedThisTurn().isEmpty())
            QTimer::singleShot(0, app, [] { namedThisTurn().clear(); });
        namedThisTurn().insert(path);
    }
    LogError(QStringLiteral("IniFile"), QStringLiteral("Save"), 0,
             QStringLiteral("Settings file %1 could not be written (%2); the change is kept and written with the "
                            "next change or at exit")
                 .arg(path, why));
    // In the console's view of the connection in use: the one shown.
    if (ChildWindow *console = p.OpenWindows ? p.OpenWindows->Console() : nullptr)
        console->AddTextForConnection(QStringLiteral("* Settings not saved: %1 could not be written (%2); the change "
                                                     "is kept and written with the next change or at exit")
                                          .arg(QFileInfo(path).fileName(), why),
                                      p.CurrentServerKey, p.ColorSlots[12]);
}
