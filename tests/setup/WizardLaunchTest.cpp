// How the chat client waits for the first-start wizard: in the program
// folder, with the arguments as given, with its own event loop still running
// (a stand-in script takes the wizard's place; the real one is driven in the
// end-to-end tests).
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include "mainwindow/FirstStartWizard.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"

TEST(FirstStartWizardLaunch, WaitsWithTheEventLoopRunning)
{
    TempProgramFolder folder;
    folder.write(QStringLiteral("Trevalin"), "#!/bin/sh\nprintf '%s|' \"$#\" \"$1\" \"$(pwd)\" > ran\nsleep 1\n");
    QFile::setPermissions(folder.file(QStringLiteral("Trevalin")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(RunFirstStartWizard(folder.path(), {QStringLiteral("my room")}));
    EXPECT_GE(clock.elapsed(), 900);
    // The program's timers kept running while it waited.
    EXPECT_GE(ticks, 5);
    const QString cwd = folder.path().chopped(1);
    EXPECT_EQ(folder.read(QStringLiteral("ran")), ("1|my room|" + cwd + "|").toUtf8());
}

TEST(FirstStartWizardLaunch, AMissingWizardReturnsAtOnce)
{
    TempProgramFolder folder;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(RunFirstStartWizard(folder.path(), {}));
    // Not executable: no start either.
    folder.write(QStringLiteral("Trevalin"), "#!/bin/sh\n");
    EXPECT_FALSE(RunFirstStartWizard(folder.path(), {}));
    EXPECT_TRUE(TookLessThan("two missing wizards", clock.elapsed(), 1, 5000));
}
