#pragma once
// Velmora5's way to the browser window: the window and Qt WebEngine live in
// the module velmora5-browser.so, loaded when the first browser window opens,
// so a program that never opens one never loads WebEngine.

#include <QString>
#include <QStringList>

class QWidget;
class frmMain;

// Opens a browser window on the address (the home page when empty) through
// the module, or shows the address in `reuse` when that browser window is
// still open. When the module cannot be loaded the console says why and
// nothing opens. The window that shows the address, or null.
QWidget *OpenBrowserThroughModule(frmMain &main, const QString &address, QWidget *reuse = nullptr);

// Where the module is looked for, in order: beside the program, in the
// installed library folder, and in the build tree it was built in.
QStringList BrowserModuleCandidates();
// The installed module's path relative to the installed program's folder.
QString BrowserModuleInstalledPath();

// The module's entry, resolved by name.
#define VELMORA_BROWSER_ENTRY "velmora5_open_browser"
using BrowserEntryFunction = QWidget *(*)(frmMain &main, const QString &address, QWidget *reuse);
