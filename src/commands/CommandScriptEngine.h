#pragma once
// What /load, /unload, /reload and /? need of the script engine. The script
// layer installs the real one (scripting/ScriptEngineCommands.h); until then
// the basic one says in one line that there is no script engine.

#include <QString>

class CommandScriptEngine {
public:
    virtual ~CommandScriptEngine() = default;
    // Number of modules the engine holds now.
    virtual int ModuleCount() const = 0;
    // Adds a module of that name and compiles the script file into it; a
    // script the engine rejects throws RuntimeError (the engine has shown its
    // error).
    virtual void AddModule(const QString &name, const QString &path) = 0;
    // Resets the engine and loads every script listed in [Scripts] again.
    virtual void LoadScriptingInfo() = 0;
    // Executes one statement in the global scope; a rejected statement throws
    // RuntimeError.
    virtual void ExecuteStatement(const QString &statement) = 0;
};

class BasicCommandScriptEngine : public CommandScriptEngine {
public:
    int ModuleCount() const override { return 0; }
    void AddModule(const QString &name, const QString &path) override;
    void LoadScriptingInfo() override;
    void ExecuteStatement(const QString &statement) override;
};
