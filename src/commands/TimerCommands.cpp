// User timers and script procedures by name: /timer and /!.
#include <cmath>

#include "commands/CommandGroups.h"
#include "commands/Interpreter.h"
#include "commands/NumberText.h"
#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"

namespace {

const QString TimerSyntax = QStringLiteral("/timer (ID) (Repetitions) (Interval) (Command)");

// A whole number as the script language reads one; a word that is none is a
// run-time failure (type mismatch).
double wholeNumber(const QString &word)
{
    const std::optional<double> value = NumericValue(word);
    if (!value)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    return std::nearbyint(*value);
}

void timer(CommandCall &c)
{
    if (c.params.isEmpty()) {
        c.Usage(TimerSyntax, Slot::ServerMessage);
        return;
    }
    const QStringList words = c.params.split(u' ');
    if (words.size() == 2) {
        if (words[1].toLower() == QLatin1String("off"))
            c.server().RemoveTimer(words[0]);
        return;
    }
    if (words.size() < 4) {
        c.Usage(TimerSyntax, Slot::ServerMessage);
        return;
    }
    c.step = 2;
    const double repetitions = wholeNumber(words[1]);
    if (repetitions > 32000) {
        c.Info(QStringLiteral("* Timer Repetitions can not exceed (0-32000) - 0 Repetitions means non-stop until "
                              "/timer ID off"));
        return;
    }
    const double interval = wholeNumber(words[2]);
    // A timer that could never tick is refused instead of being registered
    // dead.
    if (interval <= 0 || interval > 32767) {
        c.Usage(TimerSyntax, Slot::ServerMessage);
        return;
    }
    c.step = 3;
    c.server().CreateTimer(words[0], ToInteger16(repetitions), qint32(interval), AfterBlank(c.params, 3));
}

void scriptProcedure(CommandCall &c)
{
    const qsizetype blank = c.params.indexOf(u' ');
    if (blank < 0) {
        RunScript(true, c.params, {});
        return;
    }
    const QString name = c.params.left(blank);
    // The first argument keeps the blank that follows the name.
    const QStringList pieces = c.params.mid(blank).split(u'|');
    if (pieces.size() > 6)
        return;
    ScriptArgs args;
    for (const QString &piece : pieces)
        args << piece;
    RunScript(true, name, args);
}

} // namespace

void AddTimerCommands(CommandTable &table)
{
    table.Add(QStringLiteral("/timer"), timer);
    table.Add(QStringLiteral("/!"), scriptProcedure);
}
