#pragma once
// The editors' own shortcuts win while an editor has the keyboard. The main
// window's menu keys work program-wide, so its Ctrl+S (Script Editor) and
// Ctrl+L (Favorite Channels) met the script editor's Save and Load on the
// same keys and neither ran. With this installed on an editor window, a key
// that one of the window's own menu items carries runs that item (when it is
// enabled) and goes no further; an item that is off for now (a hidden tab's
// menu) still keeps its key away from the main window.

class QWidget;

void KeepOwnShortcuts(QWidget *window);
