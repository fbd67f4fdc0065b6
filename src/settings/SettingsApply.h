#pragma once
// Pushing saved settings into the running program: what was set once, when
// a window or timer was made, and does not follow the records by itself
// (input boxes, lists and captions of the main window, the open chat windows,
// the connections' auto-away timers, the window bar and the dock layout).

#include <QString>
#include <memory>

class QFont;

// What the settings dialog needs of the main window. The main window gives
// its own when it opens the dialog; without one every member says in one
// console line that the main window is not there.
class SettingsMainWindow {
public:
    virtual ~SettingsMainWindow() = default;
    // Both input boxes and the input area.
    virtual void ApplyInputFont(const QFont &font);
    // The nick list's host column: hidden, or the two columns at 1500 and
    // 3000 twips.
    virtual void ApplyNickListColumns(bool hideHosts);
    // Fonts of the two lists and colours of the lists, their captions and
    // the input boxes, from the records.
    virtual void ApplyListColorsAndFonts();
    virtual void ChooseEditorType();
    // The window bar's flashing and a repaint.
    virtual void RefreshWindowBar(bool flashText);
    virtual void LayoutInputArea();
    virtual void SizeControls();
    // Skins: whether they are on, switching them (with the menu's check mark
    // and the layout of the bar, the chat windows and the dock), and choosing
    // skin index (0-based).
    virtual bool SkinsOn() const;
    virtual void SetSkins(bool on);
    // The skinned look itself is on (SkinsOn reads the menu's check mark).
    virtual bool UseSkins() const;
    virtual void SelectSkin(int index);

protected:
    static void notAvailable(const QString &what);
};

struct ApplyRequest {
    bool hideHosts = false;
    // The auto-away box as typed and its switch.
    QString autoAwayMinutes;
    bool autoAway = false;
};

// Every apply step after the records and files were replaced, in Save's
// order: input font, nick columns, lists and captions, the active channel's
// nick list, auto-away timers, chat windows, input editor, window bar, input
// area and dock. A step that fails is logged and the rest still run.
void ApplySavedSettings(const ApplyRequest &request, SettingsMainWindow &mainWindow);

// The font of a name and a point size (sizes below 1 keep the default size).
QFont SettingsFont(const QString &name, int size);
