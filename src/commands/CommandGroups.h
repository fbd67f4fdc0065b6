#pragma once
// The groups of built-in commands; each adds its words to the table. A new
// group is one more .cpp file and one more line here and in Interpreter.cpp.

class CommandTable;
struct CommandCall;

void AddPassThroughCommands(CommandTable &table);
void AddJoinPartCommands(CommandTable &table);
void AddChannelCommands(CommandTable &table);
void AddMessageCommands(CommandTable &table);
void AddBroadcastCommands(CommandTable &table);
void AddCtcpCommands(CommandTable &table);
void AddConnectionCommands(CommandTable &table);
void AddAwayCommands(CommandTable &table);
void AddAddressCommands(CommandTable &table);
void AddIrcxCommands(CommandTable &table);
void AddWindowCommands(CommandTable &table);
void AddOutputCommands(CommandTable &table);
void AddScriptCommands(CommandTable &table);
void AddListCommands(CommandTable &table);
void AddOptionCommands(CommandTable &table);
void AddTimerCommands(CommandTable &table);
void AddDccCommands(CommandTable &table);

// What happens to a line that is no built-in command: aliases, the scripts'
// "Aliases" hook and the raw fall-back, or plain text to the active window.
void RunFallback(CommandCall &c);
