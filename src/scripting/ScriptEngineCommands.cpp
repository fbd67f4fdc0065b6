/*
 * Lets the commands load modules and run statements in the installed script engine. The host is
 * fetched anew for each call, and engineCall turns whatever the engine throws into a RuntimeError,
 * so a command has one kind of failure to handle. Only ModuleCount accepts a missing host,
 * answering 0.
 */
#include "scripting/ScriptEngineCommands.h"

#include <memory>

#include "commands/Interpreter.h"
#include "core/ErrorLog.h"
#include "scripting/ScriptHost.h"
#include "scripting/ScriptSetup.h"

namespace {

ScriptEngineHost &host()
{
    ScriptEngineHost *h = InstalledScriptHost();
    if (!h)
        throw RuntimeError(429, QStringLiteral("The script engine is not available"));
    return *h;
}

// Runs an engine call; a script error (already shown by the engine's error
// event) ends the command as a run-time failure with the engine's text.
template <class Body>
void engineCall(Body &&body)
{
    vbs::ScriptControl &control = host().SE();
    try {
        body(control);
    } catch (const RuntimeError &) {
        // Passed on as it is, so its own number and text are not replaced by those of the control.
        throw;
    } catch (...) {
        const vbs::ScriptError &error = control.Error();
        throw RuntimeError(error.Number() ? error.Number() : 1002,
                           error.Description().isEmpty() ? QStringLiteral("Script error") : error.Description());
    }
}

} // namespace

int ScriptEngineCommands::ModuleCount() const
{
    ScriptEngineHost *h = InstalledScriptHost();
    return h ? h->SE().ModuleCount() : 0;
}

void ScriptEngineCommands::AddModule(const QString &name, const QString &path)
{
    bool ok = false;
    // Read before the engine is touched: an unreadable file then leaves no empty module behind.
    const QString code = ReadScriptFile(path, &ok);
    if (!ok)
        throw RuntimeError(53, QStringLiteral("File not found"));
    engineCall([&](vbs::ScriptControl &control) { control.AddModule(name).AddCode(code); });
}

void ScriptEngineCommands::LoadScriptingInfo()
{
    host().LoadScriptingInfo();
}

void ScriptEngineCommands::ExecuteStatement(const QString &statement)
{
    engineCall([&](vbs::ScriptControl &control) { control.ExecuteStatement(statement); });
}

void InstallScriptEngineCommands()
{
    // Without an interpreter nothing is installed and nothing is reported, so the call must come
    // after the interpreter is set up.
    if (Interpreter *interpreter = CurrentInterpreter())
        interpreter->setScriptEngine(std::make_shared<ScriptEngineCommands>());
}
