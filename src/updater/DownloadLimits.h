#pragma once
// What one download may take: its size, how long it may stall, how long it
// may take in all, and how many redirects it may follow.

#include <QtGlobal>

struct DownloadLimits {
    qint64 MaxBytes = qint64(512) * 1024 * 1024;
    int IdleTimeoutMs = 30000;
    int DeadlineMs = 30 * 60 * 1000;
    int MaxRedirects = 5;
};
