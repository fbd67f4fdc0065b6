/*
 * Finds the folder of the shipped help pages and maps page names to file addresses in it.
 * HelpFolder looks through its candidates again on each call and keeps no result; LocalHelpPage
 * builds an address from the folder it gives, and IsLocalHelpPage checks that an address points
 * straight into that same folder.
 */
#include "core/HelpPages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "core/Program.h"

namespace {

// Site pages that became a place on one of the local pages.
struct PageAlias {
    const char *name;
    const char *page;
    const char *anchor;
};
constexpr PageAlias pageAliases[] = {
    {"ircbasics.htm", "quickstart.htm", "basics"},
    {"serverlist.htm", "quickstart.htm", "servers"},
    {"popups.htm", "aliases.htm", "popups"},
    {"commands.html", "commands.htm", ""},
};

// folder must already end in "/", since the file name is simply appended.
bool holdsPages(const QString &folder)
{
    return !folder.isEmpty() && QFileInfo(folder + QStringLiteral("index.htm")).isFile();
}

} // namespace

QString HelpFolder()
{
    QStringList candidates;
    if (!program().ProgramFolder.isEmpty())
        candidates << program().ProgramFolder + QStringLiteral("help/");
    if (QCoreApplication::instance()) {
        const QString binary = QCoreApplication::applicationDirPath();
        // cleanPath resolves the ".." and leaves no closing slash, so one is added: /usr/bin gives
        // /usr/share/velmora5/help/.
        candidates << binary + QStringLiteral("/help/")
                   << QDir::cleanPath(binary + QStringLiteral("/../share/velmora5/help")) + QLatin1Char('/');
    }
    for (const QString &folder : std::as_const(candidates))
        if (holdsPages(folder))
            return folder;
    return {};
}

bool IsLocalHelpPage(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QString folder = HelpFolder();
    const QFileInfo file(url.toLocalFile());
    // Canonical paths resolve symbolic links, so two spellings of the folder compare equal; a page
    // in a subfolder does not pass.
    return !folder.isEmpty() && file.isFile() && file.suffix().compare(QLatin1String("htm"), Qt::CaseInsensitive) == 0 &&
           QFileInfo(file.absolutePath() + QLatin1Char('/')).canonicalFilePath() == QFileInfo(folder).canonicalFilePath();
}

QUrl LocalHelpPage(const QString &page, const QString &anchor)
{
    const QString folder = HelpFolder();
    if (folder.isEmpty())
        return {};
    // Only the last part of a site path names the page; nothing can climb
    // out of the help folder.
    QString name = page.section(QLatin1Char('/'), -1).toLower();
    QString place = anchor;
    for (const PageAlias &a : pageAliases)
        if (name == QLatin1String(a.name)) {
            name = QLatin1String(a.page);
            // An anchor from the caller wins over the alias's own.
            if (place.isEmpty())
                place = QLatin1String(a.anchor);
        }
    // A name such as ".." or one with no file behind it leads to the index page.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || !QFileInfo(folder + name).isFile())
        name = QStringLiteral("index.htm");
    QUrl url = QUrl::fromLocalFile(folder + name);
    if (!place.isEmpty())
        url.setFragment(place);
    return url;
}
