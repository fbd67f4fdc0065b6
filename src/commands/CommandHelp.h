#pragma once
// What /help tells about the commands: one usage line and one sentence each,
// and where the local help pages have more (commands.htm, one anchor per
// command). The commands page that ships with the program lists the same
// entries; a test keeps the two in step.

#include <QString>
#include <vector>

struct CommandHelpEntry {
    const char *word;  // with its "/"
    const char *usage; // as the command's own usage message writes it
    const char *text;
};

const std::vector<CommandHelpEntry> &CommandHelpTable();
// The entry of a word, given with or without its "/", in any case; null when
// the table has none.
const CommandHelpEntry *FindCommandHelp(const QString &word);
