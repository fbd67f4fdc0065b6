// Registry store, irc:// handler and autostart entries, and opening links.
#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>

#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "platform/Registry.h"
#include "support/TempProgramFolder.h"

namespace {
// Drives the registry store, the irc link handler, the run-at-logon entry and the link opener,
// then reads the results back through ReadRegistryValue or as raw file text. The store file and
// the two desktop entries are shared on disk, so the tests that check them begin with
// CleanDesktop, which deletes all three. The development variable and the opener hook are shared
// by the whole process, so they are put back after use.
QString registryFileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Starts every test with an empty store and no desktop entries.
struct CleanDesktop {
    // QFile::remove only returns false for a file that is not there, so a first run passes through
    // here too. Nothing is deleted at the end of a test; its files stay until the next
    // CleanDesktop.
    CleanDesktop()
    {
        QFile::remove(Registry::storePath());
        QFile::remove(IrcHandlerDesktopEntryPath());
        QFile::remove(AutostartDesktopEntryPath());
    }
};

// Asks with "<default>" as the fallback, so a missing value can be told from one stored empty: the
// first reads as "<default>", the second as an empty string with status 0.
QString read(const char *hive, const QString &key, const QString &name, qint32 *status = nullptr)
{
    QString r;
    const qint32 s = ReadRegistryValue(QString::fromLatin1(hive), key, name, QStringLiteral("S"),
                                       QStringLiteral("<default>"), r);
    if (status)
        *status = s;
    return r;
}
} // namespace

TEST(Registry, StoreLivesInTheConfigFolderAndMatchesWithoutCase)
{
    CleanDesktop clean;
    EXPECT_TRUE(Registry::storePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    const int cu = HiveFromName(QStringLiteral("hkcu"));
    ASSERT_NE(cu, 0);
    struct Case {
        QString name, data;
    };
    // Names and data that a text store could take for its own syntax or trim away: a separator and
    // a semicolon in "a=b;c", outer blanks in " lead" and " spaced ", quotes that belong to the
    // data, and brackets in the key below.
    const Case cases[] = {
        {QString(), QStringLiteral("default value")},
        {QStringLiteral("Plain"), QStringLiteral("x")},
        {QStringLiteral("a=b;c"), QStringLiteral(" spaced ")},
        {QStringLiteral(" lead"), QStringLiteral("\"quoted\"")},
        {QStringLiteral("@"), QStringLiteral("at")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_TRUE(WriteRegistryValue(cu, QStringLiteral("Software\\Velmora\\[Test]"), c.name, c.data, RegistryType::Text));
        // Starts at a value that is not success, so the 0 checked below must come from the call.
        qint32 status = -1;
        // The same key spelled otherwise: forward slashes, other case and a trailing slash must
        // still lead to the value just written.
        EXPECT_EQ(read("HKCU", QStringLiteral("software/VELMORA/[test]/"), c.name, &status), c.data);
        EXPECT_EQ(status, 0);
    }
    // The default value and the value named "@" stay apart.
    EXPECT_EQ(read("HKCU", QStringLiteral("Software\\Velmora\\[Test]"), QString()), QStringLiteral("default value"));

    qint32 status = 0;
    EXPECT_EQ(read("HKCU", QStringLiteral("Software\\Velmora"), QStringLiteral("Missing"), &status), QStringLiteral("<default>"));
    EXPECT_NE(status, 0);
    // The key and name exist under HKCU, so only the unknown hive can cause the fallback here, and
    // it has its own status, 99.
    EXPECT_EQ(read("HKXX", QStringLiteral("Software\\Velmora\\[Test]"), QStringLiteral("Plain"), &status),
              QStringLiteral("<default>"));
    EXPECT_EQ(status, 99);
    EXPECT_EQ(HiveFromName(QStringLiteral("HKEY")), 0);
    // 0 is what HiveFromName gives for a name it does not know, so a result passed on unchecked
    // makes the write fail.
    EXPECT_FALSE(WriteRegistryValue(0, QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("d"), RegistryType::Text));
    EXPECT_FALSE(WriteRegistryValue(cu, QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("zz,01"), RegistryType::Binary));
}

TEST(Registry, IrcHandlerEntriesAndDesktopEntry)
{
    CleanDesktop clean;
    TempProgramFolder dir;
    // A folder with characters the desktop entry format reserves.
    program().ProgramFolder = dir.path() + QStringLiteral("My $Apps \"x\"/");
    RegisterIrcProtocol();
    // The expected path joins the folder set above with the running program's file name. The test
    // never creates that folder, so registering must work from the path alone.
    const QString exe = program().ProgramFolder + QFileInfo(QCoreApplication::applicationFilePath()).fileName();

    EXPECT_EQ(read("HKCR", QStringLiteral("irc"), QString()), QStringLiteral("URL:IRC Protocol"));
    qint32 status = -1;
    EXPECT_EQ(read("HKCR", QStringLiteral("irc"), QStringLiteral("URL Protocol"), &status), QString());
    EXPECT_EQ(status, 0);
    // The length is given because the data holds zero bytes; without it the QByteArray would end
    // after the first byte.
    EXPECT_EQ(Registry::binary(Registry::Hive::ClassesRoot, QStringLiteral("irc"), QStringLiteral("EditFlags")),
              QByteArray("\x02\x00\x00\x00", 4));
    EXPECT_EQ(read("HKCR", QStringLiteral("irc\\Shell\\open\\command"), QString()), QLatin1Char('"') + exe + QLatin1Char('"'));
    EXPECT_EQ(read("HKCR", QStringLiteral("irc\\DefaultIcon"), QString()), QLatin1Char('"') + exe + QLatin1Char('"'));
    EXPECT_EQ(read("HKCR", QStringLiteral("irc\\Shell\\open\\ddeexec"), QString()), QStringLiteral("%1"));
    EXPECT_EQ(read("HKCR", QStringLiteral("irc\\Shell\\open\\ddeexec\\Application"), QString()), QStringLiteral("Velmora5"));
    EXPECT_EQ(read("HKCR", QStringLiteral("irc\\Shell\\open\\ddeexec\\Topic"), QString()), QStringLiteral("frmMain"));

    EXPECT_TRUE(IrcHandlerDesktopEntryPath().startsWith(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/")));
    const QStringList lines = registryFileText(IrcHandlerDesktopEntryPath()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("MimeType=x-scheme-handler/irc;")));
    // Quoted per the desktop entry format: \" \$ inside quotes, each backslash doubled in the file.
    QString quoted = exe;
    // In the file a quote becomes two backslashes and a quote, and a dollar two backslashes and a
    // dollar, so My $Apps "x" is expected as My \\$Apps \\"x\\". Neither replacement adds a
    // character the other looks for, so their order does not matter.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\\\"")).replace(QLatin1Char('$'), QStringLiteral("\\\\$"));
    // %u stands outside the quotes, where it is the field code that the desktop replaces with the
    // clicked link.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"") + quoted + QStringLiteral("\" %u")))
        << registryFileText(IrcHandlerDesktopEntryPath()).toStdString();
}

TEST(Registry, RunAtLogonAddsAndRemovesTheAutostartEntry)
{
    CleanDesktop clean;
    TempProgramFolder dir;
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QString runKey = QStringLiteral("SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN");

    // Removing what is not there changes nothing.
    SetRunAtLogon(false);
    // Not even an empty store file may appear.
    EXPECT_FALSE(QFile::exists(Registry::storePath()));

    SetRunAtLogon(true);
    // The Run value holds the bare path, while the Exec line below wraps the same path in quotes.
    EXPECT_EQ(read("HKCU", runKey, name), ProgramFilePath());
    EXPECT_TRUE(AutostartDesktopEntryPath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/")));
    EXPECT_TRUE(registryFileText(AutostartDesktopEntryPath()).contains(QStringLiteral("Exec=\"") + ProgramFilePath() + QLatin1Char('"')));

    SetRunAtLogon(false);
    EXPECT_EQ(read("HKCU", runKey, name), QStringLiteral("<default>"));
    EXPECT_FALSE(QFile::exists(AutostartDesktopEntryPath()));
    // The value is already gone at this point, so one more removal must leave the store's text
    // exactly as it is.
    const QString after = registryFileText(Registry::storePath());
    SetRunAtLogon(false);
    EXPECT_EQ(registryFileText(Registry::storePath()), after);
}

TEST(Registry, DevelopmentTreeWritesNothing)
{
    CleanDesktop clean;
    TempProgramFolder dir;
    // While this is set, both calls must leave the disk alone. It is cleared before the file
    // checks, since later tests in the same process need their writes to happen.
    qputenv("VELMORA_DEVELOPMENT", "1");
    EXPECT_TRUE(IsRunningInIde());
    RegisterIrcProtocol();
    SetRunAtLogon(true);
    qunsetenv("VELMORA_DEVELOPMENT");
    EXPECT_FALSE(IsRunningInIde());
    EXPECT_FALSE(QFile::exists(Registry::storePath()));
    EXPECT_FALSE(QFile::exists(IrcHandlerDesktopEntryPath()));
    EXPECT_FALSE(QFile::exists(AutostartDesktopEntryPath()));
}

TEST(Registry, OpenInDefaultBrowserOpensOnlyWebAddresses)
{
    QList<QUrl> opened;
    bool answer = true;
    const UrlOpenerHook previous = setUrlOpenerHook([&](const QUrl &u) {
        opened.append(u);
        return answer;
    });
    struct Case {
        QString address;
        QString expected; // empty: refused
    };
    const Case cases[] = {
        {QStringLiteral("http://example.org/a?b=1"), QStringLiteral("http://example.org/a?b=1")},
        {QStringLiteral("  https://example.org/  "), QStringLiteral("https://example.org/")},
        {QStringLiteral("www.example.org/page"), QStringLiteral("http://www.example.org/page")},
        {QStringLiteral("ftp://files.example.org/f.zip"), QStringLiteral("ftp://files.example.org/f.zip")},
        {QStringLiteral("ircs://irc.example.net:6697/#chan"), QStringLiteral("ircs://irc.example.net:6697/#chan")},
        {QStringLiteral("file:///etc/passwd"), QString()},
        {QStringLiteral("javascript:alert(1)"), QString()},
        {QStringLiteral("smb://host/share"), QString()},
        {QStringLiteral(""), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        opened.clear();
        const bool ok = OpenInDefaultBrowser(c.address);
        // A refusal has to happen before the hook is called, so a false result alone is not
        // enough: the list must be empty too.
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(opened.isEmpty());
        } else {
            EXPECT_TRUE(ok);
            // Stops here on a wrong count, because first() must not be called on an empty list.
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened.first(), QUrl(c.expected));
        }
    }
    // The same kind of address passed above, so false can now only come from the opener's own
    // answer being handed on.
    answer = false;
    EXPECT_FALSE(OpenInDefaultBrowser(QStringLiteral("http://example.org/")));
    // The hook refers to opened and answer, which end with this test, so the earlier hook goes
    // back in first.
    setUrlOpenerHook(previous);
}
