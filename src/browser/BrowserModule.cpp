#include "browser/BrowserModule.h"

#include <QCoreApplication>
#include <QOpenGLContext>

#include <unistd.h>

#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "platform/ModuleLoader.h"

QString BrowserModuleInstalledPath()
{
    return QStringLiteral(VELMORA_BROWSER_MODULE_INSTALLED);
}

QStringList BrowserModuleCandidates()
{
    return ModuleCandidates(QStringLiteral("velmora5-browser.so"), BrowserModuleInstalledPath(),
                            QStringLiteral(VELMORA_BROWSER_MODULE_BUILT));
}

// Qt's own, exported by QtGui and declared in its private headers.
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

// Set once the module loaded; the error text when it did not.
BrowserEntryFunction g_entry = nullptr;
QString g_failure;

// What QGuiApplication sets up at its start when AA_ShareOpenGLContexts is
// set, now: the context that WebEngine's and the windows' OpenGL contexts
// share. Setting the attribute at start would create it (loading the GL
// driver) in every run, with or without a browser window.
void shareOpenGLContexts()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (qt_gl_global_share_context())
        return;
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    // As Qt does: set even when the platform has no OpenGL (offscreen), where
    // WebEngine then renders without it.
    context->create();
    qt_gl_set_global_share_context(context);
    // Ended with the application, after the engine's own clean-up (which
    // was added later and runs first).
    qAddPostRoutine([] {
        QOpenGLContext *shared = qt_gl_global_share_context();
        qt_gl_set_global_share_context(nullptr);
        delete shared;
    });
}

void loadModule()
{
    shareOpenGLContexts();
    // Chromium's sandbox refuses to start as root; it reads this when the
    // engine starts, which is after the load.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    g_entry = reinterpret_cast<BrowserEntryFunction>(
        LoadModuleEntry(BrowserModuleCandidates(), VELMORA_BROWSER_ENTRY, g_failure));
}

} // namespace

QWidget *OpenBrowserThroughModule(frmMain &main, const QString &address, QWidget *reuse)
{
    if (!g_entry && g_failure.isEmpty())
        loadModule();
    if (g_entry)
        return g_entry(main, address, reuse);
    LogError(QStringLiteral("BrowserModule"), QStringLiteral("Load"), 48, g_failure);
    const Program &p = program();
    if (ChildWindow *console = p.OpenWindows ? p.OpenWindows->Console() : nullptr)
        console->AddTextForConnection(QStringLiteral("* The browser window is not available: ") + g_failure, 0,
                                      p.ColorSlots[12]);
    return nullptr;
}
