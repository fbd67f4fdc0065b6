/*
 * Answers the scripts' questions about open channel windows and carries out the actions that touch
 * the desktop: sounds, opening files or addresses, and the input box. The nick tests and the nick
 * list share one search, which turns a connection key into its server and hands each matching
 * window to a callback until that returns true. No answer is cached: the program's current windows
 * are read on every call.
 */
#include "scripting/clsScriptEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QWidget>

#include "connection/server/colServerList.h"
#include "core/ChatServices.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "scripting/ScriptInputBox.h"
#include "windows/MainWindowLink.h"
#include "windows/colUserList.h"
#include "windows/frmChannel.h"

namespace {

// The channel windows of the connection under the key that show the channel
// (any letter case), in load order.
template <class F>
void forEachChannelWindow(qint16 connectionKey, const QString &channel, F &&f)
{
    const auto &connections = program().Connections;
    // Key 0 stands for no connection and is not looked up. Without a server no window is visited,
    // so the callers keep their false or nullopt.
    clsServer *server = connections && connectionKey != 0 ? connections->Server(connectionKey) : nullptr;
    if (!server || !program().OpenWindows)
        return;
    for (ChildWindow *window : program().OpenWindows->Windows()) {
        if (window->Kind() != WindowKind::Channel)
            continue;
        auto *form = qobject_cast<frmChannel *>(window->Object());
        if (form && form->Server() == server && form->ChannelName.compare(channel, Qt::CaseInsensitive) == 0) {
            if (f(*form))
                return;
        }
    }
}

} // namespace

bool ScriptEnvironment::NickHasFlag(qint16 connectionKey, const QString &channel, const QString &nick, NickFlag flag)
{
    bool found = false;
    forEachChannelWindow(connectionKey, channel, [&](frmChannel &form) {
        const clsUser *user = form.Users().Find(nick);
        if (!user)
            return false;
        switch (flag) {
        case NickFlag::IrcOp: found = user->ISIRCOP; break;
        case NickFlag::Op: found = user->Opped; break;
        case NickFlag::Voice: found = user->Voiced; break;
        case NickFlag::HalfOp: found = user->HalfOpped; break;
        }
        // False moves the search on: a nick without the flag in one matching window is still
        // looked for in the next.
        return found;
    });
    return found;
}

std::optional<QString> ScriptEnvironment::ChannelNicks(qint16 connectionKey, const QString &channel)
{
    std::optional<QString> nicks;
    forEachChannelWindow(connectionKey, channel, [&](frmChannel &form) {
        nicks = form.AllNicks();
        return true;
    });
    return nicks;
}

bool ScriptEnvironment::AnyChannelWindow()
{
    return program().OpenWindows && !program().OpenWindows->WindowsOf(WindowKind::Channel).isEmpty();
}

QWidget *MainWindowWidget()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("frmMain"))
            return w;
    return nullptr;
}

QWidget *ScriptEnvironment::MainWindow()
{
    return MainWindowWidget();
}

// The leading :: is needed: inside the class a plain MainWindow() would be the member that returns
// the widget, which may be null.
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
        return HandToOpener(url);
    QString path = url.isValid() && url.scheme() == QLatin1String("file") ? url.toLocalFile() : text;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The program folder is joined as plain text, so it has to end with a separator. A relative
    // path not found there stays relative to the working directory.
    if (QDir::isRelativePath(path) && QFileInfo::exists(program().ProgramFolder + path))
        path = program().ProgramFolder + path;
    const QFileInfo info(path);
    if (info.exists()) {
        // An executable file starts directly, without arguments and with its own folder as working
        // directory; folders and other files go to the opener.
        if (info.isFile() && info.isExecutable())
            return QProcess::startDetached(info.absoluteFilePath(), {}, info.absolutePath());
        return HandToOpener(QUrl::fromLocalFile(info.absoluteFilePath()));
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

// The count is cut to 32 bits and read as signed: 2147483648 ms, about 24.9 days, comes out as
// -2147483648, and after about 49.7 days it starts again at 0.
qint32 ScriptEnvironment::TickCount()
{
    // Milliseconds of the monotonic clock, which counts from the system's start.
    return qint32(quint32(quint64(QDeadlineTimer::current().deadline()) & 0xFFFFFFFFu));
}
