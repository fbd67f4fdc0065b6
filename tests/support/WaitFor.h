#pragma once
// Runs the event loop until a condition holds or a deadline passes. Tests use
// it to wait on sockets, timers and processes without blocking the loop the
// code under test runs on.

#include <functional>

// True when cond() became true within timeoutMs.
bool waitFor(const std::function<bool()> &cond, int timeoutMs);

// Runs the event loop for ms milliseconds.
void spinEventLoop(int ms);

// Runs the event loop until every event posted so far on this thread has been
// handled (a queued call posted now comes after them); false at the deadline.
// Work those events post in turn may still be waiting.
bool drainPostedEvents(int timeoutMs = 10000);
