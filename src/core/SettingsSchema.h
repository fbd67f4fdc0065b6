#pragma once
// Every section and key of the main settings file (velmora.ini), with its type
// and the default that readers pass. Readers and writers anywhere in the
// program name keys through these constants, so a key has one spelling and
// one default. Key names are matched without regard to case by the INI layer,
// so spellings that differ only in capitals are the same key.

#include <QString>
#include <optional>
#include <QStringList>
#include <QtGlobal>
#include <span>

enum class IniType {
    Text,
    Flag,    // stored "1" / "0"; "True" / "False" and numbers are also read
    Int16,
    Int32,
    Folder,  // text; the default is relative to the program folder
};

struct IniKey {
    const char *section;
    const char *key;
    const char *defaultValue;
    IniType type;

    QString Section() const { return QString::fromLatin1(section); }
    QString Key() const { return QString::fromLatin1(key); }
    // The default as readers use it (folder defaults resolved against the
    // program folder).
    QString Default() const;
};

namespace Ini {

namespace Section {
inline constexpr const char *MainSettings = "Main Settings";
inline constexpr const char *ViewSettings = "View Settings";
inline constexpr const char *LogSettings = "Log Settings";
inline constexpr const char *EventSettings = "Event Settings";
inline constexpr const char *FloodProtection = "Flood Protection";
inline constexpr const char *FloodExcludeList = "FloodExcludeList";
inline constexpr const char *Sound = "Sound";
inline constexpr const char *TextHighlite = "TextHighlite";
inline constexpr const char *Fonts = "Fonts";
inline constexpr const char *ProxySettings = "Proxy Settings";
inline constexpr const char *DccOptions = "DCC Options";
inline constexpr const char *AwaySettings = "Away Settings";
inline constexpr const char *ColorThemes = "Color Themes";
inline constexpr const char *ExtraThemes = "Extra Themes";
inline constexpr const char *PopupMenus = "PopupMenus";
inline constexpr const char *Scripts = "Scripts";
inline constexpr const char *Channels = "Channels";
inline constexpr const char *NickFunctions = "NickFunctions";
inline constexpr const char *Beginner = "Beginner";
inline constexpr const char *Profiles = "Profiles";
} // namespace Section

// [Main Settings]
namespace Main {
using enum IniType;
// Nine characters at most: RFC 1459 servers refuse longer nicks.
inline constexpr IniKey DefaultNickName{Section::MainSettings, "DefaultNickName", "VelGuest", Text};
inline constexpr IniKey DefaultFullName{Section::MainSettings, "DefaultFullName", "Velmora5 User", Text};
inline constexpr IniKey DefaultQuitMessage{Section::MainSettings, "DefaultQuitMessage", "$randquit", Text};
inline constexpr IniKey SaveWindowPosition{Section::MainSettings, "SaveWindowPosition", "1", Flag};
inline constexpr IniKey UseTimeStamp{Section::MainSettings, "UseTimeStamp", "1", Flag};
inline constexpr IniKey TimeStampFormat{Section::MainSettings, "TimeStampFormat", "[hh:nn]", Text};
inline constexpr IniKey ShowPingPong{Section::MainSettings, "ShowPingPong", "0", Flag};
inline constexpr IniKey QueryForeGround{Section::MainSettings, "QueryForeground", "0", Flag};
inline constexpr IniKey SortNickList{Section::MainSettings, "SortNickList", "1", Flag};
inline constexpr IniKey Emoticons{Section::MainSettings, "Emoticons", "1", Flag};
inline constexpr IniKey CTCPIgnore{Section::MainSettings, "CTCPIgnore", "0", Flag};
inline constexpr IniKey NoColorMode{Section::MainSettings, "NoColorMode", "0", Flag};
inline constexpr IniKey NoUserHost{Section::MainSettings, "NoUserHost", "0", Flag};
inline constexpr IniKey FlashToolBar{Section::MainSettings, "FlashToolBar", "1", Flag};
inline constexpr IniKey FlashTrayIcon{Section::MainSettings, "FlashTrayIcon", "0", Flag};
inline constexpr IniKey FlashChannelBar{Section::MainSettings, "FlashChannelBar", "0", Flag};
inline constexpr IniKey Color{Section::MainSettings, "Color",
                              "1,6,21,5,3,7,26,3,3,15,15,5,4,15,21,2,28,4,10,22,3,2,10,3,1,28,7,12,12,4,12,10,13,9,20,"
                              "15,22,1,1,1,1,0,0,0,0,0,0,0,0,0,0,0,15,15,0,0",
                              Text};
inline constexpr IniKey ChanAdmin{Section::MainSettings, "ChanAdmin", "12", Int16};
inline constexpr IniKey ChanOwner{Section::MainSettings, "ChanOwner", "12", Int16};
inline constexpr IniKey ChanSop{Section::MainSettings, "ChanSop", "12", Int16};
inline constexpr IniKey UserProfiles{Section::MainSettings, "UserProfiles", "0", Flag};
inline constexpr IniKey StartupLog{Section::MainSettings, "StartupLog", "0", Flag};
inline constexpr IniKey NoUserHost200{Section::MainSettings, "NoUserHost200", "1", Flag};
inline constexpr IniKey ReconnectServer{Section::MainSettings, "ReconnectServer", "0", Flag};
inline constexpr IniKey ReconnectSeconds{Section::MainSettings, "ReconnectSeconds", "30", Int32};
inline constexpr IniKey ReconnectTries{Section::MainSettings, "ReconnectTries", "30", Int32};
inline constexpr IniKey ReconnectTimeOut{Section::MainSettings, "ReconnectTimeOut", "60", Int32};
// A PEM bundle of certificate authorities trusted besides the system's.
inline constexpr IniKey SSLAuthorityFile{Section::MainSettings, "SSLAuthorityFile", "", Text};
inline constexpr IniKey NoQueries{Section::MainSettings, "NoQueries", "0", Flag};
inline constexpr IniKey WindowsStartUp{Section::MainSettings, "WindowsStartUp", "0", Flag};
inline constexpr IniKey BrowserBehaviour{Section::MainSettings, "BrowserBehaviour", "0", Int16};
inline constexpr IniKey ChannelCaption{Section::MainSettings, "ChannelCaption", "$channel [$users] [$modes] {$network}",
                                       Text};
inline constexpr IniKey CTRLKColorBox{Section::MainSettings, "CTRLKColorBox", "0", Flag};
inline constexpr IniKey CheckBeforeClose{Section::MainSettings, "CheckBeforeClose", "1", Flag};
inline constexpr IniKey SelectedTheme{Section::MainSettings, "SelectedTheme", "Default", Text};
// The log viewer starts it with the log file as its one argument; the
// desktop's opener, as there is no notepad.exe here.
inline constexpr IniKey ExternalViewer{Section::MainSettings, "ExternalViewer", "xdg-open", Text};
inline constexpr IniKey CheckNew{Section::MainSettings, "CheckNew", "0", Flag};
inline constexpr IniKey CheckDate{Section::MainSettings, "CheckDate", "", Text};
inline constexpr IniKey HomePage{Section::MainSettings, "HomePage", "https://velmora.example/", Text};
// The IRC server of the Support button's channel and the support mail address.
inline constexpr IniKey SupportServer{Section::MainSettings, "SupportServer", "irc.velmora.example", Text};
inline constexpr IniKey SupportEmail{Section::MainSettings, "SupportEmail", "support@velmora.example", Text};
inline constexpr IniKey IRCSearch{Section::MainSettings, "IRCSearch", "https://netsplit.de/channels/", Text};
// Desktop notifications while the main window is in the background or in
// the tray, per kind of event.
inline constexpr IniKey NotifyHighlight{Section::MainSettings, "NotifyHighlight", "1", Flag};
inline constexpr IniKey NotifyPrivate{Section::MainSettings, "NotifyPrivate", "1", Flag};
inline constexpr IniKey NotifyDccOffer{Section::MainSettings, "NotifyDccOffer", "0", Flag};
// Others in a channel or query are told while the user types there (when
// the server has message tags).
inline constexpr IniKey SendTypingNotice{Section::MainSettings, "SendTypingNotice", "0", Flag};
} // namespace Main

// [View Settings]
namespace View {
using enum IniType;
inline constexpr IniKey ExtraFonts{Section::ViewSettings, "ExtraFonts", "0", Flag};
inline constexpr IniKey MultiLineEdit{Section::ViewSettings, "MultiLineEdit", "0", Flag};
inline constexpr IniKey HideColorButton{Section::ViewSettings, "HideColorButton", "0", Flag};
inline constexpr IniKey HideEmoticonButton{Section::ViewSettings, "HideEmoticonButton", "0", Flag};
inline constexpr IniKey EmoticonWindowDock{Section::ViewSettings, "EmoticonWindowDock", "0", Flag};
inline constexpr IniKey ColorWindowDock{Section::ViewSettings, "ColorWindowDock", "0", Flag};
inline constexpr IniKey MinTray{Section::ViewSettings, "MinTray", "0", Flag};
// Any value other than 0 is on; the menu writes "-1" or "0".
inline constexpr IniKey ToolbarSmallIcons{Section::ViewSettings, "ToolBarSmallIcons", "0", Int32};
inline constexpr IniKey ChanBarDock{Section::ViewSettings, "ChanBarDock", "1", Int16};
inline constexpr IniKey ToolBarDock{Section::ViewSettings, "ToolBarDock", "1", Int16};
inline constexpr IniKey NickDockSide{Section::ViewSettings, "NickDockSide", "4", Int16};
inline constexpr IniKey HideServerHeader{Section::ViewSettings, "HideServerHeader", "0", Flag};
inline constexpr IniKey HideNicklistHeader{Section::ViewSettings, "HideNickListHeader", "0", Flag};
inline constexpr IniKey HideChanBar{Section::ViewSettings, "HideChanBar", "0", Flag};
inline constexpr IniKey HideNickList{Section::ViewSettings, "HideNickList", "0", Flag};
inline constexpr IniKey HideServerList{Section::ViewSettings, "HideServerList", "0", Flag};
inline constexpr IniKey HideServerButtons{Section::ViewSettings, "HideServerButtons", "0", Flag};
inline constexpr IniKey HideToolbar{Section::ViewSettings, "HideToolbar", "0", Flag};
// A line in a channel or query view under the last line shown before the
// window lost the focus.
inline constexpr IniKey MarkerLine{Section::ViewSettings, "MarkerLine", "1", Flag};
inline constexpr IniKey SideNickButton{Section::ViewSettings, "SideNickButton", "0", Flag};
inline constexpr IniKey BottomNickButton{Section::ViewSettings, "BottomNickButton", "0", Flag};
inline constexpr IniKey ScriptHighlight{Section::ViewSettings, "ScriptHighlight", "1", Flag};
// Spell checking in the input line; the language names a Hunspell
// dictionary ("en_US"), empty for the desktop's language.
inline constexpr IniKey SpellCheck{Section::ViewSettings, "SpellCheck", "1", Flag};
inline constexpr IniKey SpellLanguage{Section::ViewSettings, "SpellLanguage", "", Text};
} // namespace View

// [Log Settings]
namespace Log {
using enum IniType;
inline constexpr IniKey ConsoleLog{Section::LogSettings, "ConsoleLog", "1", Flag};
inline constexpr IniKey ChannelLog{Section::LogSettings, "ChannelLog", "1", Flag};
inline constexpr IniKey QueryLog{Section::LogSettings, "QueryLog", "1", Flag};
inline constexpr IniKey DCCChatLog{Section::LogSettings, "DCCChatLog", "1", Flag};
inline constexpr IniKey CombineLogs{Section::LogSettings, "CombineLogs", "0", Flag};
inline constexpr IniKey TrimLogs{Section::LogSettings, "TrimLogs", "0", Int32};
// Lines of a channel's or query's logs shown when its window opens; 0: none.
inline constexpr IniKey RestoreLines{Section::LogSettings, "RestoreLines", "100", Int32};
} // namespace Log

// [Event Settings]
namespace Event {
using enum IniType;
inline constexpr IniKey ChannelJoin{Section::EventSettings, "ChannelJoin", "1", Flag};
inline constexpr IniKey ChannelPart{Section::EventSettings, "ChannelPart", "1", Flag};
inline constexpr IniKey ChannelQuit{Section::EventSettings, "ChannelQuit", "1", Flag};
inline constexpr IniKey ChannelMode{Section::EventSettings, "ChannelMode", "1", Flag};
inline constexpr IniKey WhoisCurrent{Section::EventSettings, "WhoisCurrent", "1", Flag};
inline constexpr IniKey NoticeCurrent{Section::EventSettings, "NoticeCurrent", "1", Flag};
inline constexpr IniKey UserNoticeCurrent{Section::EventSettings, "UserNoticeCurrent", "1", Flag};
inline constexpr IniKey CTCPNoticeCurrent{Section::EventSettings, "CTCPNoticeCurrent", "1", Flag};
} // namespace Event

// [Flood Protection]
namespace Flood {
using enum IniType;
inline constexpr IniKey FloodEnable{Section::FloodProtection, "FloodEnable", "0", Flag};
inline constexpr IniKey FloodLines{Section::FloodProtection, "FloodLines", "10", Int16};
inline constexpr IniKey FloodTime{Section::FloodProtection, "FloodTime", "6", Int16};
inline constexpr IniKey FloodIgnoreTime{Section::FloodProtection, "FloodIgnoreTime", "600", Int16};
inline constexpr IniKey FloodHosts{Section::FloodProtection, "FloodHosts", "0", Flag};
inline constexpr IniKey AntiFlood{Section::FloodProtection, "AntiFlood", "0", Flag};
inline constexpr IniKey AntiFloodDelay{Section::FloodProtection, "AntiFloodDelay", "3", Int16};
} // namespace Flood

// [Sound]; a sound file of "?" stands for the system's mail-beep sound.
namespace Sound {
using enum IniType;
inline constexpr IniKey PlayConsoleWavFile{Section::Sound, "PlayConsoleWavFile", "0", Flag};
inline constexpr IniKey ConsoleWavFile{Section::Sound, "ConsoleWavFile", "?", Text};
inline constexpr IniKey PlayChannelWavFile{Section::Sound, "PlayChannelWavFile", "0", Flag};
inline constexpr IniKey ChannelWavFile{Section::Sound, "ChannelWavFile", "?", Text};
inline constexpr IniKey PlayQueryWavFile{Section::Sound, "PlayQueryWavFile", "0", Flag};
inline constexpr IniKey QueryWavFile{Section::Sound, "QueryWavFile", "?", Text};
inline constexpr IniKey PlayBuddyWavFile{Section::Sound, "PlayBuddyWavFile", "0", Flag};
inline constexpr IniKey BuddyWavFile{Section::Sound, "BuddyWavFile", "?", Text};
inline constexpr IniKey WaitForNextSound{Section::Sound, "WaitForNextSound", "10", Int32};
} // namespace Sound

// [TextHighlite]; besides these two keys it holds the numbered list n1, n2, ...
namespace Highlite {
using enum IniType;
inline constexpr IniKey EnableHighlite{Section::TextHighlite, "EnableHighlite", "0", Flag};
inline constexpr IniKey NickHighlite{Section::TextHighlite, "NickHighlite", "1", Flag};
} // namespace Highlite

// [Fonts]
namespace Font {
using enum IniType;
inline constexpr IniKey ConsoleFontName{Section::Fonts, "ConsoleFontName", "Arial", Text};
inline constexpr IniKey ConsoleFontSize{Section::Fonts, "ConsoleFontSize", "8", Int16};
inline constexpr IniKey ChannelFontName{Section::Fonts, "ChannelFontName", "Arial", Text};
inline constexpr IniKey ChannelFontSize{Section::Fonts, "ChannelFontSize", "8", Int16};
inline constexpr IniKey QueryFontName{Section::Fonts, "QueryFontName", "Arial", Text};
inline constexpr IniKey QueryFontSize{Section::Fonts, "QueryFontSize", "8", Int16};
inline constexpr IniKey DccChatFontName{Section::Fonts, "DccChatFontName", "Arial", Text};
inline constexpr IniKey DccChatFontSize{Section::Fonts, "DccChatFontSize", "8", Int16};
inline constexpr IniKey InputBoxFontName{Section::Fonts, "InputBoxFontName", "Arial", Text};
inline constexpr IniKey InputBoxFontSize{Section::Fonts, "InputBoxFontSize", "8", Int16};
inline constexpr IniKey ChannelBarFontName{Section::Fonts, "ChannelBarFontName", "Arial", Text};
inline constexpr IniKey ChannelBarFontSize{Section::Fonts, "ChannelBarFontSize", "9", Int16};
inline constexpr IniKey NickListFontName{Section::Fonts, "NickListFontName", "Arial", Text};
inline constexpr IniKey NickListFontSize{Section::Fonts, "NickListFontSize", "8", Int16};
inline constexpr IniKey ServerListFontName{Section::Fonts, "ServerListFontName", "Arial", Text};
inline constexpr IniKey ServerListFontSize{Section::Fonts, "ServerListFontSize", "8", Int16};
inline constexpr IniKey TopicFontName{Section::Fonts, "TopicFontName", "Arial", Text};
inline constexpr IniKey TopicFontSize{Section::Fonts, "TopicFontSize", "8", Int16};
} // namespace Font

// [Proxy Settings]: the proxy of all connections.
namespace Proxy {
using enum IniType;
inline constexpr IniKey UseProxy{Section::ProxySettings, "UseProxy", "0", Flag};
inline constexpr IniKey ProxyServer{Section::ProxySettings, "ProxyServer", "", Text};
inline constexpr IniKey ProxyPort{Section::ProxySettings, "ProxyPort", "", Text};
inline constexpr IniKey ProxyUserName{Section::ProxySettings, "ProxyUserName", "", Text};
inline constexpr IniKey ProxyPassword{Section::ProxySettings, "ProxyPassword", "", Text};
// 1 HTTP, 2 SOCKS 5, 3 SOCKS 4, 0 none chosen.
inline constexpr IniKey ProxyType{Section::ProxySettings, "ProxyType", "0", Int16};
} // namespace Proxy

// [DCC Options]
namespace Dcc {
using enum IniType;
inline constexpr IniKey ReceiveFolder{Section::DccOptions, "ReceiveFolder", "download/", Folder};
inline constexpr IniKey SendFolder{Section::DccOptions, "SendFolder", "download/", Folder};
inline constexpr IniKey RememberReceiveFolder{Section::DccOptions, "RememberReceiveFolder", "0", Flag};
inline constexpr IniKey RememberSendFolder{Section::DccOptions, "RememberSendFolder", "0", Flag};
// A value that is not a number or is below 1 is used as 1024.
inline constexpr IniKey PacketSize{Section::DccOptions, "PacketSize", "1024", Int32};
inline constexpr IniKey AutoAcceptDCCSend{Section::DccOptions, "AutoAcceptDCCSend", "0", Flag};
inline constexpr IniKey AutoAcceptDCCChat{Section::DccOptions, "AutoAcceptDCCChat", "0", Flag};
inline constexpr IniKey AutoDCCNickFolder{Section::DccOptions, "AutoDCCNickFolder", "0", Flag};
// 0 "overwrite", 1 resume, 2 ask, 3 cancel. "Overwrite" writes under a new
// name: an auto-accepted file never replaces an existing one by itself.
inline constexpr IniKey AutoAcceptFileExists{Section::DccOptions, "AutoAcceptFileExists", "0", Int16};
inline constexpr IniKey IgnoreDCCFile{Section::DccOptions, "IgnoreDCCFile", "0", Flag};
inline constexpr IniKey IgnoreDCCChat{Section::DccOptions, "IgnoreDCCChat", "0", Flag};
inline constexpr IniKey DCCSendAutoClose{Section::DccOptions, "DCCSendAutoClose", "0", Flag};
inline constexpr IniKey DCCGetAutoClose{Section::DccOptions, "DCCGetAutoClose", "0", Flag};
inline constexpr IniKey DCCChatAutoClose{Section::DccOptions, "DCCChatAutoClose", "0", Flag};
inline constexpr IniKey DCCUseRouter{Section::DccOptions, "DCCUseRouter", "0", Flag};
inline constexpr IniKey DCCAutoGetRouterIP{Section::DccOptions, "DCCAutoGetRouterIP", "1", Flag};
inline constexpr IniKey DCCRouterIP{Section::DccOptions, "DCCRouterIP", "", Text};
inline constexpr IniKey DCCPortLo{Section::DccOptions, "DCCPortLo", "1024", Int32};
inline constexpr IniKey DCCPortHi{Section::DccOptions, "DCCPortHi", "5000", Int32};
inline constexpr IniKey DCCChatTimeout{Section::DccOptions, "DCCChatTimeout", "120", Int32};
inline constexpr IniKey DCCSendTimeout{Section::DccOptions, "DCCSendTimeout", "120", Int32};
inline constexpr IniKey DCCGetTimeout{Section::DccOptions, "DCCGetTimeout", "120", Int32};
inline constexpr IniKey DCCIgnoreFileType{Section::DccOptions, "DCCIgnoreFileType", "", Text};
// "All" (ignore the listed extensions) or "AllExcept" (everything but them).
inline constexpr IniKey DCCIgnoreType{Section::DccOptions, "DCCIgnoreType", "All", Text};
// Scanner program and "%file%" where the file goes; run with an argument list.
inline constexpr IniKey VirusScanner{Section::DccOptions, "VirusScanner", "", Text};
inline constexpr IniKey SessionTimeout{Section::DccOptions, "SessionTimeout", "60", Int32};
inline constexpr IniKey WanringTimeout{Section::DccOptions, "WanringTimeout", "10", Int32};
// Flood bounds: offers waiting for an answer plus transfers and chats that
// were accepted without asking, per nick and in all; more are refused.
inline constexpr IniKey DCCMaxOffersPerNick{Section::DccOptions, "DCCMaxOffersPerNick", "3", Int32};
inline constexpr IniKey DCCMaxOffers{Section::DccOptions, "DCCMaxOffers", "20", Int32};
} // namespace Dcc

// [Away Settings]
namespace Away {
using enum IniType;
inline constexpr IniKey AwayMessage{Section::AwaySettings, "AwayMessage", "/ame is now away - Reason : $awayreason", Text};
inline constexpr IniKey ReturnMessage{Section::AwaySettings, "ReturnMessage",
                                      "/ame is no longer away : Gone for $awaytime", Text};
inline constexpr IniKey SendAwayMessage{Section::AwaySettings, "SendAwayMessage", "1", Flag};
inline constexpr IniKey AwayMessageEnable{Section::AwaySettings, "AwayMessageEnable", "1", Flag};
inline constexpr IniKey MessageAwayPrivate{
    Section::AwaySettings, "MessageAwayPrivate",
    "I am away at the moment, your message has been logged ( away for $awaytime )", Text};
inline constexpr IniKey AutoAway{Section::AwaySettings, "AutoAway", "0", Flag};
inline constexpr IniKey AutoAwayTime{Section::AwaySettings, "AutoAwayTime", "30", Int32};
} // namespace Away

// [PopupMenus]: popup file names relative to the program folder.
namespace Popup {
using enum IniType;
inline constexpr IniKey Console{Section::PopupMenus, "Console", "pop-console.ini", Text};
inline constexpr IniKey Channel{Section::PopupMenus, "Channel", "pop-channel.ini", Text};
inline constexpr IniKey NickList{Section::PopupMenus, "NickList", "pop-nicklist.ini", Text};
inline constexpr IniKey Query{Section::PopupMenus, "Query", "pop-query.ini", Text};
inline constexpr IniKey CommandMenu{Section::PopupMenus, "CommandMenu", "command-menu.ini", Text};
// Older name of CommandMenu, still read by the popup editor.
inline constexpr IniKey Command{Section::PopupMenus, "Command", "command-menu.ini", Text};
// Two names for the help popup file; read both through HelpCommandsFile().
inline constexpr IniKey HelpCommands{Section::PopupMenus, "HelpCommands", "help-commands.ini", Text};
inline constexpr IniKey HelpCommand{Section::PopupMenus, "HelpCommand", "help-commands.ini", Text};
} // namespace Popup

// [Channels]: Number and the favourite channels c1, c2, ...
namespace Channels {
inline constexpr IniKey Number{Section::Channels, "Number", "0", IniType::Int32};
} // namespace Channels

// [NickFunctions]: the commands behind the nick-list buttons.
namespace NickFunctions {
using enum IniType;
inline constexpr IniKey op{Section::NickFunctions, "op", "/mode # +o $nick", Text};
inline constexpr IniKey deop{Section::NickFunctions, "deop", "/mode # -o $nick", Text};
inline constexpr IniKey voice{Section::NickFunctions, "voice", "/mode # +v $nick", Text};
inline constexpr IniKey devoice{Section::NickFunctions, "devoice", "/mode # -v $nick", Text};
inline constexpr IniKey ban{Section::NickFunctions, "ban", "/ban # $host", Text};
// Used for "ban" when the nick list holds no host for the nick.
inline constexpr const char *banWithoutHost = "/ban # $nick";
inline constexpr IniKey kick{Section::NickFunctions, "kick", "/kick # $nick $$?=\"Enter Kick Reason\"", Text};
inline constexpr IniKey whois{Section::NickFunctions, "whois", "/whois $nick", Text};
inline constexpr IniKey query{Section::NickFunctions, "query", "/query $nick", Text};
inline constexpr IniKey dccsend{Section::NickFunctions, "dccsend", "/dcc send $nick", Text};
inline constexpr IniKey dccchat{Section::NickFunctions, "dccchat", "/dcc chat $nick", Text};
} // namespace NickFunctions

// [Beginner]
namespace Beginner {
inline constexpr IniKey ShowTips{Section::Beginner, "ShowTips", "0", IniType::Int32};
} // namespace Beginner

// Every key above, for tools that walk the whole file (the settings dialog,
// checks of the schema itself).
std::span<const IniKey *const> AllKeys();

// The colour themes the settings dialog restores, as (name, 56-number list).
// "Dark" and "Cool" differ from their first lists (FormerColorThemes) in the
// few slots whose text could not be read on the theme's own background.
struct ColorTheme {
    const char *name;
    const char *colors;
};
std::span<const ColorTheme> DefaultColorThemes();
// Earlier lists of built-in themes whose text was hard to read; a stored
// theme still holding one of them takes the built-in theme's list.
std::span<const ColorTheme> FormerColorThemes();
// The built-in theme that is never stored.
inline constexpr const char *DefaultThemeName = "Default";

// File names of the settings files, relative to the program folder.
inline constexpr const char *MainIniFile = "velmora.ini";
inline constexpr const char *ServersIniFile = "servers.ini";
inline constexpr const char *ChannelIniFile = "channel.ini";
inline constexpr const char *AliasesIniFile = "aliases.ini";
inline constexpr const char *IdentifiersIniFile = "identifiers.ini";
inline constexpr const char *SkinsIniFile = "skins.ini";

} // namespace Ini

// Typed reads of one key from the file at path. A missing key gives the key's
// default; a value that does not convert gives onBadValue (the key's default
// when none is given) and, when a procedure is named, logs one error line
// under module "modFunction".
QString ReadKey(const QString &path, const IniKey &key);
bool ReadFlagKey(const QString &path, const IniKey &key, const QString &procedure = QString(),
                 std::optional<bool> onBadValue = std::nullopt);
qint16 ReadInt16Key(const QString &path, const IniKey &key, const QString &procedure = QString(),
                    std::optional<qint16> onBadValue = std::nullopt);
qint32 ReadInt32Key(const QString &path, const IniKey &key, const QString &procedure = QString(),
                    std::optional<qint32> onBadValue = std::nullopt);

// Writes one key ("1"/"0" for flags).
bool WriteKey(const QString &path, const IniKey &key, const QString &value);
bool WriteFlagKey(const QString &path, const IniKey &key, bool value);
bool WriteNumberKey(const QString &path, const IniKey &key, qint64 value);

// Profiles are on when [Main Settings] UserProfiles of the program folder's
// file is the number 1 ("1", "01"): the main window's load and the wizard read
// it so. The profile chooser and the wizard write "1" or "0".
bool UserProfilesOn(const QString &programFolder);
// The start-up loader's test: only the text "1" itself ("01" and "True" are
// off), so a start hands over to the profile chooser only for the value the
// chooser writes.
bool UserProfilesExactlyOn(const QString &programFolder);

// The help popup file name: [PopupMenus] HelpCommands or, when that key is
// missing, the older HelpCommand, looked up first in the active main settings
// file and then in the program folder's file: the help popup's builder reads
// it. (The start-up loader's flag reads HelpCommand of the program folder's
// file alone.)
QString HelpCommandsFile(const QString &mainIniPath, const QString &programFolder);
