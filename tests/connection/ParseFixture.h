#pragma once
// A connection object with a recorder and fake windows, fed bytes directly.

#include "ParseTestSupport.h"

#include "core/Program.h"
#include "core/SlicedWork.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <gtest/gtest.h>

class ParseFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setParserWindows(&windows);
        QDir().mkpath(folder.file(QStringLiteral("logs")));
    }

    // Events raised by one chunk of bytes (and by the lines of any batch it
    // closed, handed on in slices).
    QStringList feed(const QByteArray &bytes)
    {
        rec.events.clear();
        server.IncomingData(bytes);
        server.ReceiveWork().RunAll();
        return rec.events;
    }
    QStringList line(const QByteArray &l) { return feed(l + "\r\n"); }

    QByteArray errorLog() const { return folder.read(QStringLiteral("logs/errors.txt")); }

    TempProgramFolder folder;
    clsServer server;
    FakeParserWindows windows;
    ParseRecorder rec{server};
};

// Bytes of a literal that may hold NUL bytes.
template <size_t N>
QByteArray raw(const char (&s)[N])
{
    return QByteArray(s, qsizetype(N - 1));
}

struct LineCase {
    const char *line;
    QStringList events;
};
