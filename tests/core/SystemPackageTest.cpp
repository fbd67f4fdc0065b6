// The marker a system package leaves beside the programs' bin/ folder.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/SystemPackage.h"
#include "support/TempProgramFolder.h"

// Looks up a package's name from a marker file whose place is worked out from the programs' bin
// folder: for usr/bin it is usr/share/velmora5/system-package. Each case builds its own folder
// tree, so no marker carries over to the next. Whatever can't be a package's name gives an empty
// string, the same answer as no marker at all.
TEST(SystemPackage, TheMarkerBesideBinNamesThePackage)
{
    struct Case {
        const char *what;
        QByteArray marker; // empty: no marker file
        QString name;
    };
    const Case cases[] = {
        {"a package's name", "velmora5\n", QStringLiteral("velmora5")},
        {"only the first line, blanks cut", "  velmora5 \nmore\n", QStringLiteral("velmora5")},
        {"no marker", {}, QString()},
        {"an empty marker", "\n", QString()},
        {"no package name", "Velmora 5\n", QString()},
        {"a name too long", QByteArray(101, 'a'), QString()},
    };
    for (const Case &c : cases) {
        const TempProgramFolder root;
        QDir().mkpath(root.file(QStringLiteral("usr/bin")));
        if (!c.marker.isEmpty())
            root.write(QStringLiteral("usr/share/velmora5/system-package"), c.marker);
        EXPECT_EQ(SystemPackageName(root.file(QStringLiteral("usr/bin"))), c.name) << c.what;
    }
}

// Something other than a file at the marker's place, or no bin folder at all, must give the empty
// name and return promptly.
TEST(SystemPackage, OnlyARegularFileIsRead)
{
    const TempProgramFolder root;
    QDir().mkpath(root.file(QStringLiteral("usr/bin")));
    // mkfifo creates no folders, so the parent has to be there first.
    QDir().mkpath(root.file(QStringLiteral("usr/share/velmora5")));
    // A FIFO would block a plain read for good.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root.file(QStringLiteral("usr/share/velmora5/system-package"))).constData(), 0600), 0);
    EXPECT_TRUE(SystemPackageName(root.file(QStringLiteral("usr/bin"))).isEmpty());
    EXPECT_TRUE(SystemPackageName(QString()).isEmpty());
}
