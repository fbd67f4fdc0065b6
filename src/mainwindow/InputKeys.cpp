/*
 * Maps a key press to an action and an optional code, touching no widget and keeping no state. The
 * order of the tests decides the result: the page keys only set a flag and go on, Backspace in the
 * multi-line box and F3 return early, then comes the table for Ctrl alone, then one for the other
 * modifier states. InputLine asks once at ShortcutOverride and again at KeyPress, so equal
 * arguments must give equal answers.
 */
#include "mainwindow/InputKeys.h"

namespace {
// Masks out the remaining flags, such as the keypad and Meta ones, so that an exact comparison
// still works for a keypad key.
Qt::KeyboardModifiers counted(Qt::KeyboardModifiers m)
{
    return m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}
} // namespace

bool CtrlAlone(Qt::KeyboardModifiers modifiers) { return counted(modifiers) == Qt::ControlModifier; }
bool ShiftAlone(Qt::KeyboardModifiers modifiers) { return counted(modifiers) == Qt::ShiftModifier; }

InputKeyDecision DecideInputKey(bool multiLine, int key, Qt::KeyboardModifiers modifiers)
{
    using A = InputKeyAction;
    InputKeyDecision d;
    // Fills the shared d, so flags set before the call stay in the returned decision.
    auto is = [&](A action, int code = 0) {
        d.action = action;
        d.code = code;
        return d;
    };

    // No return here: with Ctrl alone the flag travels with a window switch, otherwise with Pass.
    if (multiLine && (key == Qt::Key_PageUp || key == Qt::Key_PageDown))
        d.focusActiveWindowFirst = true;
    if (multiLine && key == Qt::Key_Backspace) {
        d.resetMatchIndex = true;
        // The step itself decides whether it consumes the key; Ctrl alone
        // ends as "any other key" once the step does not apply.
        return is(A::MultiBackspace, CtrlAlone(modifiers) ? 1 : 0);
    }
    // Shift+F3 steps the find bar back, as it does inside the bar.
    if (key == Qt::Key_F3)
        return ShiftAlone(modifiers) ? is(A::FindPrevious) : is(A::FindNext);

    // Ctrl+Shift and Ctrl+Alt fail this test and go on to the second table, where letters pass to
    // the box.
    if (CtrlAlone(modifiers)) {
        switch (key) {
        case Qt::Key_K:
            return is(A::ColorCode);
        case Qt::Key_B:
            return is(A::InsertCode, 2);
        case Qt::Key_U:
            return is(A::InsertCode, 31);
        case Qt::Key_Q:
            return multiLine ? is(A::InsertCode, 4) : is(A::Consume);
        case Qt::Key_R:
            return multiLine ? is(A::SearchInput) : is(A::Consume);
        case Qt::Key_F:
            return is(A::Find);
        case Qt::Key_V:
            return multiLine ? is(A::PasteBox) : is(A::PasteLines);
        case Qt::Key_C:
            return multiLine ? is(A::CopyBox) : is(A::CopyFromView);
        case Qt::Key_O:
            return multiLine ? is(A::EmoticonIfOn) : is(A::Consume);
        case Qt::Key_J:
            return multiLine ? is(A::Consume) : is(A::Emoticon);
        case Qt::Key_H:
            return multiLine ? is(A::HelpButton) : is(A::Consume);
        case Qt::Key_X:
            return multiLine ? is(A::CutBox) : is(A::Pass);
        case Qt::Key_A:
            // The box's own select all, as in every other text box.
            return is(A::Pass);
        case Qt::Key_Left:
        case Qt::Key_Right:
            return is(A::Pass);
        case Qt::Key_PageDown:
            return is(A::PreviousWindow);
        case Qt::Key_PageUp:
            return is(A::NextWindow);
        default:
            // The digit keys are consecutive, so Ctrl+3 gives code 3; Ctrl+0 falls outside and is
            // consumed.
            if (key >= Qt::Key_1 && key <= Qt::Key_9)
                return is(A::SwitchWindow, key - Qt::Key_0);
            return is(A::Consume);
        }
    }

    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return is(A::Consume);
    case Qt::Key_Escape:
        return multiLine ? is(A::NewBlankLine) : is(A::ClearBox);
    case Qt::Key_Left:
        // Shift+Left may extend a selection over a line break; Ctrl+Shift+Left is not Shift alone
        // and goes to MultiLeft.
        if (!multiLine || ShiftAlone(modifiers))
            return is(A::Pass);
        return is(A::MultiLeft);
    case Qt::Key_Up:
        return multiLine ? is(A::MultiUp) : is(A::HistoryUp);
    case Qt::Key_Down:
        // code 1: Shift alone, the selection grows.
        return multiLine ? is(A::MultiDown, ShiftAlone(modifiers) ? 1 : 0) : is(A::HistoryDown);
    default:
        return is(A::Pass);
    }
}
