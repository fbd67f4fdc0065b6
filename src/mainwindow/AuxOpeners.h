#pragma once
// The main window's side of the helper windows (auxwindows/AuxWindowSet.h):
// it gives the set its owner, its visible input box and its tip balloon, and
// opens the pickers above the input area.

class frmMain;

void InstallAuxWindows(frmMain &window);
// The quick start page after the first-start wizard, in a window of its own
// over the chat area that takes no focus, until a channel or a private chat
// becomes the active window; false when the local pages are missing (the
// caller falls back to the help topic).
bool ShowQuickStart(frmMain &window);
// The colour button (and Ctrl+K with CTRLKColorBox): opens or closes the picker.
void ToggleColorPicker(frmMain &window);
// The emoticon button: shows or hides the picker.
void ToggleEmoticonPicker(frmMain &window);
