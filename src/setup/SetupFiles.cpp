/*
 * Turns the answers given in the wizard and the profile chooser into INI entries and files below a
 * program folder. That folder is joined directly to file names, so it has to arrive with its
 * closing separator. WizardFiles picks the target files and WriteWizardFiles fills them.
 * AddProfile, ReadProfiles and RemoveProfile work on the [Profiles] list and on files whose names
 * are built from profile name and suffix. No state is held between calls; what lasts is in the
 * files.
 */
#include "setup/SetupFiles.h"

#include <QDateTime>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <algorithm>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Services.h"
#include "platform/GuardedFile.h"
#include "resources/DefaultFiles.h"

namespace Setup {

namespace {

const QString kNick = QStringLiteral("Nickname");

QString mainIniOf(const QString &programFolder)
{
    return programFolder + QStringLiteral("velmora.ini");
}

// With the folder "C:/V/", the name "anna" and the suffix "_servers.ini" this gives
// "C:/V/Profiles/anna_servers.ini". The underscore comes with the suffix.
QString profileFile(const QString &programFolder, const QString &name, const QString &suffix)
{
    return programFolder + QStringLiteral("Profiles/") + name + suffix;
}

// Works on its own copy and puts a blank for each CR and LF, so a CRLF pair becomes two blanks.
// LogWizardError relies on it to keep an entry on one line.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

QStringList BuiltInServers()
{
    // Held as one comma-separated text, as the program always kept it.
    return QStringLiteral("irc.libera.chat,irc.oftc.net,irc.quakenet.org,irc.undernet.org,us.brasnet.org,"
                          "us.chatnet.org,irc.qeast.net")
        .split(QLatin1Char(','));
}

bool IsBuiltInTlsServer(const QString &host)
{
    return host == QLatin1String("irc.libera.chat") || host == QLatin1String("irc.oftc.net");
}

QString CleanNickname(const QString &text)
{
    QString nick = text;
    // Each pass takes out every occurrence of one character: "Ann, #2" becomes "Ann2".
    for (const QChar c : {QLatin1Char(' '), QLatin1Char('"'), QLatin1Char(','), QLatin1Char('`'), QLatin1Char('#')})
        nick.remove(c);
    return nick;
}

WizardPaths WizardFiles(const QString &programFolder, const QString &profile)
{
    WizardPaths paths;
    paths.programIni = mainIniOf(programFolder);
    // An empty profile name means the program folder's own pair of files, and then mainIni and
    // programIni are the same file. In profile mode they differ, and the UserProfiles switch still
    // goes to the program folder's file.
    if (profile.isEmpty()) {
        paths.mainIni = paths.programIni;
        paths.serversIni = programFolder + QStringLiteral("servers.ini");
    } else {
        paths.mainIni = profileFile(programFolder, profile, QStringLiteral("_velmora.ini"));
        paths.serversIni = profileFile(programFolder, profile, QStringLiteral("_servers.ini"));
    }
    return paths;
}

bool WriteWizardFiles(const WizardPaths &paths, const WizardChoices &choices)
{
    bool ok = true;
    // The write stands left of &&, so it runs even after an earlier one failed, and ok stays false
    // once any write has failed. The other way round, the first failure would skip all later
    // entries.
    const auto put = [&](const QString &path, const QString &section, const QString &key,
                         const std::optional<QString> &value) { ok = WriteINIText(path, section, key, value) && ok; };
    // A profile's files go into Profiles/, which a wizard run by hand may
    // find missing.
    for (const QString &file : {paths.mainIni, paths.serversIni})
        QDir().mkpath(QFileInfo(file).absolutePath());
    const QString nick = CleanNickname(choices.nickname);
    const QStringList builtIn = BuiltInServers();
    // Writes the part that all entries share, into a section named by its plain number. The
    // nickname "ann" also yields "ann_" as the alternative and "ann[A]" for being away. Port and
    // UseSSL are left to the code below, because the chosen server takes them from the wizard and
    // the built-in ones from constants.
    const auto writeEntry = [&](int section, const QString &server, bool autoJoin) {
        const QString s = QString::number(section);
        put(paths.serversIni, s, QStringLiteral("ServerName"), server);
        put(paths.serversIni, s, kNick, nick);
        put(paths.serversIni, s, QStringLiteral("AltNickName"), nick + QLatin1Char('_'));
        put(paths.serversIni, s, QStringLiteral("AwayNick"), nick + QStringLiteral("[A]"));
        put(paths.serversIni, s, QStringLiteral("QuitMessage"), QStringLiteral("$randquit"));
        // As the editor's new entries: the server's message of the day shows.
        put(paths.serversIni, s, QStringLiteral("ShowMOTD"), QStringLiteral("1"));
        if (autoJoin) {
            put(paths.serversIni, s, QStringLiteral("AutoJoinListEnable"), QStringLiteral("1"));
            put(paths.serversIni, s, QStringLiteral("AutoJoinList"), QLatin1String(BuiltInChannel));
        }
    };

    // The chosen server plus each built-in one that differs from it: choosing one of the seven
    // gives 1 + 6 = 7, a host of the user's own gives 1 + 7 = 8. The loop at the end skips by the
    // same comparison. The two must stay alike, or List would not match the number of the last
    // section written.
    const int count = 1 + int(std::count_if(builtIn.begin(), builtIn.end(),
                                            [&](const QString &s) { return s != choices.server; }));
    put(paths.serversIni, QStringLiteral("ServerList"), QStringLiteral("List"), QString::number(count));
    const QLatin1String channelServer(BuiltInChannelServer);
    // The chosen server is always section 1. Its name comes from a text box, so it is lower-cased
    // before it is compared with the lower-case constant.
    writeEntry(1, choices.server, choices.server.toLower() == channelServer);
    // The servers file's reader takes 6667 for a missing port.
    if (!choices.port.isEmpty() && choices.port != QLatin1String("6667"))
        put(paths.serversIni, QStringLiteral("1"), QStringLiteral("Port"), choices.port);
    if (choices.tls)
        put(paths.serversIni, QStringLiteral("1"), QStringLiteral("UseSSL"), QStringLiteral("1"));
    put(paths.mainIni, QStringLiteral("Main Settings"), QStringLiteral("DefaultNickName"), nick);
    // The tips start at 5 for a beginner. Otherwise the key is passed std::nullopt, the value
    // RemoveProfile also uses to take a key out.
    put(paths.mainIni, QStringLiteral("Beginner"), QStringLiteral("ShowTips"),
        choices.beginner ? std::optional<QString>(QStringLiteral("5")) : std::nullopt);
    // When the check box was not offered there is no answer to store, so the existing switch is
    // left as it is.
    if (choices.profilesShown)
        put(paths.programIni, QStringLiteral("Main Settings"), QStringLiteral("UserProfiles"),
            choices.profilesOn ? QStringLiteral("1") : QStringLiteral("0"));
    // Section 1 is taken, so the remaining built-in servers start at 2. The number moves on only
    // after an entry is written, which leaves no gap: with irc.oftc.net chosen, irc.libera.chat
    // gets 2, irc.quakenet.org 3 and irc.qeast.net 7.
    int section = 2;
    for (int i = 0; i < builtIn.size(); ++i) {
        if (builtIn[i] == choices.server)
            continue;
        writeEntry(section, builtIn[i], builtIn[i] == channelServer);
        if (IsBuiltInTlsServer(builtIn[i])) {
            put(paths.serversIni, QString::number(section), QStringLiteral("Port"), QLatin1String(BuiltInTlsPort));
            put(paths.serversIni, QString::number(section), QStringLiteral("UseSSL"), QStringLiteral("1"));
        }
        ++section;
    }
    return ok;
}

QString CleanProfileName(const QString &answer)
{
    QString name = answer.trimmed();
    name.remove(QLatin1Char(' '));
    return name;
}

bool IsValidProfileName(const QString &name)
{
    // std::all_of is true for an empty range, so the empty name has to be refused separately.
    if (name.isEmpty())
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        // Letters of any script pass, so "Zoë" is valid, but digits only from 0 to 9.
        return c.isLetter() || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
    });
}

QStringList ReadProfiles(const QString &programFolder)
{
    QStringList names;
    // The section arrives as one text of key=value entries parted by null characters. Only the key
    // counts: "anna=1" gives "anna". An empty piece, as a closing null would leave, is dropped by
    // the name test below.
    const QString section = ReadINISection(mainIniOf(programFolder), QStringLiteral("Profiles"));
    if (section.isEmpty())
        return names;
    for (const QString &entry : section.split(QChar(0))) {
        const QString name = entry.section(QLatin1Char('='), 0, 0).trimmed();
        // A key without a name is no profile: listed, it could be neither
        // started nor removed, and Start would never offer to switch
        // profiles off.
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QStringList ProfileFileSuffixes()
{
    // RemoveProfile deletes by this list alone, so a new kind of profile file must be added here
    // or it would stay behind when its profile is removed.
    return {QStringLiteral("_velmora.ini"),     QStringLiteral("_servers.ini"),     QStringLiteral("_aliases.ini"),
            QStringLiteral("_identifiers.ini"), QStringLiteral("_channel.ini"),     QStringLiteral("_pop-console.ini"),
            QStringLiteral("_pop-channel.ini"), QStringLiteral("_pop-nicklist.ini")};
}

bool AddProfile(const QString &programFolder, const QString &name)
{
    // Checked before the first write, so a refused name leaves neither a list entry nor a file.
    if (!IsValidProfileName(name))
        return false;
    bool ok = WriteINIText(mainIniOf(programFolder), QStringLiteral("Profiles"), name, QStringLiteral("1"));
    QDir().mkpath(programFolder + QStringLiteral("Profiles"));
    const QString settings = profileFile(programFolder, name, QStringLiteral("_velmora.ini"));
    // The settings name the popup files by a relative path with a backslash, such as
    // Profiles\anna_pop-console.ini, while the files themselves are created through the full path
    // further down.
    const QString popups = QStringLiteral("Profiles\\") + name;
    ok = WriteINIText(settings, QStringLiteral("PopupMenus"), QStringLiteral("Console"),
                      popups + QStringLiteral("_pop-console.ini")) && ok;
    ok = WriteINIText(settings, QStringLiteral("PopupMenus"), QStringLiteral("Channel"),
                      popups + QStringLiteral("_pop-channel.ini")) && ok;
    ok = WriteINIText(settings, QStringLiteral("PopupMenus"), QStringLiteral("NickList"),
                      popups + QStringLiteral("_pop-nicklist.ini")) && ok;

    // A new profile's own popup and alias files. A file already there (a
    // profile removed by hand from the list, then added again) is the
    // user's work and is kept rather than overwritten.
    for (const char *kind : {"pop-console.ini", "pop-channel.ini", "pop-nicklist.ini", "aliases.ini"}) {
        // The same kind names both ends: "aliases.ini" is taken from the default
        // "profile/aliases.ini" and written to "anna_aliases.ini".
        const QString file = QLatin1String(kind);
        const QString path = profileFile(programFolder, name, u'_' + file);
        ok = DefaultFiles::WriteIfMissing(QStringLiteral("profile/") + file, path, true) && ok;
    }
    return ok;
}

void RemoveProfile(const QString &programFolder, const QString &name)
{
    if (name.isEmpty())
        return;
    // Unlisting comes before the name check, so that a hand-edited entry that fails the check can
    // still be taken off the list.
    WriteINIText(mainIniOf(programFolder), QStringLiteral("Profiles"), name, std::nullopt);
    // A name that could not have been added (a hand-edited list) names no
    // files of ours: it could reach outside Profiles/.
    if (!IsValidProfileName(name))
        return;
    // The result of each removal is ignored: a profile need not have all of these files, and a
    // missing one must not keep the others from being deleted.
    for (const QString &suffix : ProfileFileSuffixes())
        QFile::remove(profileFile(programFolder, name, suffix));
}

// The names are passed without the Profiles/ folder: "anna" gives -m anna_velmora.ini, -s
// anna_servers.ini and so on. The popup files have no switch here, as AddProfile enters them in
// the profile's settings file.
QStringList ProfileArguments(const QString &name)
{
    return {QStringLiteral("-m"), name + QStringLiteral("_velmora.ini"),
            QStringLiteral("-s"), name + QStringLiteral("_servers.ini"),
            QStringLiteral("-a"), name + QStringLiteral("_aliases.ini"),
            QStringLiteral("-i"), name + QStringLiteral("_identifiers.ini"),
            QStringLiteral("-c"), name + QStringLiteral("_channel.ini")};
}

void LogWizardError(const QString &programFolder, const QString &module, const QString &procedure, qint32 number,
                    const QString &text) noexcept
{
    // The message and the log line have a try block each, so a failure while showing the message
    // does not cost the log line. Nothing may escape either block: an exception leaving a noexcept
    // function ends the program.
    try {
        if (text.toLower() == QLatin1String("out of memory"))
            prompter().MessageBox(QStringLiteral("Velmora Error - Out of Memory, Close Velmora and restart."),
                                  int(Prompter::OkOnly) + int(Prompter::Critical), QStringLiteral("Velmora Error"));
    } catch (...) {
    }
    try {
        // Without a program folder the log path would be relative to the current directory, so
        // nothing is written then. Automation errors are left out of the log as well.
        if (text.contains(QLatin1String("Automation error")) || programFolder.isEmpty())
            return;
        QDir().mkpath(programFolder + QStringLiteral("logs"));
        QFile f;
        GuardedFile::WriteOptions options;
        options.report = false; // this is the log
        if (!GuardedFile::openForWriting(f, programFolder + QStringLiteral("logs/trevalin-errors.txt"), options))
            return;
        const QLocale locale;
        const QDateTime now = QDateTime::currentDateTime();
        // After date and time a line reads, for example, ":Module: frmX Function: Load Error
        // Number:7 : text". The three texts from the caller go through oneLine, so each call adds
        // a single line.
        const QString line = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + locale.toString(now.time(), longTimeFormat(locale)) + QStringLiteral(":Module: ") + oneLine(module)
            + QStringLiteral(" Function: ") + oneLine(procedure) + QStringLiteral(" Error Number:")
            + QString::number(number) + QStringLiteral(" : ") + oneLine(text);
        f.write(line.toUtf8() + "\r\n");
    } catch (...) {
    }
}

} // namespace Setup
