#pragma once
// Tick counts: milliseconds on a 64-bit monotonic clock, so differences stay
// right however long the program runs and whatever the wall clock does.

#include <QtGlobal>
#include <chrono>

inline qint64 TickCount()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
