// The built Velmora5 program with odd things where it writes: a channel's or
// a query's log of today is a FIFO (with or without a reader), a folder, a
// link to a device or to a FIFO; the log's folder, or the network's, is a
// link to /dev; the window layout file is a FIFO. A scripted
// server registers the program, sends it a notice (the console), forces it
// into a channel and has a user speak there and in private, then PINGs. The program must answer (a write that
// blocked would hold it for good), write nothing into the odd thing, name it
// once in the error log, and end on SIGTERM within the shut-down deadline.
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/FileFingerprint.h"
#include "support/ProcessCpu.h"
#include "support/ScriptedPeer.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"

namespace {

// The lines after the join take the program some 30 ms of its CPU time (20-30
// ms measured in the sanitizer build beside a loaded machine); a blocked write
// never ends. The exit is judged by its CPU time, which a busy machine leaves
// alone; a FIFO that blocked it would end it by the watchdog (exit code 143,
// not 0).
constexpr qint64 WrittenQuietAnswerCpuMs = 30;
constexpr qint64 WrittenAnswerCpuBoundMs = 1000;
constexpr qint64 WrittenQuietExitCpuMs = 200;
// Only how long the wait for the end lasts: past the watchdog's 8 s.
constexpr int WrittenExitWaitMs = 30000;

enum class WrittenOdd { Fifo, FifoWithReader, Folder, LinkToDevice, LinkToFifo, FolderLinkedToDev, NetworkLinkedToDev };

const char *writtenOddName(WrittenOdd o)
{
    switch (o) {
    case WrittenOdd::Fifo: return "Fifo";
    case WrittenOdd::FifoWithReader: return "FifoWithReader";
    case WrittenOdd::Folder: return "Folder";
    case WrittenOdd::LinkToDevice: return "LinkToDevice";
    case WrittenOdd::LinkToFifo: return "LinkToFifo";
    case WrittenOdd::FolderLinkedToDev: return "FolderLinkedToDev";
    case WrittenOdd::NetworkLinkedToDev: return "NetworkLinkedToDev";
    }
    return "?";
}

struct WrittenCase {
    const char *file; // below the program folder; DATE is today's date
    WrittenOdd odd;
    bool namedInLog;  // the error log names it (once)
};

const WrittenCase WrittenCases[] = {
    {"logs/Hostile/Channels/#odd - DATE.txt", WrittenOdd::Fifo, true},
    {"logs/Hostile/Channels/#odd - DATE.txt", WrittenOdd::FifoWithReader, true},
    {"logs/Hostile/Channels/#odd - DATE.txt", WrittenOdd::Folder, true},
    {"logs/Hostile/Channels/#odd - DATE.txt", WrittenOdd::LinkToDevice, true},
    {"logs/Hostile/Channels/#odd - DATE.txt", WrittenOdd::LinkToFifo, true},
    {"logs/Hostile/Queries/bob!~b@h.example - DATE.txt", WrittenOdd::Fifo, true},
    {"logs/Hostile/Console/DATE.txt", WrittenOdd::Fifo, true},
    {"logs/Hostile/Channels/#odd - DATE.txt", WrittenOdd::FolderLinkedToDev, true},
    {"logs/Hostile/Queries/bob!~b@h.example - DATE.txt", WrittenOdd::FolderLinkedToDev, true},
    {"logs/Hostile/Channels/#odd - DATE.txt", WrittenOdd::NetworkLinkedToDev, true},
    // Read first (and refused) when the layout is saved: never replaced.
    {"channel.ini", WrittenOdd::Fifo, true},
};

class HostileWrittenFiles : public ::testing::TestWithParam<WrittenCase> {
protected:
    void SetUp() override
    {
        const QString built = QStringLiteral(VELMORA5_PROGRAM);
        ASSERT_TRUE(QFileInfo(built).isExecutable()) << "Velmora5 is not built: " << built.toStdString();
        ASSERT_TRUE(QFile::copy(built, folder.file(QStringLiteral("Velmora5"))));
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        if (reader >= 0)
            ::close(reader);
        // Nothing stays in /dev, whatever failed.
        if (!devBefore.isEmpty())
            removeStraysInDev();
    }
    void makeOdd(const QString &path, WrittenOdd odd)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray native = QFile::encodeName(path);
        const QString far = folder.file(QStringLiteral("elsewhere.fifo"));
        switch (odd) {
        case WrittenOdd::Fifo:
        case WrittenOdd::FifoWithReader:
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
            if (odd == WrittenOdd::FifoWithReader) {
                reader = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(reader, 0);
            }
            break;
        case WrittenOdd::Folder:
            ASSERT_TRUE(QDir().mkdir(path));
            break;
        case WrittenOdd::LinkToDevice:
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
        case WrittenOdd::LinkToFifo:
            ASSERT_EQ(::mkfifo(QFile::encodeName(far).constData(), 0600), 0);
            ASSERT_TRUE(QFile::link(far, path));
            break;
        case WrittenOdd::FolderLinkedToDev:
        case WrittenOdd::NetworkLinkedToDev: {
            // The log's folder (Channels), or the one above it (the
            // network's), is a link to /dev.
            QDir folderOf = QFileInfo(path).absoluteDir();
            if (odd == WrittenOdd::NetworkLinkedToDev)
                folderOf.cdUp();
            const QString linked = folderOf.absolutePath();
            ASSERT_TRUE(QDir(linked).removeRecursively());
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev"), linked));
            devBefore = devEntries();
            break;
        }
        }
    }
    static QStringList devEntries()
    {
        return QDir(QStringLiteral("/dev")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // What the program made in /dev through the link: each is named (the
    // test fails) and taken away again. Only new entries with the names of
    // the program's logs and log folders are touched.
    QStringList removeStraysInDev()
    {
        const QStringList ours = {QStringLiteral("#odd - ") + today + QStringLiteral(".txt"),
                                  QStringLiteral("bob!~b@h.example - ") + today + QStringLiteral(".txt"),
                                  today + QStringLiteral(".txt"), QStringLiteral("Channels"), QStringLiteral("Queries"),
                                  QStringLiteral("Console")};
        QStringList strays;
        for (const QString &entry : devEntries()) {
            if (devBefore.contains(entry) || !ours.contains(entry))
                continue;
            const QString path = QStringLiteral("/dev/") + entry;
            strays << path;
            const QFileInfo info(path);
            if (info.isDir() && !info.isSymLink())
                QDir(path).removeRecursively();
            else if (info.isFile() && !info.isSymLink())
                QFile::remove(path);
        }
        return strays;
    }

    TempProgramFolder folder;
    QProcess program;
    int reader = -1;
    QStringList devBefore;
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
};

TEST_P(HostileWrittenFiles, AnswersWritesNothingThereNamesItOnceAndEnds)
{
    const WrittenCase c = GetParam();
    const QString path = folder.file(QString::fromUtf8(c.file).replace(QStringLiteral("DATE"), today));
    makeOdd(path, c.odd);
    if (HasFatalFailure())
        return;
    const QByteArray before = FileFingerprint(path);

    ScriptedPeer server;
    server.waitForLine(QStringLiteral("USER .*"))
        .sendLine(":srv 001 oddme :Welcome")
        .sendLine(":srv 005 oddme NETWORK=Hostile CHANTYPES=# :are supported")
        .sendLine(":srv 422 oddme :No MOTD")
        .sendLine(":srv NOTICE oddme :a line for the console")
        .sendLine(":oddme!u@h.example JOIN :#odd")
        .sendLine(":bob!~b@h.example PRIVMSG #odd :hello there")
        .sendLine(":bob!~b@h.example PRIVMSG oddme :hi in private")
        .sendLine("PING :after-the-lines")
        .waitForLine(QStringLiteral("PONG .*after-the-lines"));
    ASSERT_TRUE(server.listen());
    folder.write(QStringLiteral("servers.ini"),
                 "[ServerList]\r\nList=1\r\n[1]\r\nServerName=127.0.0.1\r\nPort=" + QByteArray::number(server.port()) +
                     "\r\nNickname=oddme\r\nAutoStartup=1\r\n");
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\r\nCheckBeforeClose=0\r\nReconnectServer=0\r\n"
                                                "[Log Settings]\r\nConsoleLog=1\r\nChannelLog=1\r\nQueryLog=1\r\n");

    program.setWorkingDirectory(QDir::tempPath());
    program.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(folder.file(QStringLiteral("Velmora5")), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(server.waitForReceivedLine(QStringLiteral("USER .*"), 60000)) << program.readAll().constData();
    const qint64 cpuAtUser = ProcessCpuMs(program.processId());
    QElapsedTimer clock;
    clock.start();
    const bool answered = server.waitFinished(60000);
    const qint64 answerMs = clock.elapsed();
    const qint64 answerCpuMs = ProcessCpuMs(program.processId()) - cpuAtUser;
    ASSERT_TRUE(answered) << "no PONG after the lines: " << server.failure().toStdString() << "\nprogram said:\n"
                          << program.readAll().constData();
    std::printf("[ time     ] the lines to the PONG: %lld ms\n", static_cast<long long>(answerMs));
    ASSERT_GE(cpuAtUser, 0);
    EXPECT_TRUE(TookLessThan("the lines to the PONG (the program's CPU time)", answerCpuMs, WrittenQuietAnswerCpuMs,
                             WrittenAnswerCpuBoundMs));

    const qint64 cpuBefore = ProcessCpuMs(program.processId());
    const qint64 childrenBefore = WaitedChildrenCpuMs();
    clock.restart();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(WrittenExitWaitMs));
    const qint64 exitCpuMs = WaitedChildrenCpuMs() - childrenBefore - cpuBefore;
    std::printf("[ time     ] the exit after SIGTERM: %lld ms\n", static_cast<long long>(clock.elapsed()));
    ASSERT_GE(cpuBefore, 0);
    EXPECT_TRUE(WithinTenTimesQuiet("the exit's CPU time", exitCpuMs, WrittenQuietExitCpuMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().constData();

    EXPECT_EQ(FileFingerprint(path), before);
    if (c.odd == WrittenOdd::FolderLinkedToDev || c.odd == WrittenOdd::NetworkLinkedToDev) {
        const QStringList strays = removeStraysInDev();
        EXPECT_TRUE(strays.isEmpty()) << "made in /dev: " << strays.join(QLatin1String(", ")).toStdString();
    }
    if (reader >= 0) {
        char byte = 0;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO got bytes";
    }
    const QString errors = QString::fromUtf8(folder.read(QStringLiteral("logs/errors.txt")));
    const QStringList errorLines = errors.split(QLatin1Char('\n'));
    const auto naming =
        std::count_if(errorLines.cbegin(), errorLines.cend(), [&](const QString &l) { return l.contains(path); });
    EXPECT_EQ(naming, c.namedInLog ? 1 : 0) << errors.toStdString();
    // The other logs of the session are written as usual.
    if (QString::fromUtf8(c.file).contains(QLatin1String("Channels")) && c.odd != WrittenOdd::NetworkLinkedToDev) {
        EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("logs/Hostile/Console/") + today + QStringLiteral(".txt")))
                        .isFile());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileWrittenFiles, ::testing::ValuesIn(WrittenCases),
                         [](const ::testing::TestParamInfo<WrittenCase> &info) {
                             QString file = QString::fromUtf8(info.param.file);
                             file = file.section(QLatin1Char('/'), -2, -2) + QLatin1Char('_') +
                                    file.section(QLatin1Char('/'), -1);
                             QString name;
                             for (const QChar ch : file)
                                 name += ch.isLetterOrNumber() ? ch : QLatin1Char('_');
                             return name.toStdString() + "_" + writtenOddName(info.param.odd);
                         });

} // namespace
