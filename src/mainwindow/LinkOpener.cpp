/*
 * Starts xdg-open for an address without waiting for it, and falls back when the desktop fails.
 * OpenLink returns at once; the process signals later call desktopFailed, which tries the
 * installed browser opener or prints a console line. The opener and its last window live in
 * function-local statics, so InstallLinkOpener has to run before a fallback can find a browser.
 */
#include "mainwindow/LinkOpener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include "core/HelpPages.h"
#include "core/IrcHelpers.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"

namespace {

// xdg-open ends at once when it finds nothing to show an address with; a
// browser it started may keep it running for as long as the browser runs.
constexpr qint64 DesktopVerdictMs = 15000;

ClientBrowserOpener &clientBrowser()
{
    static ClientBrowserOpener opener;
    return opener;
}

// The browser window that showed the last address the desktop could not.
QPointer<QWidget> &clientWindow()
{
    // The QPointer turns null by itself when the window is destroyed, so the opener is not handed
    // a dangling window to reuse.
    static QPointer<QWidget> window;
    return window;
}

void tellUser(const QString &line)
{
    const Program &p = program();
    AddTextCurrent(line, p.CurrentServerKey, p.ColorSlots[12], 4);
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
}

// The desktop could not show it.
void desktopFailed(const QUrl &url)
{
    const QString address = url.toString();
    if (!isWebAddress(url) && !IsLocalHelpPage(url)) {
        tellUser(QStringLiteral("* No program of the desktop could open ") + address);
        return;
    }
    if (clientBrowser()) {
        if (QWidget *shown = clientBrowser()(address, clientWindow())) {
            clientWindow() = shown;
            return;
        }
    }
    tellUser(QStringLiteral("* No web browser could open ") + address);
}

} // namespace

bool OpenLink(const QUrl &url)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        desktopFailed(url);
        return true;
    }
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(process, &QProcess::finished, process, [process, url, clock](int code, QProcess::ExitStatus how) {
        // Exit code 3 after 200 ms counts as the desktop's failure; the same code after 20 s is
        // taken as the end of a browser that did show the page.
        if ((how != QProcess::NormalExit || code != 0) && clock.elapsed() < DesktopVerdictMs)
            desktopFailed(url);
        process->deleteLater();
    });
    // A process that fails to start emits no finished signal, so fallback and deletion happen
    // here. A crash emits both signals and is left to finished, or it would be handled twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, url](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        desktopFailed(url);
        process->deleteLater();
    });
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
    return true;
}

void InstallLinkOpener(ClientBrowserOpener browser)
{
    clientBrowser() = std::move(browser);
    // A window of an earlier opener must not be passed to the new one.
    clientWindow() = nullptr;
    setUrlOpenerHook([](const QUrl &url) { return OpenLink(url); });
}
