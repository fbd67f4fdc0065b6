// Program-wide view and protection switches (/emoticons, /extrafonts,
// /flood, /timestamp), the settings dialog's font page (/font) and the
// connection's trigger and URL list windows (/trigger, /urldetect).
#include "commands/CommandGroups.h"
#include "commands/CommandHost.h"
#include "commands/Interpreter.h"
#include "connection/server/clsServer.h"
#include "core/IniHelpers.h"
#include "core/Program.h"

namespace {

// One record describes a whole switch, so runSwitch can serve them all. The member pointer names
// the setting without tying the record to a settings object.
struct Switch {
    bool GlobalSettings::*field;
    const char *section; // nullptr: not stored
    const char *key;
    const char *word;    // the command word without "/"
    // Read only when usageOnOther is false, so the switches that answer with the usage line may
    // leave it null.
    const char *stateText;
    const char *enabledText;
    const char *disabledText;
    // Empty or unknown parameters: the state line, or the usage line.
    bool usageOnOther;
};

const Switch ExtraFonts{&GlobalSettings::ExtraFonts, "View Settings", "ExtraFonts", "extrafonts",
                        "* Extra Fonts are currently ", "* Extra Fonts are enabled", "* Extra Fonts are disabled",
                        false};
const Switch Flood{&GlobalSettings::FloodEnable, "Flood Protection", "FloodEnable", "flood",
                   "* Flood Protection is currently ", "* Flood Protection is enabled",
                   "* Flood Protection is disabled", false};
const Switch Emoticons{&GlobalSettings::Emoticons, "Main Settings", "Emoticons", "emoticons", nullptr,
                       "* Emoticons are enabled", "* Emoticons are disabled", true};
// With no section the new value is set in memory and runSwitch writes nothing to the INI file.
const Switch TimeStamp{&GlobalSettings::UseTimeStamp, nullptr, nullptr, "timestamp", nullptr,
                       "* Timestamp Enabled", "* Timestamp Disabled", true};

void runSwitch(CommandCall &c, const Switch &s)
{
    GlobalSettings &settings = program().Settings;
    // The whole parameter is compared, so "on" and "On" work, but "on now" is not a choice.
    const QString choice = c.params.toUpper();
    const QString word = QString::fromLatin1(s.word);
    if (choice == QLatin1String("ON") || choice == QLatin1String("OFF")) {
        const bool on = choice == QLatin1String("ON");
        // Parsed as settings.*(s.field), because the plain dot binds tighter than the
        // member-pointer operator.
        settings.*s.field = on;
        // The setting is already changed at this point, so the switch takes effect in memory
        // before it is stored.
        if (s.section)
            WriteINI(program().MainIniPath, QString::fromLatin1(s.section), QString::fromLatin1(s.key),
                     on ? QStringLiteral("1") : QStringLiteral("0"));
        c.Info(QString::fromLatin1(on ? s.enabledText : s.disabledText));
        return;
    }
    if (s.usageOnOther) {
        c.Usage(u'/' + word + QStringLiteral(" ON|OFF"));
        return;
    }
    // Only an empty parameter prints the state; other text ends here silently. A bare /flood shows
    // "* Flood Protection is currently enabled - use /flood ON to enable or /flood OFF to disable"
    // while the setting is on.
    if (c.params.isEmpty())
        c.Info(QString::fromLatin1(s.stateText) +
               (settings.*s.field ? QStringLiteral("enabled") : QStringLiteral("disabled")) +
               QStringLiteral(" - use /") + word + QStringLiteral(" ON to enable or /") + word +
               QStringLiteral(" OFF to disable"));
}

// The command table takes handlers that receive only the call, so these one-line functions bind
// each command to its record.
void extraFonts(CommandCall &c) { runSwitch(c, ExtraFonts); }
void flood(CommandCall &c) { runSwitch(c, Flood); }
void emoticons(CommandCall &c) { runSwitch(c, Emoticons); }
void timeStamp(CommandCall &c) { runSwitch(c, TimeStamp); }

void font(CommandCall &c)
{
    c.host().ShowFontSettings(c.key);
}

void trigger(CommandCall &c)
{
    c.server().OpenTriggerList();
}

void urlDetect(CommandCall &c)
{
    c.server().OpenUrlDetectorList();
}

} // namespace

// Each word registered for a switch must match the word in its record, since the usage and state
// lines are built from the record.
void AddOptionCommands(CommandTable &table)
{
    table.Add(QStringLiteral("/extrafonts"), extraFonts);
    table.Add(QStringLiteral("/flood"), flood);
    table.Add(QStringLiteral("/emoticons"), emoticons);
    table.Add(QStringLiteral("/timestamp"), timeStamp);
    table.Add(QStringLiteral("/font"), font);
    table.Add(QStringLiteral("/trigger"), trigger);
    table.Add(QStringLiteral("/urldetect"), urlDetect);
}
