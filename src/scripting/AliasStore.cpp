#include "scripting/AliasStore.h"

#include "core/ErrorLog.h"
#include "scripting/IdentifierFiles.h"

namespace {

// Blanks only: a tab at either end is part of the text.
QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start] == QLatin1Char(' '))
        ++start;
    while (end > start && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(start, end - start);
}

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
        if (line.isEmpty() || line == QLatin1String(":"))
            continue;
        if (inBlock) {
            if (line == QLatin1String("}")) {
                inBlock = false;
                continue;
            }
            AliasEntry &entry = out.last();
            if (blockHasLine)
                entry.Lines.append(trimBlanks(line));
            else
                entry.Lines[0] = trimBlanks(line);
            blockHasLine = true;
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            out.append(AliasEntry{trimBlanks(line.left(colon)), QStringList{line.mid(colon + 1)}});
            continue;
        }
        const qsizetype brace = line.indexOf(QLatin1Char('{'));
        if (brace >= 0) {
            out.append(AliasEntry{trimBlanks(line.left(brace)), QStringList{QString()}});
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
        out.append(IdentifierEntry{trimBlanks(line.left(colon)), line.mid(colon + 1)});
    }
    return out;
}

void AliasFiles::LoadAliases(const QString &path)
{
    Program &p = program();
    const bool isDefault = path == p.AliasesIniPath;
    if (isDefault)
        p.AliasTable.clear();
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
    if ((opened || isDefault) && p.IdentifierTable.isEmpty())
        p.IdentifierTable.append(IdentifierEntry{});
}
