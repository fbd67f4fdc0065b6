/*
 * Reads whole text files into lines. The two readers that take a file name build the path with
 * ScriptsFilePath and read the file afresh through ReadTextLines at every call, so a changed file
 * shows at once.
 */
#include "scripting/IdentifierFiles.h"

#include "core/Program.h"
#include "platform/GuardedFile.h"
#include "platform/IniFile.h"

std::optional<QStringList> ReadTextLines(const QString &path)
{
    const GuardedFile::Result file = GuardedFile::readReported(path, GuardedFile::TextCap);
    if (!file.ok())
        return std::nullopt;
    return IniFile::decodeLines(file.bytes);
}

QString ScriptsFilePath(const QString &name)
{
    // "." and ".." hold no separator, so the loop below would let them through.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32 || c.unicode() == 127)
            return QString();
    }
    return program().ProgramFolder + QStringLiteral("scripts/") + name;
}

qint32 CountFileLines(const QString &name)
{
    const auto lines = ReadTextLines(ScriptsFilePath(name));
    return lines ? qint32(lines->size()) : 0;
}

QString ReadFileLine(const QString &name, qint64 n)
{
    const auto lines = ReadTextLines(ScriptsFilePath(name));
    if (!lines || n < 1 || n > lines->size())
        return QString();
    return lines->at(n - 1);
}
