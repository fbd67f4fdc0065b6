#pragma once
// The script engine as the commands use it (/load -s, /unload, /reload, /?),
// over the installed script host. Install it once the command interpreter
// exists; it finds the host at each call, so the order of the two
// installations does not matter.

#include "commands/CommandScriptEngine.h"

class ScriptEngineCommands : public CommandScriptEngine {
public:
    int ModuleCount() const override;
    void AddModule(const QString &name, const QString &path) override;
    void LoadScriptingInfo() override;
    void ExecuteStatement(const QString &statement) override;
};

// Gives the installed command interpreter this engine link.
void InstallScriptEngineCommands();
