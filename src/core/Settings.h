#pragma once
// Loading and saving the records of SettingsRecords.h from and to the main
// settings file. Missing keys take their defaults; a value that does not
// convert leaves its field at False or 0, as a field that was never set, and
// with logErrors set one error line is written for it under the loader's step
// number. Two exceptions: a font size takes the key's default (a font of size
// 0 cannot be drawn), and an empty Color list the default list (every slot 0
// is white text on white).

#include "core/SettingsRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

// mailBeep is the path of the system's mail-beep sound; a sound-file key that
// reads "?" takes it.
GlobalSettings LoadGlobalSettings(const QString &path, const QString &mailBeep, bool logErrors = false);
// Writes every key of the record ("1"/"0" for flags).
bool SaveGlobalSettings(const QString &path, const GlobalSettings &settings);

// The nick that new entries and connections start with: the DefaultNickName
// setting as the program holds it (blank: the key's default). Every place
// that proposes a nick reads it here.
QString DefaultNick();
// Takes the DefaultNickName the first-start wizard wrote into the settings
// file after this program had read it.
void ReloadDefaultNick();

FontSettings LoadFonts(const QString &path, bool logErrors = false);
bool SaveFonts(const QString &path, const FontSettings &fonts);

// Slots 0-55 from the Color list, 56-58 from ChanAdmin, ChanOwner, ChanSop.
// An empty Color value gives the default list.
ColorSlotArray LoadColorSlots(const QString &path, bool logErrors = false);
// Writes the 56-number Color list and the three nick colour keys.
bool SaveColorSlots(const QString &path, const ColorSlotArray &colorSlots);
// Fills slots 0-55 of `colorSlots` from a comma-joined list (the Color key and the
// colour themes share the format). A short list leaves the rest as they are;
// an entry that is not a number takes the default list's entry (0 with
// badEntryIsZero, as the start-up load has it); entries past slot 58 are
// ignored (and logged when procedure is given).
void ParseColorList(const QString &list, ColorSlotArray &colorSlots, const QString &procedure = QString(),
                    bool badEntryIsZero = false);
// The 56-number list of slots 0-55.
QString ColorListText(const ColorSlotArray &colorSlots);
// The default colour slots.
ColorSlotArray DefaultColorSlots();

// One [TextHighlite] value: text, colour, flash flag and sound file joined by
// commas, with the comma-list escape of the INI helpers in front of a comma
// inside the text or the sound file; plain old values read as before. In an
// old value the sound file is the rest of the value, commas included.
TextHighlight ParseHighlight(const QString &value, const QString &procedure = QString());
QString HighlightValue(const TextHighlight &highlight);

QList<TextHighlight> LoadHighlights(const QString &path, bool logErrors = false);
// Replaces the whole [TextHighlite] section: the two switches and n1.. .
bool SaveHighlights(const QString &path, const QList<TextHighlight> &highlights, bool enableHighlite,
                    bool nickHighlite);

QStringList LoadFloodExcludes(const QString &path);
// Replaces [FloodExcludeList] with n1.. .
bool SaveFloodExcludes(const QString &path, const QStringList &excludes);
