#pragma once
// Opens the settings dialog for the main window: the dialog applies what it
// saves to this window's input boxes, lists, window bar, dock and skins.

class frmMain;

// The settings dialog on page 1-14 (opened, or raised and switched to the page).
void ShowSettingsDialog(frmMain *window, int page);
