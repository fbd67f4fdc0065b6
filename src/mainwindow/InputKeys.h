#pragma once
// The key table of the input boxes: what a key press does before any
// character is produced, for the single-line box (txtEdit) and the
// multi-line box (txtInput). A pure lookup; InputLine carries the actions
// out.

#include <Qt>

enum class InputKeyAction {
    Pass,           // the box does its own thing with the key
    Consume,        // the box does nothing with the key
    FindNext,       // F3: the find bar's next match
    FindPrevious,   // Shift+F3: its previous match
    Find,           // Ctrl+F: opens the find bar
    InsertCode,     // Ctrl+B, Ctrl+U, Ctrl+Q (multi-line): code in `code`
    ColorCode,      // Ctrl+K: colour code or the colour picker
    SearchInput,    // Ctrl+R (multi-line)
    PasteLines,     // Ctrl+V (single-line)
    PasteBox,       // Ctrl+V (multi-line): the box's own paste
    CopyFromView,   // Ctrl+C (single-line)
    CopyBox,        // Ctrl+C (multi-line): the box's own copy
    CutBox,         // Ctrl+X (multi-line): the box's own cut
    Emoticon,       // Ctrl+J (single-line): the emoticon button
    EmoticonIfOn,   // Ctrl+O (multi-line): the emoticon button while emoticons are on
    HelpButton,     // Ctrl+H (multi-line)
    SwitchWindow,   // Ctrl+1..9: window number in `code`
    PreviousWindow, // Ctrl+Page Down
    NextWindow,     // Ctrl+Page Up
    ClearBox,       // Escape (single-line)
    NewBlankLine,   // Escape (multi-line)
    HistoryUp,      // Up (single-line)
    HistoryDown,    // Down (single-line)
    MultiBackspace, // Backspace (multi-line): the Backspace step, or passed on
    MultiLeft,      // Left (multi-line): not over a line break
    MultiUp,        // Up (multi-line): reset the completion cycle, passed on
    MultiDown,      // Down (multi-line)
};

struct InputKeyDecision {
    InputKeyAction action = InputKeyAction::Pass;
    int code = 0;
    // Page Up / Page Down of the multi-line box: give the active window the
    // focus before the action.
    bool focusActiveWindowFirst = false;
    // Backspace of the multi-line box: NickMatchIndex back to 0 first.
    bool resetMatchIndex = false;
};

// Only Shift, Ctrl and Alt count; "Ctrl alone" is exactly Ctrl.
bool CtrlAlone(Qt::KeyboardModifiers modifiers);
bool ShiftAlone(Qt::KeyboardModifiers modifiers);

InputKeyDecision DecideInputKey(bool multiLine, int key, Qt::KeyboardModifiers modifiers);
