#pragma once
// Which words of a typed line spelling applies to: runs of letters (with
// apostrophes inside), outside the command word of a /command, channel names,
// addresses (links, mail addresses, host names, paths) and colour codes, and
// not touching digits or underscores (nick-like and technical words).

#include <QList>
#include <QString>
#include <QStringView>

struct SpellWord {
    qsizetype start = 0;
    qsizetype length = 0;
    // The blank-separated part the word stands in, without surrounding
    // punctuation ("alice" of "alice:"): a nick is looked up by it.
    QString token;
};

QList<SpellWord> SpellCandidates(QStringView line, QStringView channelTypes = u"#&!+");

// The language a Hunspell dictionary is looked for under: the setting when it
// names one ("en_US", "de-DE"), else the desktop's locale name; empty when
// neither names a language (the "C" locale). Only letters, digits, '_' and
// '-' pass: a setting never names a path.
QString SpellLanguageName(const QString &setting, const QString &localeName);

// The .dic file for a language in the folders, in order: the exact name, then
// the first of the same language ("de" finds de_DE.dic). Empty when none.
QString FindDictionary(const QString &language, const QStringList &folders);

// The system's Hunspell folders, DICPATH's first.
QStringList DictionaryFolders();
