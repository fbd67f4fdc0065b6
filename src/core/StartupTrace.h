#pragma once
// An account of one start, for finding where its time goes: with
// VELMORA_STARTUP_TRACE set (a file name, or "-" for stderr) the program
// notes when each start-up step began and ended (the wall time since main()
// and the main thread's CPU time) and what each event of the first drawing
// cost, by kind of event and by widget class, until the main window has been
// drawn and the event loop first waits; then it writes the account once and
// notes nothing more. Unset, each call tests one flag; nothing is kept and
// nothing wakes the program.

#include <memory>

class QApplication;
class QString;
class QWidget;

namespace StartupTrace {

// Read once, at the first call (the start of main()).
bool Enabled();

// A moment of the start: "main", "application", ...
void Mark(const char *what);
void Mark(const QString &what);

// A step from its construction to its end.
class Step {
public:
    explicit Step(const char *what);
    Step(const char *what, int number);
    ~Step();
    Step(const Step &) = delete;
    Step &operator=(const Step &) = delete;

private:
    int m_index = -1;
};

// The program's application object: with the trace on, one that times the
// events it delivers.
std::unique_ptr<QApplication> NewApplication(int &argc, char **argv);

// The window whose first drawing ends the account (the main window).
void WatchFirstDrawing(QWidget *window);

} // namespace StartupTrace
