#pragma once
// Fakes of the services the menus call: a command interpreter that records
// every line with its context, and an identifier evaluator that expands a few
// identifiers the way the real one would ($me, $chan, $read(...), $bncpass)
// and turns the bar mark back into "|".

#include <QList>
#include <QString>
#include <memory>

#include "core/Program.h"
#include "core/Services.h"
#include "menus/PopupCommands.h"

struct RecordedCommand {
    QString line;
    int key = 0;
    CommandContext context;
};

class RecordingInterpreter : public CommandInterpreter {
public:
    QList<RecordedCommand> lines;
    void ParseCommands(const QString &line, int connectionKey, const CommandContext &context) override
    {
        lines.append({line, connectionKey, context});
    }
    QStringList texts() const
    {
        QStringList out;
        for (const RecordedCommand &c : lines)
            out.append(c.line);
        return out;
    }
};

class FakeIdentifiers : public IdentifierEvaluator {
public:
    int calls = 0;
    QString ParseIdentifiers(QString &text, int connectionKey, const QString &params) override
    {
        ++calls;
        QString out = text;
        static const QRegularExpression read(QStringLiteral("\\$read\\([^)]*\\)"));
        out.replace(read, QStringLiteral("SECRET"));
        out.replace(QStringLiteral("$bncpass"), QStringLiteral("BNCPASS"));
        out.replace(QStringLiteral("$me"), QStringLiteral("OwnNick"));
        out.replace(QStringLiteral("$chan"), QStringLiteral("#here"));
        out.replace(PopupBarMark, QLatin1Char('|'));
        text = out.trimmed();
        return text;
    }
    QString IdentifiersNoServer(const QString &text) override { return text; }
};

// Installs both into the program for the life of the object.
struct MenuFakes {
    std::shared_ptr<RecordingInterpreter> commands = std::make_shared<RecordingInterpreter>();
    std::shared_ptr<FakeIdentifiers> identifiers = std::make_shared<FakeIdentifiers>();
    MenuFakes()
    {
        program().Commands = commands;
        program().Identifiers = identifiers;
    }
};
