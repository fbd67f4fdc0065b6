// Starting a program and waiting for it to end.
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include "core/Process.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"

TEST(SuperShell, RunsWithArgumentsInTheFolderAndWaitsForTheEnd)
{
    TempProgramFolder dir;
    QElapsedTimer clock;
    clock.start();
    // The argument with blanks and shell characters reaches the program as one word.
    const QString tricky = QStringLiteral("my profile; touch injected");
    ASSERT_TRUE(SuperShell(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("sleep 0.3; printf '%s' \"$1\" > out.txt"),
                            QStringLiteral("sh"), tricky},
                           dir.path(), 1, IdlePriorityClass));
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_EQ(QString::fromUtf8(dir.read(QStringLiteral("out.txt"))), tricky);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("injected"))));

    // A program that fails still ended.
    EXPECT_TRUE(SuperShell(QStringLiteral("false"), {}, dir.path()));
}

TEST(SuperShell, MissingProgramFailsAtOnce)
{
    TempProgramFolder dir;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(SuperShell(dir.file(QStringLiteral("Trevalin")), {}, dir.path()));
    EXPECT_FALSE(SuperShell(QStringLiteral("velmora-no-such-program"), {QStringLiteral("x")}, dir.path()));
    EXPECT_TRUE(TookLessThan("two starts of missing programs", clock.elapsed(), 1, 2000));
}
