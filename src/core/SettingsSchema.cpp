/*
 * Turns the schema's key constants into typed settings: a reader looks up the text stored under a
 * key's section and name, converts it, and falls back on the key's default or on a substitute
 * given by the caller. The text, flag and integer readers share one lookup, and the flag and
 * integer ones also share a template, differing in the converter they pass. Writers go the other
 * way, turning a value into text for WriteINI. Nothing read is kept here between calls; the
 * lasting data are the constant tables of keys and colour themes.
 */
#include "core/SettingsSchema.h"

#include <array>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "platform/IniFile.h"

QString IniKey::Default() const
{
    const QString d = QString::fromLatin1(defaultValue);
    // The two parts are joined without a separator, so ProgramFolder has to end in one: "/opt/v/"
    // and "download/" give "/opt/v/download/". Only the default is resolved like this; a stored
    // folder is returned by ReadKey as it stands.
    if (type == IniType::Folder)
        return program().ProgramFolder + d;
    return d;
}

namespace Ini {

// Walkers reach a key only through its address in this list. The compiler does not compare the
// list with the header, so a new constant has to be added here by hand.
std::span<const IniKey *const> AllKeys()
{
    // Static because the returned span only points at the array; a plain local would be gone when
    // the caller reads it. The array's length is deduced from the list.
    static const std::array keys{
        &Main::DefaultNickName, &Main::DefaultFullName, &Main::DefaultQuitMessage, &Main::SaveWindowPosition,
        &Main::UseTimeStamp, &Main::TimeStampFormat, &Main::ShowPingPong, &Main::QueryForeGround,
        &Main::SortNickList, &Main::Emoticons, &Main::CTCPIgnore, &Main::NoColorMode, &Main::NoUserHost,
        &Main::FlashToolBar, &Main::FlashTrayIcon, &Main::FlashChannelBar, &Main::Color, &Main::ChanAdmin,
        &Main::ChanOwner, &Main::ChanSop, &Main::UserProfiles, &Main::StartupLog, &Main::NoUserHost200,
        &Main::ReconnectServer, &Main::ReconnectSeconds, &Main::ReconnectTries, &Main::ReconnectTimeOut,
        &Main::NoQueries, &Main::WindowsStartUp, &Main::BrowserBehaviour, &Main::ChannelCaption,
        &Main::CTRLKColorBox, &Main::CheckBeforeClose, &Main::SelectedTheme, &Main::ExternalViewer,
        &Main::CheckNew, &Main::CheckDate, &Main::HomePage, &Main::SupportServer, &Main::SupportEmail, &Main::IRCSearch,
        &Main::NotifyHighlight, &Main::NotifyPrivate, &Main::NotifyDccOffer, &Main::SendTypingNotice,

        &View::ExtraFonts, &View::MultiLineEdit, &View::HideColorButton, &View::HideEmoticonButton,
        &View::EmoticonWindowDock, &View::ColorWindowDock, &View::MinTray, &View::ToolbarSmallIcons,
        &View::ChanBarDock, &View::ToolBarDock, &View::NickDockSide, &View::HideServerHeader,
        &View::HideNicklistHeader, &View::HideChanBar, &View::HideNickList, &View::HideServerList,
        &View::HideServerButtons, &View::HideToolbar, &View::SideNickButton, &View::BottomNickButton,
        &View::ScriptHighlight, &View::MarkerLine, &View::SpellCheck, &View::SpellLanguage,

        &Log::ConsoleLog, &Log::ChannelLog, &Log::QueryLog, &Log::DCCChatLog, &Log::CombineLogs, &Log::TrimLogs,
        &Log::RestoreLines,

        &Event::ChannelJoin, &Event::ChannelPart, &Event::ChannelQuit, &Event::ChannelMode, &Event::WhoisCurrent,
        &Event::NoticeCurrent, &Event::UserNoticeCurrent, &Event::CTCPNoticeCurrent,

        &Flood::FloodEnable, &Flood::FloodLines, &Flood::FloodTime, &Flood::FloodIgnoreTime, &Flood::FloodHosts,
        &Flood::AntiFlood, &Flood::AntiFloodDelay,

        &Sound::PlayConsoleWavFile, &Sound::ConsoleWavFile, &Sound::PlayChannelWavFile, &Sound::ChannelWavFile,
        &Sound::PlayQueryWavFile, &Sound::QueryWavFile, &Sound::PlayBuddyWavFile, &Sound::BuddyWavFile,
        &Sound::WaitForNextSound,

        &Highlite::EnableHighlite, &Highlite::NickHighlite,

        &Font::ConsoleFontName, &Font::ConsoleFontSize, &Font::ChannelFontName, &Font::ChannelFontSize,
        &Font::QueryFontName, &Font::QueryFontSize, &Font::DccChatFontName, &Font::DccChatFontSize,
        &Font::InputBoxFontName, &Font::InputBoxFontSize, &Font::ChannelBarFontName, &Font::ChannelBarFontSize,
        &Font::NickListFontName, &Font::NickListFontSize, &Font::ServerListFontName, &Font::ServerListFontSize,
        &Font::TopicFontName, &Font::TopicFontSize,

        &Proxy::UseProxy, &Proxy::ProxyServer, &Proxy::ProxyPort, &Proxy::ProxyUserName, &Proxy::ProxyPassword,
        &Proxy::ProxyType,

        &Dcc::ReceiveFolder, &Dcc::SendFolder, &Dcc::RememberReceiveFolder, &Dcc::RememberSendFolder,
        &Dcc::PacketSize, &Dcc::AutoAcceptDCCSend, &Dcc::AutoAcceptDCCChat, &Dcc::AutoDCCNickFolder,
        &Dcc::AutoAcceptFileExists, &Dcc::IgnoreDCCFile, &Dcc::IgnoreDCCChat, &Dcc::DCCSendAutoClose,
        &Dcc::DCCGetAutoClose, &Dcc::DCCChatAutoClose, &Dcc::DCCUseRouter, &Dcc::DCCAutoGetRouterIP,
        &Dcc::DCCRouterIP, &Dcc::DCCPortLo, &Dcc::DCCPortHi, &Dcc::DCCChatTimeout, &Dcc::DCCSendTimeout,
        &Dcc::DCCGetTimeout, &Dcc::DCCIgnoreFileType, &Dcc::DCCIgnoreType, &Dcc::VirusScanner,
        &Dcc::SessionTimeout, &Dcc::WanringTimeout, &Dcc::DCCMaxOffersPerNick, &Dcc::DCCMaxOffers,

        &Away::AwayMessage, &Away::ReturnMessage, &Away::SendAwayMessage, &Away::AwayMessageEnable,
        &Away::MessageAwayPrivate, &Away::AutoAway, &Away::AutoAwayTime,

        &Popup::Console, &Popup::Channel, &Popup::NickList, &Popup::Query, &Popup::CommandMenu, &Popup::Command,
        &Popup::HelpCommands, &Popup::HelpCommand,

        &Channels::Number,

        &NickFunctions::op, &NickFunctions::deop, &NickFunctions::voice, &NickFunctions::devoice,
        &NickFunctions::ban, &NickFunctions::kick, &NickFunctions::whois, &NickFunctions::query,
        &NickFunctions::dccsend, &NickFunctions::dccchat,

        &Beginner::ShowTips,
    };
    return keys;
}

std::span<const ColorTheme> DefaultColorThemes()
{
    // Each list is one string: adjacent literals are joined, so the comma ending a source line is
    // needed, or "4," and "4" would become 44.
    static constexpr std::array<ColorTheme, 4> themes{{
        {"Dark", "0,13,26,15,3,7,26,3,3,15,15,0,4,15,21,27,28,4,10,10,3,29,10,3,15,28,7,11,1,4,10,29,17,9,20,15,0,0,4,"
                 "4,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"},
        {"Dark Blue", "9,13,20,19,11,19,4,11,11,15,0,19,23,15,11,9,11,13,21,21,11,23,11,11,15,9,7,11,1,4,7,12,4,9,20,"
                      "15,15,0,0,0,0,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2"},
        {"Yellow", "1,25,5,14,2,5,26,14,14,14,14,14,4,14,21,2,28,4,2,2,3,12,28,6,14,4,31,1,1,4,17,31,26,2,19,8,14,1,1,"
                   "1,1,8,8,8,8,8,8,8,8,8,8,8,8,8,8,8"},
        {"Cool", "1,6,2,26,2,5,6,26,26,26,14,1,4,14,21,2,28,4,2,2,3,12,28,6,1,3,31,5,1,4,17,31,26,2,21,10,22,2,1,1,1,"
                 "18,18,18,18,18,18,18,18,18,18,18,10,10,18,18"},
    }};
    return themes;
}

// Entries pair with DefaultColorThemes by name. Counting from 0, "Dark" differs there at positions
// 15, 21 and 27 (2, 12, 12 here; 27, 29, 11 there). Keep these texts as they are, since they serve
// to recognise lists already stored.
std::span<const ColorTheme> FormerColorThemes()
{
    static constexpr std::array<ColorTheme, 2> themes{{
        {"Dark", "0,13,26,15,3,7,26,3,3,15,15,0,4,15,21,2,28,4,10,10,3,12,10,3,15,28,7,12,1,4,10,29,17,9,20,15,0,0,4,"
                 "4,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"},
        {"Cool", "1,19,2,26,2,5,6,26,26,26,14,1,4,14,21,2,28,4,2,2,3,12,28,6,1,16,31,5,1,4,17,31,26,2,21,10,22,2,1,1,1,"
                 "21,21,21,21,21,21,21,21,21,21,21,10,10,10,10"},
    }};
    return themes;
}

} // namespace Ini

namespace {
void logBadValue(const QString &procedure, const IniKey &key, const QString &value, const QString &used)
{
    // An empty procedure name is how a caller asks for a silent fallback.
    if (procedure.isEmpty())
        return;
    // The four-argument arg() fills all places in one pass, so a "%1" inside the stored value is
    // logged as it is and not replaced.
    LogError(QStringLiteral("modFunction"), procedure, 13,
             QStringLiteral("Type mismatch: [%1] %2 = \"%3\", using \"%4\"").arg(key.Section(), key.Key(), value, used));
}

// An empty optional means the key is missing, which lets callers tell that case from a stored
// value equal to the default.
std::optional<QString> stored(const QString &path, const IniKey &key)
{
    return IniFile::value(path, key.Section(), key.Key());
}

// A missing key and an unusable value take different paths. For FloodLines (default "10") and
// onBadValue 5, a missing key gives 10 with no log line, while text the converter rejects gives 5
// and is logged if a procedure is named.
template <class T, class Convert>
T readConverted(const QString &path, const IniKey &key, const QString &procedure, std::optional<T> onBadValue,
                Convert convert)
{
    // Needed by both fallbacks below. A default that itself fails to convert becomes 0 or false.
    const T def = convert(key.Default()).value_or(T{});
    const auto v = stored(path, key);
    if (!v)
        return def;
    // Tests whether the conversion succeeded, not the converted value, so a stored 0 or false is
    // returned and not taken for a failure.
    if (auto n = convert(*v))
        return *n;
    const T used = onBadValue.value_or(def);
    logBadValue(procedure, key, *v, QString::number(used));
    return used;
}
} // namespace

QString ReadKey(const QString &path, const IniKey &key)
{
    // The default is built even when a stored value is found, so reading a Folder key calls
    // program() each time.
    return stored(path, key).value_or(key.Default());
}

bool ReadFlagKey(const QString &path, const IniKey &key, const QString &procedure, std::optional<bool> onBadValue)
{
    return readConverted<bool>(path, key, procedure, onBadValue, IniFlag);
}

// The key's declared type is not checked by these readers; the caller picks the one whose range
// fits the key.
qint16 ReadInt16Key(const QString &path, const IniKey &key, const QString &procedure, std::optional<qint16> onBadValue)
{
    return readConverted<qint16>(path, key, procedure, onBadValue, IniInteger);
}

qint32 ReadInt32Key(const QString &path, const IniKey &key, const QString &procedure, std::optional<qint32> onBadValue)
{
    return readConverted<qint32>(path, key, procedure, onBadValue, IniLong);
}

bool WriteKey(const QString &path, const IniKey &key, const QString &value)
{
    return WriteINI(path, key.Section(), key.Key(), value);
}

bool WriteFlagKey(const QString &path, const IniKey &key, bool value)
{
    // The digit matters: UserProfilesExactlyOn accepts "1" but not "True".
    return WriteINI(path, key.Section(), key.Key(), value ? QStringLiteral("1") : QStringLiteral("0"));
}

// No range check is made against the key's type: 70000 is written as such even for an Int16 key,
// whose reader returns a qint16 that cannot hold it.
bool WriteNumberKey(const QString &path, const IniKey &key, qint64 value)
{
    return WriteINI(path, key.Section(), key.Key(), QString::number(value));
}

// Parses the text itself instead of using ReadFlagKey, so "True" and "2" count as off. A missing
// key reads as the default "0", also off. The folder must end in a separator, as the file name is
// appended directly.
bool UserProfilesOn(const QString &programFolder)
{
    const QString v = ReadKey(programFolder + QLatin1String(Ini::MainIniFile), Ini::Main::UserProfiles);
    bool ok = false;
    const qlonglong n = v.trimmed().toLongLong(&ok);
    return ok && n == 1;
}

// Compares the text without trimming or parsing, so for "01" this is false while UserProfilesOn is
// true.
bool UserProfilesExactlyOn(const QString &programFolder)
{
    return ReadKey(programFolder + QLatin1String(Ini::MainIniFile), Ini::Main::UserProfiles) == QLatin1String("1");
}

QString HelpCommandsFile(const QString &mainIniPath, const QString &programFolder)
{
    const QString programIni = programFolder + QLatin1String(Ini::MainIniFile);
    QStringList files{mainIniPath};
    // When the active file is the program folder's own, a second pass would only repeat the same
    // lookups.
    if (programIni != mainIniPath)
        files.append(programIni);
    // Files are the outer loop, so the older key in the active file wins over the newer key in the
    // program folder's file.
    for (const QString &file : files) {
        for (const IniKey *key : {&Ini::Popup::HelpCommands, &Ini::Popup::HelpCommand}) {
            // Uses stored() because ReadKey would supply a default for the first missing key and
            // end the search there.
            if (auto v = stored(file, *key))
                return *v;
        }
    }
    return Ini::Popup::HelpCommands.Default();
}
