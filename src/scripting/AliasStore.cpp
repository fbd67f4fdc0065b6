/*
 * Parses alias and identifier files into the program's shared tables and hands out the usable
 * aliases. Loading the default path replaces a table, while another path adds to it. Lines that
 * fit no alias form still become unnamed entries, which LoadedAliases leaves out.
 */
#include "scripting/AliasStore.h"

#include "core/ErrorLog.h"
#include "scripting/IdentifierFiles.h"
#include "scripting/IdentifierText.h"

namespace {

AliasEntry emptyAlias()
{
    return AliasEntry{QString(), QStringList{QString()}};
}

} // namespace

QList<AliasEntry> ParseAliasLines(const QStringList &lines)
{
    QList<AliasEntry> out;
    bool inBlock = false;
    bool blockHasLine = false;
    for (const QString &line : lines) {
        // Tested before the block state, so blank lines and a lone ":" are dropped inside a block
        // too.
        if (line.isEmpty() || line == QLatin1String(":"))
            continue;
        if (inBlock) {
            if (line == QLatin1String("}")) {
                inBlock = false;
                continue;
            }
            AliasEntry &entry = out.last();
            // The header line stored one empty line, which the first body line overwrites; later
            // ones are appended. "x {", "a", "b", "}" gives x the lines a and b, and an empty
            // block keeps its one empty line.
            if (blockHasLine)
                entry.Lines.append(TrimBlanks(line));
            else
                entry.Lines[0] = TrimBlanks(line);
            blockHasLine = true;
            continue;
        }
        // The colon is looked for before the brace, so "x:a {b" is a one-line alias with the text
        // "a {b". Text after the first colon is kept untrimmed.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            out.append(AliasEntry{TrimBlanks(line.left(colon)), QStringList{line.mid(colon + 1)}});
            continue;
        }
        const qsizetype brace = line.indexOf(QLatin1Char('{'));
        if (brace >= 0) {
            out.append(AliasEntry{TrimBlanks(line.left(brace)), QStringList{QString()}});
            inBlock = true;
            blockHasLine = false;
            continue;
        }
        // A stray "}", a comment or any other text.
        out.append(AliasEntry{});
    }
    return out;
}

QList<IdentifierEntry> ParseIdentifierLines(const QStringList &lines)
{
    QList<IdentifierEntry> out;
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (line.isEmpty() || colon < 0)
            continue;
        out.append(IdentifierEntry{TrimBlanks(line.left(colon)), line.mid(colon + 1)});
    }
    return out;
}

void AliasFiles::LoadAliases(const QString &path)
{
    Program &p = program();
    const bool isDefault = path == p.AliasesIniPath;
    // Cleared before reading, so an unreadable default file leaves just the empty entry added
    // below.
    if (isDefault)
        p.AliasTable.clear();
    // Lives outside the lambda because the check after it must tell a file that was read from one
    // that was not.
    bool opened = false;
    Guarded(QStringLiteral("LoadAliases"), QStringLiteral("Main:3"), [&] {
        const auto lines = ReadTextLines(path);
        opened = lines.has_value();
        if (opened)
            p.AliasTable.append(ParseAliasLines(*lines));
    });
    // A missing other file changes nothing; otherwise the table never stays empty.
    if ((opened || isDefault) && p.AliasTable.isEmpty())
        p.AliasTable.append(emptyAlias());
}

void AliasFiles::LoadIdentifers(const QString &path)
{
    Program &p = program();
    const bool isDefault = path == p.IdentifiersIniPath;
    if (isDefault)
        p.IdentifierTable.clear();
    bool opened = false;
    Guarded(QStringLiteral("LoadIdentifers"), QStringLiteral("Main:3"), [&] {
        const auto lines = ReadTextLines(path);
        opened = lines.has_value();
        if (opened)
            p.IdentifierTable.append(ParseIdentifierLines(*lines));
    });
    // An unread file other than the default leaves even an empty table as it was.
    if ((opened || isDefault) && p.IdentifierTable.isEmpty())
        p.IdentifierTable.append(IdentifierEntry{});
}

QList<CommandAlias> LoadedAliases()
{
    QList<CommandAlias> out;
    for (const AliasEntry &entry : program().AliasTable) {
        if (!entry.Name.isEmpty())
            out.append(CommandAlias{entry.Name, entry.Lines});
    }
    return out;
}
