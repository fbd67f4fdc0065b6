#pragma once
// What the spelling module (velmora5-spell.so) offers: a Hunspell dictionary.
// The module is loaded when the input line first needs it, so a start never
// maps libhunspell.

#include <QString>
#include <QStringList>

class SpellEngine {
public:
    virtual ~SpellEngine() = default;
    // Whether the dictionary knows the word.
    virtual bool Correct(const QString &word) = 0;
    // At most max corrections, best first.
    virtual QStringList Suggest(const QString &word, int max) = 0;
    // Takes the word as known for the rest of the run.
    virtual void Add(const QString &word) = 0;
};

// The module's entry: the dictionary of the .aff and .dic files, or null when
// they cannot be read. Safe to call on a thread of its own.
using SpellEngineEntry = SpellEngine *(*)(const QString &affPath, const QString &dicPath);
inline constexpr const char *SpellEngineEntryName = "velmora5_spell_engine";
