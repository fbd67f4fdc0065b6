// The help pages that ship with the program: where they are found and which
// local page a help address of the site names.
#include <QDir>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

#include "core/HelpPages.h"
#include "core/Program.h"
#include "support/TempProgramFolder.h"

namespace {

// Builds a small program folder with four help pages for each test and points the global program
// state at it. The tests then ask for the help folder and for local pages, and compare the answers
// with addresses made by page().
class HelpPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The closing slash is needed, because paths are made by plainly appending to this folder.
        program().ProgramFolder = QDir(folder.path()).absolutePath() + QLatin1Char('/');
        QDir().mkpath(program().ProgramFolder + QStringLiteral("help"));
        for (const char *page : {"index.htm", "quickstart.htm", "aliases.htm", "commands.htm"})
            folder.write(QStringLiteral("help/") + QLatin1String(page), "<html></html>");
    }
    QUrl page(const char *name, const char *anchor = "") const
    {
        // Uses the program folder that SetUp stores, so it gives the right address only from
        // within a test body.
        QUrl url = QUrl::fromLocalFile(program().ProgramFolder + QStringLiteral("help/") + QLatin1String(name));
        // An empty fragment is not the same as none for QUrl: setting it would add a bare "#" and
        // the comparison with a plain page address would fail.
        if (*anchor)
            url.setFragment(QLatin1String(anchor));
        return url;
    }
    TempProgramFolder folder;
};

} // namespace

TEST_F(HelpPagesTest, SiteAddressesNameTheLocalPages)
{
    EXPECT_EQ(HelpFolder(), program().ProgramFolder + QStringLiteral("help/"));
    struct Case {
        const char *asked;
        QUrl expected;
    };
    // The first rows keep the page name and drop the site's folders. Other names lead to a section
    // of a page, such as ircbasics.htm to "basics" in the quick start, and capitals do not matter.
    const std::vector<Case> cases{
        {"/pages/help5/index.htm", page("index.htm")},
        {"/pages/help/quickstart.htm", page("quickstart.htm")},
        {"/pages/help5/ircbasics.htm", page("quickstart.htm", "basics")},
        {"/pages/help5/serverlist.htm", page("quickstart.htm", "servers")},
        {"/pages/help5/popups.htm", page("aliases.htm", "popups")},
        {"/pages/help5/ALIASES.HTM", page("aliases.htm")},
        // A page that is not there, or a name that tries to leave the folder:
        // the contents.
        {"/pages/help5/missing.htm", page("index.htm")},
        {"../../etc/passwd", page("index.htm")},
        {"..", page("index.htm")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LocalHelpPage(QLatin1String(c.asked)), c.expected) << c.asked;
    EXPECT_EQ(LocalHelpPage(QStringLiteral("commands.htm"), QStringLiteral("join")), page("commands.htm", "join"));
}

TEST_F(HelpPagesTest, OnlyThePagesThemselvesCountAsHelpPages)
{
    // The two files fail for different reasons: this one has the right ending but lies outside the
    // help folder, the next lies inside but has the wrong ending.
    folder.write(QStringLiteral("notes.htm"), "x");
    folder.write(QStringLiteral("help/readme.txt"), "x");
    EXPECT_TRUE(IsLocalHelpPage(page("aliases.htm", "popups")));
    EXPECT_FALSE(IsLocalHelpPage(QUrl::fromLocalFile(program().ProgramFolder + QStringLiteral("notes.htm"))));
    EXPECT_FALSE(IsLocalHelpPage(page("readme.txt")));
    EXPECT_FALSE(IsLocalHelpPage(page("missing.htm")));
    EXPECT_FALSE(IsLocalHelpPage(QUrl(QStringLiteral("https://velmora.example/pages/help5/index.htm"))));
}

TEST_F(HelpPagesTest, WithoutThePagesThereIsNoLocalPage)
{
    // The other three pages stay. The contents page alone decides whether a folder counts as the
    // help folder, so even aliases.htm is no longer found.
    QFile::remove(program().ProgramFolder + QStringLiteral("help/index.htm"));
    // The test program's own folder holds no pages either.
    EXPECT_TRUE(HelpFolder().isEmpty());
    EXPECT_TRUE(LocalHelpPage(QStringLiteral("/pages/help5/aliases.htm")).isEmpty());
}
