#pragma once
// A time a test must hold on any machine. The bound is at least ten times
// the quiet figure (what the step takes on a quiet machine, measured and
// written beside the call); both are printed with the time taken, so a
// failure shows how far off the machine was.

#include <QtGlobal>
#include <cstdio>
#include <gtest/gtest.h>

// The quiet figure of an optimised build and of a sanitizer build.
constexpr qint64 QuietFigureMs(qint64 optimised, qint64 sanitized)
{
#if defined(__SANITIZE_ADDRESS__)
    Q_UNUSED(optimised);
    return sanitized;
#else
    Q_UNUSED(sanitized);
    return optimised;
#endif
}

inline ::testing::AssertionResult TookLessThan(const char *what, qint64 tookMs, qint64 quietMs, qint64 boundMs)
{
    std::printf("[ time     ] %s: %lld ms (quiet figure %lld ms, bound %lld ms)\n", what, static_cast<long long>(tookMs),
                static_cast<long long>(quietMs), static_cast<long long>(boundMs));
    std::fflush(stdout);
    if (boundMs < 10 * quietMs)
        return ::testing::AssertionFailure() << what << ": the bound " << boundMs
                                             << " ms is less than ten times the quiet figure " << quietMs << " ms";
    if (tookMs < boundMs)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " took " << tookMs << " ms, the bound is " << boundMs << " ms";
}

// The bound at ten times the quiet figure.
inline ::testing::AssertionResult WithinTenTimesQuiet(const char *what, qint64 tookMs, qint64 quietMs)
{
    return TookLessThan(what, tookMs, quietMs, 10 * quietMs);
}
