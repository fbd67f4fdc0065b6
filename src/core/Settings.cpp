/*
 * Moves the settings records between memory and the main settings file: general options, fonts,
 * colour slots, text highlights and flood excludes. General options and fonts are driven by static
 * tables that pair a key with a member pointer, so loading and saving walk the same rows. Colours
 * and highlights are comma-joined values with their own parse and format functions, each pair
 * meant to round-trip. Conversion errors travel with a procedure string, and an empty one keeps
 * logError silent. Savers that write several keys carry on after a failure and return false if any
 * write failed. Only the two default-nick functions use the shared Program record directly.
 */
#include "core/Settings.h"

#include <variant>

#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/IniHelpers.h"
#include "core/SettingsSchema.h"

namespace {

// Step 1250 gives "Main:1250". With logErrors off the result is empty, which logError takes as the
// order to stay silent, so the loaders pass it along without testing the flag again.
QString stepProcedure(bool logErrors, int step)
{
    return logErrors ? QStringLiteral("Main:%1").arg(step) : QString();
}

using SettingsMember = std::variant<QString GlobalSettings::*, bool GlobalSettings::*, qint16 GlobalSettings::*,
                                    qint32 GlobalSettings::*>;

// One row ties a key to a record member. The member pointer's type picks the reader and the writer
// through std::visit, so a field must be a QString, bool, qint16 or qint32 to fit in the table.
struct SettingsField {
    // Compared by address in isSoundFileKey, so it must point at the key object itself, not at a
    // copy.
    const IniKey *key;
    SettingsMember member;
    // Used only when loading, to name the row in an error line; saving ignores it.
    int step;
};

// The record's fields in the loader's order, each with its key and step.
const std::array<SettingsField, 50> &settingsFields()
{
    using G = GlobalSettings;
    namespace M = Ini::Main;
    // The array size must match the number of rows. One row too many does not compile, but one too
    // few leaves a last entry with a null key, which loading and saving would dereference.
    static const std::array<SettingsField, 50> fields{{
        {&M::DefaultNickName, &G::DefaultNickName, 1250},
        {&M::DefaultFullName, &G::DefaultFullName, 1260},
        {&M::DefaultQuitMessage, &G::DefaultQuitMessage, 1270},
        {&M::SaveWindowPosition, &G::SaveWindowPosition, 1280},
        {&M::UseTimeStamp, &G::UseTimeStamp, 1290},
        {&M::TimeStampFormat, &G::TimeStampFormat, 1300},
        {&M::ShowPingPong, &G::ShowPingPong, 1310},
        {&M::QueryForeGround, &G::QueryForeGround, 1320},
        {&M::SortNickList, &G::SortNickList, 1330},
        {&M::Emoticons, &G::Emoticons, 1340},
        {&M::CTCPIgnore, &G::CTCPIgnore, 1350},
        {&Ini::Log::ConsoleLog, &G::ConsoleLog, 1360},
        {&Ini::Log::ChannelLog, &G::ChannelLog, 1370},
        {&Ini::Log::QueryLog, &G::QueryLog, 1380},
        {&Ini::Log::DCCChatLog, &G::DCCChatLog, 1390},
        {&Ini::Log::CombineLogs, &G::CombineLogs, 1400},
        {&Ini::Log::TrimLogs, &G::TrimLogs, 1410},
        {&Ini::Event::WhoisCurrent, &G::WhoisCurrent, 1420},
        {&Ini::Event::NoticeCurrent, &G::NoticeCurrent, 1430},
        {&Ini::Event::UserNoticeCurrent, &G::UserNoticeCurrent, 1440},
        {&Ini::Event::CTCPNoticeCurrent, &G::CTCPNoticeCurrent, 1450},
        {&Ini::Event::ChannelJoin, &G::ChannelJoin, 1460},
        {&Ini::Event::ChannelPart, &G::ChannelPart, 1470},
        {&Ini::Event::ChannelQuit, &G::ChannelQuit, 1480},
        {&Ini::Event::ChannelMode, &G::ChannelMode, 1490},
        {&Ini::Flood::FloodEnable, &G::FloodEnable, 1500},
        {&Ini::Flood::FloodLines, &G::FloodLines, 1510},
        {&Ini::Flood::FloodTime, &G::FloodTime, 1520},
        {&Ini::Flood::FloodIgnoreTime, &G::FloodIgnoreTime, 1530},
        {&Ini::Flood::FloodHosts, &G::FloodHosts, 1540},
        {&Ini::Flood::AntiFlood, &G::AntiFlood, 1550},
        {&Ini::Flood::AntiFloodDelay, &G::AntiFloodDelay, 1560},
        {&M::NoColorMode, &G::NoColorMode, 1570},
        {&M::NoUserHost, &G::NoUserHost, 1580},
        {&Ini::Sound::PlayConsoleWavFile, &G::PlayConsoleWavFile, 1590},
        {&Ini::Sound::ConsoleWavFile, &G::ConsoleWavFile, 1600},
        {&Ini::Sound::PlayChannelWavFile, &G::PlayChannelWavFile, 1650},
        {&Ini::Sound::ChannelWavFile, &G::ChannelWavFile, 1660},
        {&Ini::Sound::PlayQueryWavFile, &G::PlayQueryWavFile, 1710},
        {&Ini::Sound::QueryWavFile, &G::QueryWavFile, 1720},
        {&Ini::Sound::PlayBuddyWavFile, &G::PlayBuddyWavFile, 1770},
        {&Ini::Sound::BuddyWavFile, &G::BuddyWavFile, 1780},
        {&Ini::Sound::WaitForNextSound, &G::WaitForNextSound, 1830},
        {&Ini::Highlite::EnableHighlite, &G::EnableHighlite, 1840},
        {&Ini::Highlite::NickHighlite, &G::NickHighlite, 1850},
        {&M::FlashToolBar, &G::FlashToolBar, 1860},
        {&M::FlashTrayIcon, &G::FlashTrayIcon, 1870},
        {&M::FlashChannelBar, &G::FlashChannelBar, 1880},
        {&Ini::View::ExtraFonts, &G::ExtraFonts, 1890},
        {&Ini::View::MultiLineEdit, &G::MultiLineEdit, 1900},
    }};
    return fields;
}

// Picks out the four text settings for which "?" has a special meaning. A new sound-file setting
// needs an entry here as well as its table row, otherwise its "?" is kept as a literal file name.
bool isSoundFileKey(const IniKey *key)
{
    return key == &Ini::Sound::ConsoleWavFile || key == &Ini::Sound::ChannelWavFile
        || key == &Ini::Sound::QueryWavFile || key == &Ini::Sound::BuddyWavFile;
}

// A font is two keys, name and size, read and written together. The size member is a qint16, which
// is why the loader reads it with the 16-bit reader.
struct FontField {
    const IniKey *nameKey;
    const IniKey *sizeKey;
    QString FontSettings::*name;
    qint16 FontSettings::*size;
};

const std::array<FontField, 9> &fontFields()
{
    using F = FontSettings;
    namespace K = Ini::Font;
    static const std::array<FontField, 9> fields{{
        {&K::ConsoleFontName, &K::ConsoleFontSize, &F::ConsoleFontName, &F::ConsoleFontSize},
        {&K::ChannelFontName, &K::ChannelFontSize, &F::ChannelFontName, &F::ChannelFontSize},
        {&K::QueryFontName, &K::QueryFontSize, &F::QueryFontName, &F::QueryFontSize},
        {&K::DccChatFontName, &K::DccChatFontSize, &F::DccChatFontName, &F::DccChatFontSize},
        {&K::InputBoxFontName, &K::InputBoxFontSize, &F::InputBoxFontName, &F::InputBoxFontSize},
        {&K::ChannelBarFontName, &K::ChannelBarFontSize, &F::ChannelBarFontName, &F::ChannelBarFontSize},
        {&K::NickListFontName, &K::NickListFontSize, &F::NickListFontName, &F::NickListFontSize},
        {&K::ServerListFontName, &K::ServerListFontSize, &F::ServerListFontName, &F::ServerListFontSize},
        {&K::TopicFontName, &K::TopicFontSize, &F::TopicFontName, &F::TopicFontSize},
    }};
    return fields;
}

// Writes an error line only when the caller passed a procedure name, so parsers can report
// problems unconditionally and their callers decide whether anything is logged.
void logError(const QString &procedure, const QString &text)
{
    if (!procedure.isEmpty())
        LogError(QStringLiteral("modFunction"), procedure, 13, text);
}

} // namespace

// Starts from a default-constructed record and overwrites one member per table row. Members of
// GlobalSettings without a row keep their initial value.
GlobalSettings LoadGlobalSettings(const QString &path, const QString &mailBeep, bool logErrors)
{
    GlobalSettings s;
    for (const SettingsField &f : settingsFields()) {
        const QString proc = stepProcedure(logErrors, f.step);
        // The generic lambda is compiled once for each pointer type in the variant. The branches
        // have to be "if constexpr", because assigning a QString to a bool member, for instance,
        // would not compile.
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<T, QString>) {
                    // Only a value that is exactly "?" is replaced, and only for the sound-file
                    // keys. The replacement is stored in the record, so saving that record later
                    // writes the path of the beep and not the question mark.
                    QString v = ReadKey(path, *f.key);
                    if (isSoundFileKey(f.key) && v == QLatin1String("?"))
                        v = mailBeep;
                    s.*member = v;
                } else if constexpr (std::is_same_v<T, bool>) {
                    s.*member = ReadFlagKey(path, *f.key, proc, false);
                } else if constexpr (std::is_same_v<T, qint16>) {
                    s.*member = ReadInt16Key(path, *f.key, proc, qint16(0));
                } else {
                    s.*member = ReadInt32Key(path, *f.key, proc, qint32(0));
                }
            },
            f.member);
    }
    return s;
}

// Each write stands to the left of "&& ok" on purpose: with the operands swapped, the first
// failure would short-circuit and the remaining keys would not be written.
bool SaveGlobalSettings(const QString &path, const GlobalSettings &s)
{
    bool ok = true;
    for (const SettingsField &f : settingsFields()) {
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<T, QString>)
                    ok = WriteKey(path, *f.key, s.*member) && ok;
                else if constexpr (std::is_same_v<T, bool>)
                    ok = WriteFlagKey(path, *f.key, s.*member) && ok;
                else
                    ok = WriteNumberKey(path, *f.key, s.*member) && ok;
            },
            f.member);
    }
    return ok;
}

FontSettings LoadFonts(const QString &path, bool logErrors)
{
    FontSettings fonts;
    // Each font takes up 20 steps and its size is reported at step + 10: the first font at 2020,
    // the second at 2040, the ninth at 2180. Reordering the rows of fontFields therefore changes
    // the numbers in the log.
    int step = 2010;
    for (const FontField &f : fontFields()) {
        // An empty name stays empty: the windows draw it in the system font.
        fonts.*f.name = ReadKey(path, *f.nameKey);
        qint16 size = ReadInt16Key(path, *f.sizeKey, stepProcedure(logErrors, step + 10));
        // A font cannot have no size; such a value is as unusable as letters.
        if (size <= 0) {
            logError(stepProcedure(logErrors, step + 10),
                     QStringLiteral("Invalid font size %1 for %2").arg(size).arg(f.sizeKey->Key()));
            // The 8 is used only if the key's own default text does not convert to a number.
            size = IniInteger(f.sizeKey->Default()).value_or(8);
        }
        fonts.*f.size = size;
        step += 20;
    }
    return fonts;
}

bool SaveFonts(const QString &path, const FontSettings &fonts)
{
    bool ok = true;
    for (const FontField &f : fontFields()) {
        ok = WriteKey(path, *f.nameKey, fonts.*f.name) && ok;
        ok = WriteNumberKey(path, *f.sizeKey, fonts.*f.size) && ok;
    }
    return ok;
}

// Builds slots 0-55 from the default text of the Color key; a part that does not convert becomes
// 0. ParseColorList calls this to initialise its static defaults, so it must not call
// ParseColorList in turn.
ColorSlotArray DefaultColorSlots()
{
    ColorSlotArray colorSlots{};
    const QStringList parts = QString::fromLatin1(Ini::Main::Color.defaultValue).split(QLatin1Char(','));
    for (int i = 0; i < ColorListLength && i < parts.size(); ++i)
        colorSlots[i] = IniInteger(parts[i]).value_or(0);
    // The Color list has no entries for these three slots, so their default is set here.
    for (const int i : {56, 57, 58})
        colorSlots[i] = 12;
    return colorSlots;
}

// Changes only the slots that the list names, which lets a short list be laid over existing
// colours: "4,7" sets slots 0 and 1 and leaves the others alone. An empty list changes nothing.
void ParseColorList(const QString &list, ColorSlotArray &colorSlots, const QString &procedure, bool badEntryIsZero)
{
    if (list.isEmpty())
        return;
    // Computed on the first call that gets this far and shared by later ones.
    static const ColorSlotArray defaults = DefaultColorSlots();
    const QStringList parts = list.split(QLatin1Char(','));
    // Entries past the last slot are ignored; one line says so for all of
    // them (a list of thousands would otherwise stall start-up writing one
    // line each).
    if (parts.size() > ColorSlotCount)
        logError(procedure, QStringLiteral("Color list has %1 entries; the %2 past the last colour slot are ignored")
                                .arg(parts.size())
                                .arg(parts.size() - ColorSlotCount));
    for (int i = 0; i < parts.size() && i < ColorSlotCount; ++i) {
        // Entries 56-58 are passed over without a log line. With 59 slots, a list of 60 entries is
        // reported as having 1 ignored.
        if (i >= ColorListLength)
            continue; // the nick colours have keys of their own
        if (auto n = IniInteger(parts[i])) {
            colorSlots[i] = *n;
        } else {
            logError(procedure, QStringLiteral("Type mismatch: Color entry %1 = \"%2\"").arg(i).arg(parts[i]));
            // For "1,x,3" slot 1 becomes 0 with badEntryIsZero, otherwise the default colour of
            // slot 1. The entries after it keep their positions either way.
            colorSlots[i] = badEntryIsZero ? 0 : defaults[i];
        }
    }
}

QString ColorListText(const ColorSlotArray &colorSlots)
{
    QStringList parts;
    for (int i = 0; i < ColorListLength; ++i)
        parts.append(QString::number(colorSlots[i]));
    return parts.join(QLatin1Char(','));
}

// All slots start at 0, so a Color list that is too short leaves its missing slots at 0 and not at
// their defaults. Only a blank list is replaced by the default one.
ColorSlotArray LoadColorSlots(const QString &path, bool logErrors)
{
    const QString proc = stepProcedure(logErrors, 890);
    // The blank test below trims first, because ParseColorList returns early only for a truly
    // empty string; a value of spaces would reach its conversion loop.
    QString list = ReadKey(path, Ini::Main::Color);
    // An empty list names no colour at all; every slot at 0 would paint white
    // text on white, so it reads like any other value that does not convert.
    if (list.trimmed().isEmpty()) {
        logError(proc, QStringLiteral("Type mismatch: Color = \"%1\", using the default list").arg(list));
        list = Ini::Main::Color.Default();
    }
    ColorSlotArray colorSlots{};
    ParseColorList(list, colorSlots, proc, true);
    // The three nick colours come from their own keys, whatever the list holds at those positions.
    colorSlots[56] = ReadInt16Key(path, Ini::Main::ChanAdmin, stepProcedure(logErrors, 910), qint16(0));
    colorSlots[57] = ReadInt16Key(path, Ini::Main::ChanOwner, stepProcedure(logErrors, 920), qint16(0));
    colorSlots[58] = ReadInt16Key(path, Ini::Main::ChanSop, stepProcedure(logErrors, 930), qint16(0));
    return colorSlots;
}

bool SaveColorSlots(const QString &path, const ColorSlotArray &colorSlots)
{
    bool ok = WriteKey(path, Ini::Main::Color, ColorListText(colorSlots));
    ok = WriteNumberKey(path, Ini::Main::ChanAdmin, colorSlots[56]) && ok;
    ok = WriteNumberKey(path, Ini::Main::ChanOwner, colorSlots[57]) && ok;
    ok = WriteNumberKey(path, Ini::Main::ChanSop, colorSlots[58]) && ok;
    return ok;
}

// Accepts incomplete values: a field that is missing or does not convert leaves the member at its
// TextHighlight initial value and is logged if a procedure is given. A value of just "hello" sets
// the text and reports three missing fields.
TextHighlight ParseHighlight(const QString &value, const QString &procedure)
{
    TextHighlight h;
    // Split first and unescape afterwards, so that an escaped comma inside the text does not act
    // as a separator. The old value "hi,4,1,a,b.wav" splits into five fields; the last two are
    // joined again, giving the sound file "a,b.wav".
    QStringList fields = SplitINIListRaw(value);
    // The sound file is the rest of the value: old files keep commas in it.
    if (fields.size() > 4)
        fields = fields.mid(0, 3) << fields.mid(3).join(QLatin1Char(','));
    for (QString &f : fields)
        f = UnescapeINIListItem(f);

    const auto missing = [&](const char *what) {
        logError(procedure, QStringLiteral("Highlight \"%1\" has no %2").arg(value, QLatin1String(what)));
    };
    h.Text = fields.value(0);
    if (fields.size() > 1) {
        if (auto n = IniInteger(fields[1]))
            h.Color = *n;
        else
            logError(procedure, QStringLiteral("Type mismatch: highlight colour \"%1\"").arg(fields[1]));
    } else {
        missing("colour");
    }
    if (fields.size() > 2) {
        if (auto f = IniFlag(fields[2]))
            h.Flash = *f;
        else
            logError(procedure, QStringLiteral("Type mismatch: highlight flash \"%1\"").arg(fields[2]));
    } else {
        missing("flash flag");
    }
    if (fields.size() > 3)
        h.WavFile = fields.mid(3).join(QLatin1Char(','));
    else
        missing("sound file");
    return h;
}

// Counterpart of ParseHighlight. Only the text and the sound file are escaped, since a number and
// a "1" or "0" cannot contain a comma. The field order must stay the same in both functions.
QString HighlightValue(const TextHighlight &h)
{
    return JoinINIListRaw({EscapeINIListItem(h.Text), QString::number(h.Color),
                           h.Flash ? QStringLiteral("1") : QStringLiteral("0"), EscapeINIListItem(h.WavFile)});
}

QList<TextHighlight> LoadHighlights(const QString &path, bool logErrors)
{
    QList<TextHighlight> out;
    for (const QString &value : ReadINIList(path, QLatin1String(Ini::Section::TextHighlite)))
        out.append(ParseHighlight(value, stepProcedure(logErrors, 1030)));
    return out;
}

// The two switches live in the same section as the numbered items and the section is replaced as a
// whole, so they are passed along here; without them, saving the list would drop them from the
// file.
bool SaveHighlights(const QString &path, const QList<TextHighlight> &highlights, bool enableHighlite,
                    bool nickHighlite)
{
    QStringList items;
    for (const TextHighlight &h : highlights)
        items.append(HighlightValue(h));
    const auto flagLine = [](const IniKey &key, bool on) {
        return key.Key() + (on ? QStringLiteral("=1") : QStringLiteral("=0"));
    };
    return WriteINIList(path, QLatin1String(Ini::Section::TextHighlite), items, 1,
                        {flagLine(Ini::Highlite::EnableHighlite, enableHighlite),
                         flagLine(Ini::Highlite::NickHighlite, nickHighlite)});
}

QStringList LoadFloodExcludes(const QString &path)
{
    return ReadINIList(path, QLatin1String(Ini::Section::FloodExcludeList));
}

// Each exclude is stored as a list value of its own and passed on as it is, without the comma
// escape that highlights need.
bool SaveFloodExcludes(const QString &path, const QStringList &excludes)
{
    return WriteINIList(path, QLatin1String(Ini::Section::FloodExcludeList), excludes);
}

// Reads the record in memory, not the file, and trims only the returned copy: "  Bob " gives
// "Bob", and a value of spaces gives the key's default.
QString DefaultNick()
{
    const QString nick = program().Settings.DefaultNickName.trimmed();
    return nick.isEmpty() ? Ini::Main::DefaultNickName.Default() : nick;
}

// Refreshes this one field and leaves other settings changed in memory untouched. Without a main
// settings path the current nick stays.
void ReloadDefaultNick()
{
    Program &p = program();
    if (!p.MainIniPath.isEmpty())
        p.Settings.DefaultNickName = ReadKey(p.MainIniPath, Ini::Main::DefaultNickName);
}
