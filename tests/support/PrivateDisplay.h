#pragma once
// An X display of the test's own (Xvfb picks a free number), for tests that
// run a built program with its real window and drive it with xdotool.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

class PrivateDisplay {
public:
    ~PrivateDisplay() { stop(); }
    // Xvfb started at the same moment as other tests' servers can lose the race
    // for a display number and give none; it is asked again then.
    ::testing::AssertionResult start()
    {
        ::testing::AssertionResult result = ::testing::AssertionFailure();
        for (int attempt = 0; attempt < 3; ++attempt) {
            result = startOnce();
            if (result)
                break;
            stop();
        }
        return result;
    }
    QString display() const { return m_display; }
    // The server's process (a test stops it to play a display that is slow to answer).
    qint64 pid() const { return m_server.processId(); }
    // The environment of a program drawn on this display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
    // Runs xdotool on the display; its output, or nullopt when it failed.
    std::optional<QByteArray> xdotool(const QStringList &arguments, int ms = 20000) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("xdotool"), arguments);
        if (!p.waitForStarted(5000) || !p.waitForFinished(ms) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            p.kill();
            p.waitForFinished();
            return std::nullopt;
        }
        return p.readAllStandardOutput();
    }

private:
    ::testing::AssertionResult startOnce()
    {
        // -noreset: by default the server starts over each time its last
        // client leaves, and a program connecting meanwhile (the next one a
        // test starts, on a busy machine) is refused and ends in Qt's abort.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!m_server.waitForStarted(10000))
            return ::testing::AssertionFailure() << "Xvfb could not be started (package xvfb)";
        QByteArray number;
        const QDeadlineTimer deadline(20000);
        while (!number.contains('\n') && !deadline.hasExpired() && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(100);
            number += m_server.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return ::testing::AssertionFailure() << "Xvfb gave no display: " << m_server.readAllStandardError().constData();
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return ::testing::AssertionSuccess();
    }
    void stop()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished();
            }
        }
    }

    QProcess m_server;
    QString m_display;
};
