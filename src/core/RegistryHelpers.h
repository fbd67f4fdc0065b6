#pragma once
// The program's dealings with the desktop: the irc:// link handler, starting
// with the desktop session, registry values and opening web addresses.
//
// The registry lives in the per-user store of platform/Registry.h. The irc://
// handler is also declared as a freedesktop desktop entry
// ($XDG_DATA_HOME/applications, MimeType x-scheme-handler/irc) and the
// session start as an autostart entry ($XDG_CONFIG_HOME/autostart).

#include <QString>
#include <functional>

class QUrl;

namespace RegistryType {
constexpr int Text = 1;
constexpr int Binary = 3;
} // namespace RegistryType

// True when running from a development tree (VELMORA_DEVELOPMENT set to a
// non-empty value); the registry writers then do nothing. The built program
// answers false.
bool IsRunningInIde();

// The running program's file (ProgramFolder and the executable's name).
QString ProgramFilePath();

// Declares the program as a handler of irc:// links. It does not make it
// the desktop's default handler; that stays the user's choice.
void RegisterIrcProtocol();
// Adds (true) or removes (false) the start with the desktop session.
void SetRunAtLogon(bool on);

// Hives by name: "HKCU", "HKLM", "HKU", "HKDD", "HKCC", "HKCR"; 0 for any other.
int HiveFromName(const QString &name);
// Type 1 writes data as text, type 3 as bytes from comma-separated hex
// ("02,00,00,00"). True when the value was set.
bool WriteRegistryValue(int hive, const QString &keyPath, const QString &valueName, const QString &data, int type);
// result takes the default, then the stored text; 0 on success, else the
// store's status (99 for an unknown hive name).
qint32 ReadRegistryValue(const QString &hiveName, const QString &keyPath, const QString &valueName,
                         const QString &typeLetter, const QString &defaultValue, QString &result);

// Opens a web address with the desktop's browser. Only http, https, ftp,
// irc and ircs addresses are opened; an address without a scheme is taken
// as http. False when refused or when nothing opened it.
bool OpenInDefaultBrowser(const QString &address);

// Hands any address (a local file, mail) to the opener below, unchecked:
// for addresses the program itself chose. True when it was handed on.
bool HandToOpener(const QUrl &url);

// What opens addresses (QDesktopServices::openUrl by default); returns the
// previous one. Tests install their own.
using UrlOpenerHook = std::function<bool(const QUrl &)>;
UrlOpenerHook setUrlOpenerHook(UrlOpenerHook hook);

// Paths of the two desktop entries.
QString IrcHandlerDesktopEntryPath();
QString AutostartDesktopEntryPath();
