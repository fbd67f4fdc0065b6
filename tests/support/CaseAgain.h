#pragma once
// Runs the current test case again in a child of this test program, for a
// setting the test program cannot give itself (a network namespace, an X
// display): the caller marks the child's environment, and the case checks the
// mark. The child runs the one case whole, whatever shard this run is.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

#include "support/WaitFor.h"

// `wrapper`: the program (and its arguments) that starts the test program,
// as unshare does; empty to start it directly. Passes when the child ran the
// case and it passed within `ms`.
inline ::testing::AssertionResult RunThisCaseAgain(QProcessEnvironment env, const QStringList &wrapper, int ms)
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name());
    for (const char *variable : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT",
                                 "GTEST_FILTER"})
        env.remove(QString::fromLatin1(variable));
    QStringList argv = wrapper;
    argv << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=") + name;
    const QString program = argv.takeFirst();
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, argv);
    if (!child.waitForStarted(10000))
        return ::testing::AssertionFailure() << program.toStdString() << " cannot be started";
    if (!waitFor([&] { return child.state() == QProcess::NotRunning; }, ms))
        return ::testing::AssertionFailure() << name.toStdString() << " did not end within " << ms << " ms";
    const QByteArray output = child.readAll();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return ::testing::AssertionFailure() << "the case failed again:\n" << output.constData();
    if (!output.contains(("[       OK ] " + name).toUtf8()))
        return ::testing::AssertionFailure() << "the case did not run again:\n" << output.constData();
    return ::testing::AssertionSuccess();
}
