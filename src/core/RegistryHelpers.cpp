/*
 * Keeps each desktop setting in two places: a registry value written through Registry, and a
 * freedesktop entry written by writeDesktopEntry. RegisterIrcProtocol and SetRunAtLogon do nothing
 * in a development tree; otherwise they build both from ProgramFilePath, so ProgramFolder must be
 * set before they run. Addresses take another path: OpenInDefaultBrowser filters what it is given,
 * HandToOpener checks only that the URL is valid, and both end in the one hook held by urlOpener,
 * which setUrlOpenerHook swaps.
 */
#include "core/RegistryHelpers.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include "core/HelpPages.h"
#include "core/Program.h"
#include "platform/GuardedFile.h"
#include "platform/Registry.h"

namespace {

const QString kRunKey = QStringLiteral("SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN");

// Names the value under kRunKey. SetRunAtLogon writes and deletes by this name, so both must get
// it from here.
QString programBaseName()
{
    const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return base.isEmpty() ? QStringLiteral("Velmora5") : base;
}

// A desktop entry's Exec argument: quoted, with the characters the format
// reserves escaped, and "%" doubled (field codes).
QString execArgument(const QString &path)
{
    // The order matters: the backslashes are doubled last so that the escapes added by the loop
    // are doubled too. /opt/a$b%c becomes /opt/a\$b%c, then /opt/a\$b%%c, then "/opt/a\\$b%%c"
    // with its quotes; a backslash in the path ends up as four.
    QString q;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1Char('\\');
        q += c;
    }
    q.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The file format escapes backslashes once more.
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// A desktop entry holds one key per line, so a line break inside the path would cut Exec short and
// start a line of its own.
QString registryOneLine(QString s)
{
    s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

bool writeDesktopEntry(const QString &path, const QStringList &lines)
{
    const QByteArray bytes =
        (QStringLiteral("[Desktop Entry]\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    // Every start declares the entry again; an entry that already says the
    // same is left alone (no rewrite, no fsync, no desktop database rescan).
    if (const GuardedFile::Result r = GuardedFile::read(path, bytes.size()); r.ok() && r.bytes == bytes)
        return true;
    // The folder may not exist yet in a new user profile; mkpath also succeeds when it is already
    // there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return GuardedFile::replaceWhole(path, bytes).ok;
}

// Returned by reference so that setUrlOpenerHook can replace the hook in place. It must never hold
// an empty function, since calling one throws.
UrlOpenerHook &urlOpener()
{
    static UrlOpenerHook hook = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return hook;
}

} // namespace

bool IsRunningInIde()
{
    return !qEnvironmentVariableIsEmpty("VELMORA_DEVELOPMENT");
}

QString ProgramFilePath()
{
    // Plain joining works because ProgramFolder ends in '/'. The folder comes from the program
    // state and only the file name from the running executable.
    return program().ProgramFolder + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString IrcHandlerDesktopEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications/velmora5-irc.desktop");
}

QString AutostartDesktopEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/velmora5.desktop");
}

// Writes the registry keys first, then the desktop entry. The results are not looked at, so one
// failed write does not stop the others. " %u" is added after execArgument has run, which would
// otherwise double its percent sign and turn the field code into plain text.
void RegisterIrcProtocol()
{
    if (IsRunningInIde())
        return;
    const int cr = HiveFromName(QStringLiteral("HKCR"));
    const QString exe = QLatin1Char('"') + ProgramFilePath() + QLatin1Char('"');
    struct Entry {
        const char *key;
        const char *name;
        QString data;
        int type;
    };
    // An empty name addresses the key's default value. "URL Protocol" carries no data: on Windows
    // its mere presence marks the key as a link scheme.
    const Entry entries[] = {
        {"irc", "", QStringLiteral("URL:IRC Protocol"), RegistryType::Text},
        {"irc", "EditFlags", QStringLiteral("02,00,00,00"), RegistryType::Binary},
        {"irc", "URL Protocol", QString(), RegistryType::Text},
        {"irc\\DefaultIcon", "", exe, RegistryType::Text},
        {"irc\\Shell", "", QString(), RegistryType::Text},
        {"irc\\Shell\\open", "", QString(), RegistryType::Text},
        {"irc\\Shell\\open\\command", "", exe, RegistryType::Text},
        {"irc\\Shell\\open\\ddeexec", "", QStringLiteral("%1"), RegistryType::Text},
        {"irc\\Shell\\open\\ddeexec\\Application", "", QStringLiteral("Velmora5"), RegistryType::Text},
        {"irc\\Shell\\open\\ddeexec\\ifexec", "", QStringLiteral("%1"), RegistryType::Text},
        {"irc\\Shell\\open\\ddeexec\\Topic", "", QStringLiteral("frmMain"), RegistryType::Text},
    };
    for (const Entry &e : entries)
        WriteRegistryValue(cr, QString::fromLatin1(e.key), QString::fromLatin1(e.name), e.data, e.type);

    // The desktop learns of the handler from a desktop entry; the link
    // arrives as the program's one argument.
    writeDesktopEntry(IrcHandlerDesktopEntryPath(),
                      {QStringLiteral("Type=Application"), QStringLiteral("Name=Velmora5"),
                       QStringLiteral("Comment=IRC chat client"),
                       QStringLiteral("Exec=") + execArgument(registryOneLine(ProgramFilePath())) + QStringLiteral(" %u"),
                       QStringLiteral("Terminal=false"), QStringLiteral("NoDisplay=true"),
                       QStringLiteral("MimeType=x-scheme-handler/irc;"), QStringLiteral("Categories=Network;Chat;IRCClient;")});
}

void SetRunAtLogon(bool on)
{
    if (IsRunningInIde())
        return;
    const int cu = HiveFromName(QStringLiteral("HKCU"));
    if (on) {
        WriteRegistryValue(cu, kRunKey, programBaseName(), ProgramFilePath(), RegistryType::Text);
        writeDesktopEntry(AutostartDesktopEntryPath(),
                          {QStringLiteral("Type=Application"), QStringLiteral("Name=Velmora5"),
                           QStringLiteral("Exec=") + execArgument(registryOneLine(ProgramFilePath())),
                           QStringLiteral("Terminal=false"), QStringLiteral("X-GNOME-Autostart-enabled=true")});
    } else {
        // Key and value name have to match those of the write above, or the value stays behind.
        // Removing a desktop entry that is not there just returns false.
        Registry::deleteValue(Registry::Hive::CurrentUser, kRunKey, programBaseName());
        QFile::remove(AutostartDesktopEntryPath());
    }
}

int HiveFromName(const QString &name)
{
    return int(Registry::hiveFromName(name));
}

bool WriteRegistryValue(int hive, const QString &keyPath, const QString &valueName, const QString &data, int type)
{
    // A name HiveFromName does not know arrives here as None; that and numbers above CurrentConfig
    // are refused before the store is called.
    const auto h = Registry::Hive(hive);
    if (h == Registry::Hive::None || hive > int(Registry::Hive::CurrentConfig))
        return false;
    if (type == RegistryType::Binary) {
        QByteArray bytes;
        // Empty pieces are skipped and blanks trimmed, so "02, 00,,00" gives the three bytes 2, 0,
        // 0, and empty data gives an empty value.
        for (const QString &piece : data.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint b = piece.trimmed().toUInt(&ok, 16);
            // "100" is 256 in hex and does not fit a byte. One bad piece refuses the whole value;
            // nothing has been written yet.
            if (!ok || b > 255)
                return false;
            bytes.append(char(b));
        }
        return Registry::setBinary(h, keyPath, valueName, bytes);
    }
    if (type == RegistryType::Text)
        return Registry::setText(h, keyPath, valueName, data);
    return false;
}

qint32 ReadRegistryValue(const QString &hiveName, const QString &keyPath, const QString &valueName,
                         const QString &typeLetter, const QString &defaultValue, QString &result)
{
    // Set before the first return, so the caller has a usable text whatever the status says.
    result = defaultValue;
    const Registry::Hive h = Registry::hiveFromName(hiveName);
    if (h == Registry::Hive::None)
        return Registry::UnknownHive;
    qint32 status = Registry::NotFound;
    const auto v = Registry::text(h, keyPath, valueName, &status);
    if (v)
        result = *v;
    return status;
}

UrlOpenerHook setUrlOpenerHook(UrlOpenerHook hook)
{
    // The old hook goes back to the caller, who can install it again later. A null hook puts the
    // desktop opener back instead of leaving the slot empty.
    UrlOpenerHook previous = std::move(urlOpener());
    urlOpener() = hook ? std::move(hook) : UrlOpenerHook([](const QUrl &u) { return QDesktopServices::openUrl(u); });
    return previous;
}

bool HandToOpener(const QUrl &url)
{
    // An invalid URL never reaches the hook; the scheme is not looked at.
    return url.isValid() && urlOpener()(url);
}

bool OpenInDefaultBrowser(const QString &address)
{
    const QString a = address.trimmed();
    if (a.isEmpty())
        return false;
    // "www.example.org/x" is a web address without its scheme.
    const QUrl url(a.contains(QStringLiteral("://")) ? a : QStringLiteral("http://") + a, QUrl::StrictMode);
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
                                     QStringLiteral("irc"), QStringLiteral("ircs")};
    // The help pages that ship with the program are the one local content
    // that may open (the links /help prints).
    if (IsLocalHelpPage(url))
        return urlOpener()(url);
    // Anything else (file:, javascript:, a local program) could run or show
    // local content on a click in chat text.
    if (!url.isValid() || !allowed.contains(url.scheme().toLower()) || url.host().isEmpty())
        return false;
    return urlOpener()(url);
}
