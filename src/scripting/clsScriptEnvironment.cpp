#include "scripting/clsScriptEnvironment.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QWidget>

#include "core/ChatServices.h"
#include "core/Program.h"
#include "scripting/ScriptInputBox.h"
#include "windows/MainWindowLink.h"

bool ScriptEnvironment::NickHasFlag(qint16, const QString &, const QString &, NickFlag)
{
    // No channel window is reachable from here until the main window installs
    // an environment that knows them.
    return false;
}

std::optional<QString> ScriptEnvironment::ChannelNicks(qint16, const QString &) { return std::nullopt; }

QWidget *ScriptEnvironment::MainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("frmMain"))
            return w;
    return nullptr;
}

void ScriptEnvironment::FocusInput(const QString &from) { ::MainWindow().FocusInput(from, false); }

void ScriptEnvironment::PlaySound(const QString &path)
{
    if (const auto &play = chatServices().PlaySound)
        play(path);
}

bool ScriptEnvironment::OpenWithShell(const QString &target)
{
    const QString text = target.trimmed();
    if (text.isEmpty())
        return false;
    // An address with a scheme of its own ("https:", "mailto:", "irc:"; a
    // single letter is a drive).
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1 && url.scheme() != QLatin1String("file"))
        return QDesktopServices::openUrl(url);
    QString path = url.isValid() && url.scheme() == QLatin1String("file") ? url.toLocalFile() : text;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isRelativePath(path) && QFileInfo::exists(program().ProgramFolder + path))
        path = program().ProgramFolder + path;
    const QFileInfo info(path);
    if (info.exists()) {
        if (info.isFile() && info.isExecutable())
            return QProcess::startDetached(info.absoluteFilePath(), {}, info.absolutePath());
        return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    // A program found on the search path; the whole text names it.
    return QProcess::startDetached(path, {});
}

QString ScriptEnvironment::InputBox(const QString &prompt, const QString &title)
{
    clsInput box(MainWindow());
    if (box.Box())
        box.Box()->focusInput = [this](const QString &from) { FocusInput(from); };
    return box.CallInpBox(prompt, title);
}

qint32 ScriptEnvironment::TickCount()
{
    // Milliseconds of the monotonic clock, which counts from the system's start.
    return qint32(quint32(quint64(QDeadlineTimer::current().deadline()) & 0xFFFFFFFFu));
}
