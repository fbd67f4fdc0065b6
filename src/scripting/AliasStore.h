#pragma once
// The alias and user-identifier files and their loaders (program().AliasTable
// and IdentifierTable).
//
// Alias file, one alias per line as "name:command line", or a block: a line
// "name {", one command line per line, and a line that is exactly "}".
// Identifier file: "name:value" per line. Neither has comments or sections;
// any other line outside a block stands as an entry with an empty name.

#include <QList>
#include <QStringList>

#include "core/Program.h"
#include "core/Services.h"

// The entries that the lines of an alias or identifier file give, in order.
QList<AliasEntry> ParseAliasLines(const QStringList &lines);
QList<IdentifierEntry> ParseIdentifierLines(const QStringList &lines);

// The loaders behind the AliasStore service. The default file (the exact
// path text of AliasesIniPath / IdentifiersIniPath) replaces the table, any
// other adds to it; a table left empty gets one entry with an empty name.
class AliasFiles : public AliasStore {
public:
    void LoadAliases(const QString &path) override;
    void LoadIdentifers(const QString &path) override;
};
