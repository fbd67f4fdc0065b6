#pragma once
// A CommandInterpreter that records each line it is given ("key:line") and
// whether the line was marked as network text, and runs nothing.

#include <QList>
#include <QStringList>

#include "core/Services.h"

struct RecordingCommands : CommandInterpreter {
    void ParseCommands(const QString &line, int key, const CommandContext &context) override
    {
        lines << QStringLiteral("%1:%2").arg(key).arg(line);
        networkText << context.networkText;
    }
    QStringList lines;
    QList<bool> networkText;
};
