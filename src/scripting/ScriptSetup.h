#pragma once
// Setting up the script engine: the main window makes the script host at
// start-up, builds the engine from the [Scripts] list of the main settings
// file (LoadScriptingInfo) and raises ONSTART; the script editor and the
// /reload and /unload commands build it again.
//
// The [Scripts] list: keys n0, n1, ... up to the first missing or empty one;
// each value a file in the scripts folder, optionally followed by ":" and the
// name of the module it goes into ("global" for the engine's global module).
// Files without a module name each get a module of their own named by the
// load count ("2", "3", ...).

#include <QString>
#include <memory>

class ScriptEngineHost;
class ScriptEnvironment;

// Makes the script host, installs it as program().Scripts and gives it. The
// engine holds no script until LoadScriptingInfo runs.
std::shared_ptr<ScriptEngineHost> InstallScriptHost(std::shared_ptr<ScriptEnvironment> environment = {});

// The installed script host, or null.
ScriptEngineHost *InstalledScriptHost();

// Reads a script file as text: UTF-8, or Windows-1252 when it is not UTF-8.
QString ReadScriptFile(const QString &path, bool *ok = nullptr);
