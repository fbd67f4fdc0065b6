#pragma once
// What another process has cost, read from /proc: a test started it and
// judges its work by CPU time, which a busy machine leaves alone.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/resource.h>
#include <unistd.h>

// The CPU time (user and system) the process has used, in milliseconds; -1
// when it cannot be read.
inline qint64 ProcessCpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the program name, which stands in parentheses and may
    // hold blanks: the state first, user time 12th, system time 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

// The time the process's main thread has waited for a core since it started,
// in milliseconds (the kernel's schedstat; 0 where it cannot be read): what a
// busy machine added to its wall-clock time.
inline qint64 ProcessCoreWaitMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() / 1000000 : 0;
}

// The CPU time of the children this process has waited for, in milliseconds:
// with ProcessCpuMs read before, what a child spent up to its end.
inline qint64 WaitedChildrenCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (qint64(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}
