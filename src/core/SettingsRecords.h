#pragma once
// The program-wide records read from the main settings file at start-up:
// the global settings, the fonts, the colour slots, the text highlights and
// the flood exclusions. Field names are the names of their keys.

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

struct GlobalSettings {
    QString DefaultNickName;
    QString DefaultFullName;
    QString DefaultQuitMessage;
    bool SaveWindowPosition = false;
    bool UseTimeStamp = false;
    QString TimeStampFormat;
    bool ShowPingPong = false;
    bool QueryForeGround = false;
    bool SortNickList = false;
    bool Emoticons = false;
    bool CTCPIgnore = false;
    bool ConsoleLog = false;
    bool ChannelLog = false;
    bool QueryLog = false;
    bool DCCChatLog = false;
    bool CombineLogs = false;
    qint32 TrimLogs = 0;
    bool ChannelJoin = false;
    bool ChannelPart = false;
    bool ChannelQuit = false;
    bool ChannelMode = false;
    bool WhoisCurrent = false;
    bool NoticeCurrent = false;
    bool UserNoticeCurrent = false;
    bool CTCPNoticeCurrent = false;
    bool FloodEnable = false;
    qint16 FloodLines = 0;
    qint16 FloodTime = 0;
    qint16 FloodIgnoreTime = 0;
    bool FloodHosts = false;
    bool AntiFlood = false;
    qint16 AntiFloodDelay = 0;
    bool NoColorMode = false;
    bool NoUserHost = false;
    bool PlayConsoleWavFile = false;
    QString ConsoleWavFile;
    bool PlayChannelWavFile = false;
    QString ChannelWavFile;
    bool PlayQueryWavFile = false;
    QString QueryWavFile;
    bool PlayBuddyWavFile = false;
    QString BuddyWavFile;
    qint32 WaitForNextSound = 0;
    bool EnableHighlite = false;
    bool NickHighlite = false;
    bool FlashToolBar = false;
    bool FlashTrayIcon = false;
    bool FlashChannelBar = false;
    bool ExtraFonts = false;
    bool MultiLineEdit = false;
};

struct FontSettings {
    QString ConsoleFontName;
    qint16 ConsoleFontSize = 0;
    QString ChannelFontName;
    qint16 ChannelFontSize = 0;
    QString QueryFontName;
    qint16 QueryFontSize = 0;
    QString DccChatFontName;
    qint16 DccChatFontSize = 0;
    QString InputBoxFontName;
    qint16 InputBoxFontSize = 0;
    QString ChannelBarFontName;
    qint16 ChannelBarFontSize = 0;
    QString NickListFontName;
    qint16 NickListFontSize = 0;
    QString ServerListFontName;
    qint16 ServerListFontSize = 0;
    QString TopicFontName;
    qint16 TopicFontSize = 0;
};

// Palette numbers: 0-55 from the Color list, 56-58 the channel admin, owner
// and super-operator nick colours.
inline constexpr int ColorSlotCount = 59;
inline constexpr int ColorListLength = 56;
using ColorSlotArray = std::array<qint16, ColorSlotCount>;

// By convention program output uses these slots.
inline constexpr int InfoColorSlot = 11;
inline constexpr int ErrorColorSlot = 12;

struct TextHighlight {
    QString Text;
    qint16 Color = 0;
    bool Flash = false;
    QString WavFile;
};
