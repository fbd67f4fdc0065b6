/*
 * Supplies the fallback behaviour for what commands ask of the user interface and the script
 * engine. The basic host mostly answers with a "not available" message, while the CommandHost
 * defaults do real work such as opening addresses, starting programs and removing a console tab.
 * The basic script engine reports the same way, but its module and statement calls also throw, so
 * the command that made them stops there.
 */
#include "commands/CommandHost.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include "commands/CommandCall.h"
#include "commands/CommandScriptEngine.h"
#include "core/ErrorLog.h"
#include "core/ChatServices.h"
#include "core/OpenWindows.h"
#include "windows/frmConsole.h"
#include "core/IrcHelpers.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "servers/colServerSetting.h"

// The name passed in becomes the start of the sentence: "Skins" is shown as "* Skins is not
// available".
void NotAvailable(const QString &what, qint16 connectionKey)
{
    AddTextCurrent(QStringLiteral("* ") + what + QStringLiteral(" is not available"), connectionKey,
                   SlotColor(Slot::ErrorMessage), Activity::Message);
}

int BasicCommandHost::FavoriteCount() const
{
    const auto &favorites = program().FavoriteServers;
    return favorites ? favorites->FavoriteCount() : 0;
}

void BasicCommandHost::ConnectServer(int position, qint16 connectionKey)
{
    Q_UNUSED(position)
    NotAvailable(QStringLiteral("Connecting a favourite server"), connectionKey);
}

// Does nothing and says nothing, so a caller gets no sign that the mark was not made.
void BasicCommandHost::MarkFavoriteConnected(int listIndex, qint16 connectionKey)
{
    Q_UNUSED(listIndex)
    Q_UNUSED(connectionKey)
}

void BasicCommandHost::EditSelectedServer(qint16 connectionKey)
{
    NotAvailable(QStringLiteral("The server editor"), connectionKey);
}

void BasicCommandHost::EditServer(int row, qint16 connectionKey)
{
    Q_UNUSED(row)
    NotAvailable(QStringLiteral("The server editor"), connectionKey);
}

// No tab is made, but the current key must still move to this connection: OpenUrl and the script
// engine messages read it to choose where their text goes.
void BasicCommandHost::AddServerTab(const QString &serverName, qint16 connectionKey)
{
    Q_UNUSED(serverName)
    program().CurrentServerKey = connectionKey;
}

void BasicCommandHost::ActivateConsole() {}

void BasicCommandHost::ShowChannelInfo(clsServer &server, qint16 connectionKey, const QString &channel)
{
    Q_UNUSED(server)
    Q_UNUSED(channel)
    NotAvailable(QStringLiteral("The channel information window"), connectionKey);
}

void BasicCommandHost::ShowUserInfo(clsServer &server, qint16 connectionKey, const QString &nick,
                                    const QString &channel)
{
    Q_UNUSED(server)
    Q_UNUSED(nick)
    Q_UNUSED(channel)
    NotAvailable(QStringLiteral("The user information window"), connectionKey);
}

void BasicCommandHost::OpenSavedChannelList(clsServer &server, qint16 connectionKey, const QString &name,
                                            const QString &fileName)
{
    Q_UNUSED(server)
    Q_UNUSED(name)
    Q_UNUSED(fileName)
    NotAvailable(QStringLiteral("The channel list window"), connectionKey);
}

// ---- Defaults ------------------------------------------------------------------

QList<QWidget *> CommandHost::InputBoxes()
{
    QList<QWidget *> boxes;
    ChatServices &chat = chatServices();
    // FocusInput is a hook that may be unset and may return null, so the list holds one box or
    // none.
    if (chat.FocusInput) {
        if (QWidget *box = chat.FocusInput(QStringLiteral("InputBoxes"), false))
            boxes << box;
    }
    return boxes;
}

void CommandHost::NewServerEditor(const NewServerFill &fill, qint16 connectionKey)
{
    Q_UNUSED(fill)
    NotAvailable(QStringLiteral("The server editor"), connectionKey);
}

void CommandHost::ShowFontSettings(qint16 connectionKey)
{
    NotAvailable(QStringLiteral("The settings dialog"), connectionKey);
}

void CommandHost::OpenUrl(const QUrl &url)
{
    // The encoded form turns blanks and non-ASCII characters into percent escapes, so the address
    // is handed on as plain ASCII.
    const QString address = url.toString(QUrl::FullyEncoded);
    // The method is given no connection key, so a failure is reported under the current server's
    // key.
    if (!OpenInDefaultBrowser(address))
        AddTextCurrent(QStringLiteral("* This address can not be opened: ") + address, program().CurrentServerKey,
                       SlotColor(Slot::ErrorMessage), Activity::Message);
}

// Tries three things in order: an executable file at the path, a program of that name on the
// search path, then the desktop's handler. An existing "notes.txt" without execute permission goes
// straight to the handler.
void CommandHost::StartProgram(const QString &path)
{
    const QFileInfo info(path);
    // isFile is needed as well, because a folder can also count as executable.
    if (info.isFile() && info.isExecutable()) {
        // The detached process does not end with this program. The whole path is the program name
        // and no arguments are passed, so blanks in it do not split it.
        QProcess::startDetached(info.absoluteFilePath(), {});
        return;
    }
    // Only a path that does not exist is searched for, so an existing document or folder cannot
    // start a program that shares its name.
    if (!info.exists()) {
        const QString found = QStandardPaths::findExecutable(path);
        if (!found.isEmpty()) {
            QProcess::startDetached(found, {});
            return;
        }
    }
    // A document, folder or address: the desktop's handler for its type.
    const QUrl url = info.exists() ? QUrl::fromLocalFile(info.absoluteFilePath()) : QUrl(path);
    // Text that is neither a file nor a program becomes a URL without a scheme and is dropped
    // silently here.
    if (url.isValid() && !url.scheme().isEmpty())
        HandToOpener(url);
}

void CommandHost::RemoveServerTab(qint16 connectionKey)
{
    ChildWindow *console = program().OpenWindows ? program().OpenWindows->Console() : nullptr;
    // The cast gives null when the console is some other kind of object, and then, as without a
    // console, nothing is removed.
    if (auto *form = console ? qobject_cast<frmConsole *>(console->Object()) : nullptr)
        form->RemoveServer(connectionKey);
}

void CommandHost::ReloadSkins(qint16 connectionKey)
{
    NotAvailable(QStringLiteral("Skins"), connectionKey);
}

// ---- Script engine stand-in --------------------------------------------------------

namespace {
// The message is shown before the throw, so the user sees it even if the caller swallows the
// error.
[[noreturn]] void noScriptEngine()
{
    NotAvailable(QStringLiteral("The script engine"), qint16(program().CurrentServerKey));
    throw RuntimeError(429, QStringLiteral("The script engine is not available"));
}
} // namespace

void BasicCommandScriptEngine::AddModule(const QString &, const QString &)
{
    noScriptEngine();
}

// Unlike the two calls around it, this one only reports and returns, so its caller carries on.
void BasicCommandScriptEngine::LoadScriptingInfo()
{
    NotAvailable(QStringLiteral("The script engine"), qint16(program().CurrentServerKey));
}

void BasicCommandScriptEngine::ExecuteStatement(const QString &)
{
    noScriptEngine();
}
