#pragma once
// What the first-start wizard and the profile chooser write: the wizard's
// first settings and server entries, and a profile's files under Profiles/.
// No widgets here: the windows call these with the user's choices.

#include <QString>
#include <QStringList>

namespace Setup {

// The built-in servers, in their fixed order: first the two networks that
// speak TLS (Libera.Chat and OFTC, port 6697), then QuakeNet, the one that
// joins the program's channel, and the older four.
QStringList BuiltInServers();
inline constexpr const char *BuiltInChannel = "#velmora";
inline constexpr const char *BuiltInChannelServer = "irc.quakenet.org";
inline constexpr const char *BuiltInTlsPort = "6697";
// True for a built-in server reached over TLS (exact name).
bool IsBuiltInTlsServer(const QString &host);

// The nickname as written: blanks, '"', ',', '`' and '#' removed. An empty
// result is not a nickname.
QString CleanNickname(const QString &text);

// The wizard's choices at Finish.
struct WizardChoices {
    QString nickname;       // as taken from step 0 (cleaned here)
    QString server;         // the server box text without a port
    QString port;           // the port box (written when not 6667)
    bool tls = false;       // "Use SSL/TLS" (UseSSL of the chosen entry)
    bool beginner = true;   // "first time using IRC"
    bool profilesShown = false; // the profiles check box was offered
    bool profilesOn = false;    // ... and ticked
};

// Where the wizard writes: in profile mode the profile's pair of files, else
// the program folder's.
struct WizardPaths {
    QString mainIni;
    QString serversIni;
    QString programIni; // the program folder's velmora.ini (UserProfiles)
};
WizardPaths WizardFiles(const QString &programFolder, const QString &profile);

// Writes the server sections, the default nickname, the beginner mark and
// (when offered) the profile switch. Returns false when a write failed.
bool WriteWizardFiles(const WizardPaths &paths, const WizardChoices &choices);

// A profile name as typed: trimmed and with every blank removed.
QString CleanProfileName(const QString &answer);
// Letters, digits and '-' only, not empty. '_' is refused: it separates the
// name from the file kind in the profile's file names.
bool IsValidProfileName(const QString &name);

// The profiles listed in [Profiles] of the program folder's velmora.ini.
QStringList ReadProfiles(const QString &programFolder);

// The suffixes of every file a profile owns (name + suffix, in Profiles/).
QStringList ProfileFileSuffixes();

// Lists the profile and writes its popup files, alias file and [PopupMenus].
// The name must be valid. Returns false when a file could not be written.
bool AddProfile(const QString &programFolder, const QString &name);

// Unlists the profile and deletes exactly its own files; every step runs
// whatever the one before did. An invalid name is only unlisted.
void RemoveProfile(const QString &programFolder, const QString &name);

// The main program's arguments for the profile: -m, -s, -a, -i, -c, each
// followed by the profile's file of that kind.
QStringList ProfileArguments(const QString &name);

// The wizard's error log (logs/trevalin-errors.txt): one line like the main
// program's error log. Never throws; a line that cannot be written is lost.
void LogWizardError(const QString &programFolder, const QString &module, const QString &procedure, qint32 number,
                    const QString &text) noexcept;

} // namespace Setup
