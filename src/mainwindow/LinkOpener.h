#pragma once
// Web addresses (help pages, chat links, the support items) go to the
// desktop's browser through xdg-open; when there is none, or it reports that
// nothing could show the address, they open in the program's own browser
// window, the same one each time while it stays open. A failure of both is
// one console line. Other addresses (mailto:, irc:, files) go to the desktop
// alone, and a failure there is one console line too.

#include <QUrl>
#include <functional>

class QWidget;

// Opens an address in the program's browser window: in `reuse` when that is
// still open, else in a new one. The window that shows it, or null when it
// could not.
using ClientBrowserOpener = std::function<QWidget *(const QString &address, QWidget *reuse)>;

// Installs the opener for OpenInDefaultBrowser (core/RegistryHelpers.h).
void InstallLinkOpener(ClientBrowserOpener clientBrowser);

// The installed opener for any address: true when it was handed on (the
// outcome of the desktop's program may follow later).
bool OpenLink(const QUrl &url);
