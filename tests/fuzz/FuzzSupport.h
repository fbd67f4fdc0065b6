#pragma once
// Set-up shared by the fuzz targets.

#include "core/ErrorLog.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

// The longest input a target reads: dozens of IRC lines, a settings file of
// many sections, thousands of script statements. Longer inputs only make each
// run slower (a seed file of 135 KB would otherwise raise libFuzzer's length
// limit to that for every input); libFuzzer gets this as its default -max_len.
inline constexpr size_t kMaxFuzzInput = 4096;

// The application object a target's Qt code needs, made once (the replay
// program makes its own).
inline void fuzzApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "velmora_fuzz";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// A property every input must keep: libFuzzer reports the abort with the input.
inline void fuzzCheck(bool ok)
{
    if (!ok)
        std::abort();
}

// Logged errors stay in memory: a file append for every error an input causes
// would cost far more than handling the input. Only the newest line is kept,
// so a run that logs does not leave memory behind (libFuzzer would then run
// the input again and search for a leak). Each error is one line of the log,
// whatever the received text held.
inline void keepErrorLogInMemory()
{
    static QString newest;
    setErrorLogSink([](const QString &line) {
        for (const QChar c : line) {
            const char16_t u = c.unicode();
            if (u == '\r' || u == '\n' || u == 0 || u == 0x2028 || u == 0x2029) {
                std::fprintf(stderr, "an error log line breaks: %s\n", qPrintable(line));
                std::abort();
            }
        }
        newest = line;
    });
}

// The error log counts a line that comes again within a minute instead of
// writing it again, and keeps each line it watches for that minute. Called
// after each input, so that an input's errors are not kept into the next run
// (libFuzzer would see memory left behind and run the input again under a
// leak scan), and each input's errors are written as if it ran alone.
inline void forgetRepeatedErrors()
{
    FlushErrorLog();
}

// A folder for files a target writes for every input, removed at exit. Every
// INI write ends in an fsync: in a memory file system that costs nothing, on
// a disk it makes each input take milliseconds. Not /dev/shm: the program
// writes nothing under /dev. The user's runtime folder is a memory one.
inline const QString &fuzzScratchFolder()
{
    static QTemporaryDir dir([] {
        const QFileInfo runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        return (!runtime.filePath().isEmpty() && runtime.isDir() && runtime.isWritable() ? runtime.filePath()
                                                                                          : QDir::tempPath()) +
               QStringLiteral("/velmora-fuzz-XXXXXX");
    }());
    static const QString path = dir.path();
    if (!dir.isValid())
        std::abort();
    return path;
}

// Writes an input as a file that has been on the disk for a while, as a
// settings file is when the program reads it: the INI layer reads a file
// changed within the last moments again on every access, in case it changes
// again within the same clock tick.
inline bool writeSettledFile(const QString &path, QByteArrayView bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes.data(), bytes.size()) != bytes.size() ||
        !f.flush())
        return false;
    return f.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
}
