#pragma once
// The text files the identifier language reads: the alias and identifier
// files, and the line files of $read, $lines, $randphrase and $randquit.
// Lines end at CR LF, CR or LF; each line is UTF-8, or Windows-1252 when it is
// not valid UTF-8.

#include <QString>
#include <QStringList>
#include <optional>

// Every line of the file; an empty last line after a final line break is not
// a line. nullopt when the file cannot be opened for reading.
std::optional<QStringList> ReadTextLines(const QString &path);

// The path of a line file in the scripts folder, or "" when the name is not a
// plain file name (empty, a separator, "." or "..", a control character), so
// no text can name a file outside that folder.
QString ScriptsFilePath(const QString &name);

// The number of lines of a file in the scripts folder; 0 when it cannot be
// read or the name is not a plain file name.
qint32 CountFileLines(const QString &name);
// Line n (from 1) of that file; "" when there are fewer lines.
QString ReadFileLine(const QString &name, qint64 n);
