/*
 * Ties each plain setting to its control, its conversion and its limits, and moves record values
 * to and from text. Small constexpr builders fill the rows, the rows form one array per group, and
 * the final table lists the groups in the order Save needs. A typed number should pass
 * NumberInRange before SetRecordValue, which converts without checking; NumberRefusal words the
 * message when it does not pass. RecordValue is the way back from the record to text. The table
 * itself is constant, so the only thing changed here is the record a caller hands in.
 */
#include "settings/SettingsKeyTable.h"

#include <array>

namespace {

using C = SettingConv;
using G = GlobalSettings;
namespace M = Ini::Main;
namespace V = Ini::View;

// Seconds in a day (24 * 60 * 60), the upper limit for several waits and time-outs. It is more
// than 16 bits hold, so a record field with this limit must be a qint32.
constexpr qint64 Day = 86400;

// The row stores the key's address and the control name's pointer, not copies, so both must live
// as long as the table. The same holds for every builder below. No member pointer is set, which
// marks the value as kept in the file only.
constexpr SettingRow check(const IniKey &k, const char *c)
{
    SettingRow r{&k, c, C::Check};
    return r;
}
constexpr SettingRow text(const IniKey &k, const char *c)
{
    SettingRow r{&k, c, C::Text};
    return r;
}
// Both limits are inclusive. An empty box is refused unless the row asks for emptyAllowed, so a
// number that may be left blank needs the last argument.
constexpr SettingRow number(const IniKey &k, const char *c, const char *caption, qint64 lo, qint64 hi,
                            bool emptyAllowed = false)
{
    SettingRow r{&k, c, C::Number, caption, lo, hi, emptyAllowed};
    return r;
}
// hi is the highest item index, not the item count: 2 allows the items 0, 1 and 2. It has to grow
// when the drop-down list gets another item.
constexpr SettingRow index(const IniKey &k, const char *c, qint64 hi)
{
    SettingRow r{&k, c, C::Index, "", 0, hi};
    return r;
}
// f is required, since RecordValue and SetRecordValue use it without a null test. other is given
// only when the field drives a pair of option buttons; it stays null for a plain check box.
constexpr SettingRow flag(const IniKey &k, const char *c, bool G::*f, const char *other = nullptr)
{
    SettingRow r{&k, c, C::Flag};
    r.flag = f;
    r.otherControl = other;
    return r;
}
constexpr SettingRow recText(const IniKey &k, const char *c, QString G::*f)
{
    SettingRow r{&k, c, C::RecordText};
    r.text = f;
    return r;
}
// The two overloads differ only in the type of f, so the compiler picks the member pointer that
// matches the field's width. Exactly one of int16 and int32 gets set, and the readers below rely
// on that. With a 16-bit field hi must not exceed 32767.
constexpr SettingRow recNumber(const IniKey &k, const char *c, const char *caption, qint64 lo, qint64 hi,
                               qint16 G::*f)
{
    SettingRow r{&k, c, C::RecordNumber, caption, lo, hi};
    r.int16 = f;
    return r;
}
constexpr SettingRow recNumber(const IniKey &k, const char *c, const char *caption, qint64 lo, qint64 hi,
                               qint32 G::*f)
{
    SettingRow r{&k, c, C::RecordNumber, caption, lo, hi};
    r.int32 = f;
    return r;
}

// The array size is written out by hand here and in the groups below. A row too many does not
// compile, but a size larger than the number of rows leaves rows at the end with a null key and a
// null control, so change both together.
const std::array<SettingRow, 17> defaultsRows{{
    recText(M::DefaultNickName, "txtDefaultNick", &G::DefaultNickName),
    recText(M::DefaultQuitMessage, "txtDefaultQuitMessage", &G::DefaultQuitMessage),
    recText(M::DefaultFullName, "txtDefaultFullName", &G::DefaultFullName),
    check(M::ReconnectServer, "chkReconnect"),
    number(M::ReconnectSeconds, "txtReconnectSecs", "Seconds before Re-connect", 0, Day, true),
    number(M::ReconnectTries, "txtReconnectTries", "Re-connection Attempts", 0, 32767, true),
    number(M::ReconnectTimeOut, "txtReconnectTimeout", "Re-connection Timeout Seconds", 0, Day),
    text(M::SSLAuthorityFile, "txtSSLAuthorityFile"),
    check(M::NoQueries, "chkNoQueries"),
    check(M::SendTypingNotice, "chkSendTyping"),
    flag(M::FlashToolBar, "chkFlash", &G::FlashToolBar),
    flag(M::FlashTrayIcon, "chkFlashTray", &G::FlashTrayIcon),
    flag(M::FlashChannelBar, "chkFlashChannelBar", &G::FlashChannelBar),
    check(M::NotifyHighlight, "chkNotifyHighlight"),
    check(M::NotifyPrivate, "chkNotifyPrivate"),
    check(M::NotifyDccOffer, "chkNotifyDccOffer"),
    flag(V::ExtraFonts, "chkExtraFonts", &G::ExtraFonts),
}};

const std::array<SettingRow, 1> browserRows{{
    index(M::BrowserBehaviour, "cmbBrowser", 2),
}};

// The port may be left blank, but a typed 0 is refused because the range starts at 1. All of these
// rows live in the file only, so RecordValue returns nullopt for them.
const std::array<SettingRow, 5> proxyRows{{
    check(Ini::Proxy::UseProxy, "chkProxy"),
    text(Ini::Proxy::ProxyServer, "txtProxyServer"),
    number(Ini::Proxy::ProxyPort, "txtProxyPort", "Proxy Port", 1, 65535, true),
    text(Ini::Proxy::ProxyPassword, "txtProxyServerPassword"),
    text(Ini::Proxy::ProxyUserName, "txtProxyUserName"),
}};

// Rows from the main and the view section are mixed, and so are file rows and record rows. Use
// flag or recText only for a key that has a field in GlobalSettings; with check or text the record
// would not be updated through SetRecordValue.
const std::array<SettingRow, 22> viewRows{{
    recText(M::TimeStampFormat, "txtTime", &G::TimeStampFormat),
    flag(M::UseTimeStamp, "ChkTime", &G::UseTimeStamp),
    text(M::ChannelCaption, "txtChannelCaption"),
    flag(M::SaveWindowPosition, "chkSaveWindow", &G::SaveWindowPosition),
    flag(M::ShowPingPong, "chkShowPingPong", &G::ShowPingPong),
    flag(M::QueryForeGround, "chkNewQueryForeground", &G::QueryForeGround),
    flag(M::SortNickList, "chkNickSort", &G::SortNickList),
    flag(M::Emoticons, "chkEmoticons", &G::Emoticons),
    flag(M::CTCPIgnore, "chkCTCP", &G::CTCPIgnore),
    flag(M::NoColorMode, "chkNoColors", &G::NoColorMode),
    check(M::NoUserHost200, "chkNoUserHosts200"),
    flag(M::NoUserHost, "chkNoUserHost", &G::NoUserHost),
    check(M::CTRLKColorBox, "chkColorBox"),
    check(M::CheckBeforeClose, "chkCheckClose"),
    check(V::HideColorButton, "chkHideColorButton"),
    check(V::HideEmoticonButton, "chkHideEmotButton"),
    check(V::EmoticonWindowDock, "chkEmoticonOpen"),
    check(V::ColorWindowDock, "chkColorOpen"),
    flag(V::MultiLineEdit, "chkMultiLineEdit", &G::MultiLineEdit),
    check(V::MarkerLine, "chkMarkerLine"),
    check(V::SpellCheck, "chkSpellCheck"),
    text(V::SpellLanguage, "txtSpellLanguage"),
}};

// FloodHosts is one bool shown by two option buttons: true selects optIgnoreHost, false selects
// optIgnoreNick. The limit of 32767 fits a record field of either width.
const std::array<SettingRow, 7> floodRows{{
    flag(Ini::Flood::FloodEnable, "chkFlood", &G::FloodEnable),
    recNumber(Ini::Flood::FloodIgnoreTime, "txtIgnoreSeconds", "Ignore for ... seconds", 0, 32767, &G::FloodIgnoreTime),
    recNumber(Ini::Flood::FloodTime, "txtFloodSeconds", "Flood seconds", 0, 32767, &G::FloodTime),
    recNumber(Ini::Flood::FloodLines, "txtFloodTimes", "Maximum number of MSG/CTCP's", 0, 32767, &G::FloodLines),
    flag(Ini::Flood::FloodHosts, "optIgnoreHost", &G::FloodHosts, "optIgnoreNick"),
    flag(Ini::Flood::AntiFlood, "chkAntiFlood", &G::AntiFlood),
    recNumber(Ini::Flood::AntiFloodDelay, "txtAntiFlood", "Self Flood seconds in delay", 0, 32767, &G::AntiFloodDelay),
}};

// TrimLogs has a record field, while RestoreLines is kept in the file only, hence the different
// builders for two similar numbers.
const std::array<SettingRow, 15> logRows{{
    flag(Ini::Log::ConsoleLog, "chkConsoleLog", &G::ConsoleLog),
    flag(Ini::Log::ChannelLog, "chkChannelLog", &G::ChannelLog),
    flag(Ini::Log::QueryLog, "chkQueryLog", &G::QueryLog),
    flag(Ini::Log::DCCChatLog, "chkDCCChatLog", &G::DCCChatLog),
    flag(Ini::Log::CombineLogs, "chkCombineLogs", &G::CombineLogs),
    recNumber(Ini::Log::TrimLogs, "txtLogMaxSize", "Maximum Log File size (KB)", 0, 32767, &G::TrimLogs),
    number(Ini::Log::RestoreLines, "txtRestoreLines", "Lines Restored from the Log", 0, 10000),
    flag(Ini::Event::WhoisCurrent, "chkWhois", &G::WhoisCurrent),
    flag(Ini::Event::NoticeCurrent, "chkServerNotice", &G::NoticeCurrent),
    flag(Ini::Event::UserNoticeCurrent, "chkUserNotice", &G::UserNoticeCurrent),
    flag(Ini::Event::CTCPNoticeCurrent, "chkCTCPNotice", &G::CTCPNoticeCurrent),
    flag(Ini::Event::ChannelJoin, "chkShowJoins", &G::ChannelJoin),
    flag(Ini::Event::ChannelPart, "chkShowParts", &G::ChannelPart),
    flag(Ini::Event::ChannelQuit, "chkShowQuits", &G::ChannelQuit),
    flag(Ini::Event::ChannelMode, "chkShowModes", &G::ChannelMode),
}};

// The ignored file types and the ignore mode are the dialog's own. A packet
// size of 0 is the default 1024 bytes, a time-out of 0 none at all; the send
// and get time-outs are read as 16-bit numbers.
const std::array<SettingRow, 23> dccRows{{
    check(Ini::Dcc::RememberSendFolder, "chkRememberDCCSend"),
    check(Ini::Dcc::RememberReceiveFolder, "chkRememberDCCReceive"),
    text(Ini::Dcc::ReceiveFolder, "txtReceive"),
    text(Ini::Dcc::SendFolder, "txtSend"),
    check(Ini::Dcc::AutoAcceptDCCSend, "chkAutoAcceptDCC"),
    check(Ini::Dcc::AutoAcceptDCCChat, "chkAutoAcceptDCCChat"),
    number(Ini::Dcc::PacketSize, "txtDCCPacketSize", "DCC Packet Size for File Sends", 0, 1048576),
    check(Ini::Dcc::AutoDCCNickFolder, "chkAutoDCCNick"),
    check(Ini::Dcc::IgnoreDCCFile, "chkIgnoreDCCFile"),
    check(Ini::Dcc::IgnoreDCCChat, "chkIgnoreDCCChat"),
    check(Ini::Dcc::DCCSendAutoClose, "chkCloseDCCSend"),
    check(Ini::Dcc::DCCGetAutoClose, "chkCloseDCCGet"),
    check(Ini::Dcc::DCCChatAutoClose, "chkCloseDCCChat"),
    check(Ini::Dcc::DCCAutoGetRouterIP, "chkAutoGet"),
    check(Ini::Dcc::DCCUseRouter, "chkDCCRouter"),
    number(Ini::Dcc::DCCPortHi, "txtDCCPortHi", "DCC Port Range to", 1, 65535),
    number(Ini::Dcc::DCCPortLo, "txtDCCPortLo", "DCC Port Range from", 1, 65535),
    text(Ini::Dcc::DCCRouterIP, "txtDCCRouter"),
    index(Ini::Dcc::AutoAcceptFileExists, "cmbAutoDCC", 3),
    number(Ini::Dcc::DCCChatTimeout, "txtDccChatTimeout", "DCC Chat timeout", 0, Day),
    number(Ini::Dcc::DCCSendTimeout, "txtDCCSendTimeout", "DCC Send timeout", 0, 32767),
    number(Ini::Dcc::DCCGetTimeout, "txtDccGetTimeout", "DCC Get timeout", 0, 32767),
    text(Ini::Dcc::VirusScanner, "txtVirusScan"),
}};

// Minutes whose product with 60000 still fits the timer's 32 bits; 0 (like
// an empty box) is the default of 30 minutes.
const std::array<SettingRow, 7> awayRows{{
    text(Ini::Away::AwayMessage, "txtAwayMessage"),
    text(Ini::Away::ReturnMessage, "txtReturnMessage"),
    check(Ini::Away::SendAwayMessage, "chkSendAwayMessage"),
    check(Ini::Away::AwayMessageEnable, "chkSendMessagePrivate"),
    text(Ini::Away::MessageAwayPrivate, "txtPrivateMessage"),
    check(Ini::Away::AutoAway, "chkAutoAway"),
    number(Ini::Away::AutoAwayTime, "txtAutoAway", "Auto Away Minutes", 0, 35791, true),
}};

// Each sound has a path row and a separate switch row, so a path can be kept while its sound is
// off.
const std::array<SettingRow, 9> soundRows{{
    recText(Ini::Sound::ConsoleWavFile, "txtSoundConsole", &G::ConsoleWavFile),
    flag(Ini::Sound::PlayConsoleWavFile, "chkSoundConsole", &G::PlayConsoleWavFile),
    recText(Ini::Sound::ChannelWavFile, "txtSoundChannel", &G::ChannelWavFile),
    flag(Ini::Sound::PlayChannelWavFile, "chkSoundChannel", &G::PlayChannelWavFile),
    recText(Ini::Sound::QueryWavFile, "txtSoundQuery", &G::QueryWavFile),
    flag(Ini::Sound::PlayQueryWavFile, "chkSoundQuery", &G::PlayQueryWavFile),
    recText(Ini::Sound::BuddyWavFile, "txtSoundBuddy", &G::BuddyWavFile),
    flag(Ini::Sound::PlayBuddyWavFile, "chkSoundBuddy", &G::PlayBuddyWavFile),
    recNumber(Ini::Sound::WaitForNextSound, "txtSoundEventWait", "Seconds to wait until next Sound Event", 0, Day, &G::WaitForNextSound),
}};

const std::array<SettingRow, 1> trayRows{{
    check(V::MinTray, "chkTrayMin"),
}};

// The spans point into the arrays above and copy nothing, so those arrays must keep static
// storage. A new group needs an entry here as well as its own array, or a walk over the table
// misses it.
const std::array<SettingGroupRows, 10> table{{
    {SettingGroup::Defaults, defaultsRows},
    {SettingGroup::Browser, browserRows},
    {SettingGroup::Proxy, proxyRows},
    {SettingGroup::View, viewRows},
    {SettingGroup::Flood, floodRows},
    {SettingGroup::Logs, logRows},
    {SettingGroup::Dcc, dccRows},
    {SettingGroup::Away, awayRows},
    {SettingGroup::Sound, soundRows},
    {SettingGroup::Tray, trayRows},
}};

} // namespace

// The span refers to static data, so callers may hold on to it.
std::span<const SettingGroupRows> SettingsKeyTable()
{
    return table;
}

// An empty string and nullopt mean different things: the first is a record text that is empty, the
// second says that the record does not hold this row.
std::optional<QString> RecordValue(const SettingRow &row, const GlobalSettings &settings)
{
    switch (row.conv) {
    case SettingConv::Flag:
        // The member access binds first, so this reads settings.*(row.flag).
        return settings.*row.flag ? QStringLiteral("1") : QStringLiteral("0");
    case SettingConv::RecordText:
        return settings.*row.text;
    case SettingConv::RecordNumber:
        // Both widths are widened to qint64 so that the two branches have one type and share one
        // conversion.
        return QString::number(row.int16 ? qint64(settings.*row.int16) : qint64(settings.*row.int32));
    default:
        return std::nullopt;
    }
}

// Rows kept in the file only are ignored here, so a caller may pass any row.
void SetRecordValue(const SettingRow &row, GlobalSettings &settings, const QString &value)
{
    switch (row.conv) {
    case SettingConv::Flag:
        // Anything but "1" stores false, including "0", "2" and an empty text.
        settings.*row.flag = value == QLatin1String("1");
        break;
    case SettingConv::RecordText:
        settings.*row.text = value;
        break;
    case SettingConv::RecordNumber:
        // The range must have been checked before this. The cast does not clamp: 40000 would be
        // stored as -25536 in a 16-bit field, and text that is no number becomes 0.
        if (row.int16)
            settings.*row.int16 = qint16(value.toInt());
        else
            settings.*row.int32 = value.toInt();
        break;
    default:
        break;
    }
}

bool NumberInRange(const SettingRow &row, const QString &text)
{
    // Only this copy is trimmed; the caller's text keeps its spaces, so " 50 " passes and is still
    // " 50 " afterwards.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return row.emptyAllowed;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    // ok is false for "12.5", for words and for numbers too large for 64 bits. For the proxy port,
    // "1" and "65535" pass, while "0" and "65536" fail.
    return ok && n >= row.minimum && n <= row.maximum;
}

QString NumberRefusal(const SettingRow &row)
{
    // Each arg call fills the lowest marker left, so a caption must not contain one such as %1
    // itself. The proxy port gives: "Proxy Port" must be a whole number from 1 to 65535.
    return QStringLiteral("\"%1\" must be a whole number from %2 to %3.")
        .arg(QString::fromLatin1(row.caption))
        .arg(row.minimum)
        .arg(row.maximum);
}
