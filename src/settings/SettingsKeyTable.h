#pragma once
// The keys the settings dialog shows, one row each: where the value lives
// (the main settings file or a field of the global settings record), the
// control that shows it, how it converts and, for numbers, the range Save
// accepts. The dialog's load and its Save both walk this one table, so a key
// can never be read under one name and written under another.
//
// Keys that need more than a row (colours, fonts, themes, the numbered lists,
// the proxy kind, the DCC folders and file types, the start-up entry and the
// profile switch) are handled by the dialog itself in the same load and Save.

#include <QString>
#include <optional>
#include <span>

#include "core/SettingsRecords.h"
#include "core/SettingsSchema.h"

enum class SettingConv {
    Check,        // check box from the file: "0" clear, "1" ticked, "2" greyed
    Text,         // text box from the file, written as typed
    Number,       // text box from the file, a whole number in range, written as typed
    Index,        // drop-down list from the file: the stored number is the item's index
    Flag,         // check box (or the first of two option buttons) from a bool record field
    RecordText,   // text box from a text record field
    RecordNumber, // text box from a whole-number record field, written in decimal
};

struct SettingRow {
    const IniKey *key;
    const char *control;
    SettingConv conv;
    // What a refusal names ("Seconds before Re-connect").
    const char *caption = "";
    qint64 minimum = 0;
    qint64 maximum = 0;
    // An empty box is accepted (and written empty) for this number.
    bool emptyAllowed = false;
    // The record field for Flag, RecordText and RecordNumber rows.
    bool GlobalSettings::*flag = nullptr;
    QString GlobalSettings::*text = nullptr;
    qint16 GlobalSettings::*int16 = nullptr;
    qint32 GlobalSettings::*int32 = nullptr;
    // The option button that is on when a Flag row's field is false.
    const char *otherControl = nullptr;
};

// Which group of Save a row belongs to; the dialog writes the groups in Save's
// order with its special keys in between.
enum class SettingGroup {
    Defaults,  // server defaults, reconnect, flash, extra fonts
    Browser,
    Proxy,
    View,      // time stamps, caption, main and view switches
    Flood,
    Logs,      // log and event settings
    Dcc,
    Away,
    Sound,
    Tray,
};

struct SettingGroupRows {
    SettingGroup group;
    std::span<const SettingRow> rows;
};

// Every group in Save's order.
std::span<const SettingGroupRows> SettingsKeyTable();

// The row's value as Save would write it, taken from the record (for record
// rows); nullopt for rows kept in the file only.
std::optional<QString> RecordValue(const SettingRow &row, const GlobalSettings &settings);
// Stores a checked value into the record (record rows only).
void SetRecordValue(const SettingRow &row, GlobalSettings &settings, const QString &value);

// Whether a text is a whole number within the row's range (an empty text
// passes for rows that allow it).
bool NumberInRange(const SettingRow &row, const QString &text);
// The refusal shown for a number out of range.
QString NumberRefusal(const SettingRow &row);
