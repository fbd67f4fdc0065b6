/*
 * Default answers for the menu actions, which the main window may override: a console line naming
 * the part, or, for addresses and child windows, a plain way to open them. MainMenuBar calls them
 * through its shared MainMenuActions object. Mail addresses and local help pages go straight to
 * OpenLink, other addresses through OpenInDefaultBrowser, whose refusal is reported.
 */
#include "mainwindow/MenuActions.h"

#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

#include "core/HelpPages.h"
#include "core/IrcHelpers.h"
#include "core/ListHelpers.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "mainwindow/LinkOpener.h"

// Server key and colour are read at the time of the call, so the line follows the connection and
// colours in use when the item is clicked.
void MainMenuActions::notAvailable(const QString &what)
{
    const Program &p = program();
    AddTextCurrent(QStringLiteral("* ") + what + QStringLiteral(" is not available"), p.CurrentServerKey,
                   p.ColorSlots[11], 4);
}

void MainMenuActions::ConnectSelectedServer() { notAvailable(QStringLiteral("The favourite server list")); }
void MainMenuActions::DisconnectSelectedServer() { notAvailable(QStringLiteral("The favourite server list")); }
void MainMenuActions::AddServerEntry() { notAvailable(QStringLiteral("The server editor")); }
void MainMenuActions::EditSelectedServer() { notAvailable(QStringLiteral("The server editor")); }
void MainMenuActions::DeleteSelectedServer() { notAvailable(QStringLiteral("The favourite server list")); }
void MainMenuActions::ChangeSelectedNickname() { notAvailable(QStringLiteral("The favourite server list")); }
void MainMenuActions::ShowSettings(int) { notAvailable(QStringLiteral("The settings dialog")); }
void MainMenuActions::ShowPopupEditor(int) { notAvailable(QStringLiteral("The popup and script editor")); }
void MainMenuActions::ShowAliasEditor(int) { notAvailable(QStringLiteral("The alias editor")); }
void MainMenuActions::ShowEmoticonOrganizer() { notAvailable(QStringLiteral("The emoticon organizer")); }
void MainMenuActions::ShowFavoriteChannels(bool) { notAvailable(QStringLiteral("The favourite channels window")); }
void MainMenuActions::ShowBuddyList() { notAvailable(QStringLiteral("The buddy list")); }
void MainMenuActions::ShowFullServerList() { notAvailable(QStringLiteral("The full server list")); }
void MainMenuActions::ShowAbout() { notAvailable(QStringLiteral("The about box")); }
void MainMenuActions::ShowQuickHelpTip() { notAvailable(QStringLiteral("The quick help tip")); }

void MainMenuActions::OpenSavedChannelList(clsServer &, int, const QString &, const QString &)
{
    notAvailable(QStringLiteral("The channel list window"));
}

void MainMenuActions::AutoUpdate() { notAvailable(QStringLiteral("The updater")); }
void MainMenuActions::CheckUpdateOnStartup() { notAvailable(QStringLiteral("The update check")); }
void MainMenuActions::MinimizeToTray() { notAvailable(QStringLiteral("The system tray")); }
void MainMenuActions::RestoreFromTray() { notAvailable(QStringLiteral("The system tray")); }
void MainMenuActions::Exit() { notAvailable(QStringLiteral("Exit")); }
void MainMenuActions::ArrangeWindows(int) { notAvailable(QStringLiteral("Window arrangement")); }
void MainMenuActions::EnableSkins() { notAvailable(QStringLiteral("Skins")); }
void MainMenuActions::ReloadSkins() { notAvailable(QStringLiteral("Skins")); }
void MainMenuActions::SelectSkin(int) { notAvailable(QStringLiteral("Skins")); }
// False sends MainMenuBar::HelpWithFallback on to the help page, so the help items still open
// something.
bool MainMenuActions::ShowHelpFile(int, int) { return false; }

// The window must not be null. It gets no parent and no frame here, and its lifetime stays as the
// caller set it, such as WA_DeleteOnClose on the debug window.
void MainMenuActions::ShowChildWindow(QWidget *window)
{
    window->show();
}

void MainMenuActions::OpenBrowserWindow(const QString &address)
{
    OpenBrowser(address);
}

bool MainMenuActions::OpenAddress(const QString &address)
{
    // Mail has to leave before OpenInDefaultBrowser, as it is no web address; the case of the
    // scheme does not matter, so "MAILTO:" matches too.
    if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return OpenLink(QUrl(address));
    // MainMenuBar::HelpPage hands local pages over as text; parsed back into a QUrl they are
    // recognised here and do not have to pass as web addresses.
    if (const QUrl url(address); IsLocalHelpPage(url))
        return OpenLink(url);
    if (OpenInDefaultBrowser(address))
        return true;
    // A stored home page that is no web address: said, not swallowed.
    notAvailable(QStringLiteral("The address \"") + address + u'"');
    return false;
}
