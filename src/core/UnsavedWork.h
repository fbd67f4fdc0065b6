#pragma once
// A window that can hold text not yet in its file (the editors). A shut-down
// that cannot ask the user (a signal), or that a window refused, has it keep
// that text beside its file instead of losing it or waiting for an answer.

#include <QString>

class UnsavedWork {
public:
    virtual ~UnsavedWork() = default;
    virtual bool HasUnsavedWork() const = 0;
    // Writes the unsaved text to a recovery file beside the window's own
    // file, says so in the error log and drops the text from the window, so
    // that it then closes without a question. Returns the file written, or
    // "" when none could be.
    virtual QString KeepForRecovery() = 0;
};
