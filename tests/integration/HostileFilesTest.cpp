// The built Velmora5 program with odd files in its folder: each file the
// program reads at start-up (settings, servers, the network list, popups,
// aliases, identifiers, a listed script, skins, emoticons) is made a FIFO, a
// folder, a link to a device, 100 MB of junk, binary junk, UTF-16 text or
// text just under its cap. The program must start, join its channel on a
// real ngircd, stay within its memory bound, end on SIGTERM within the
// shut-down deadline, and leave each file as it was (a UTF-16 settings file
// stays UTF-16 with its lines). A refused file is named in the error log
// once, not once per junk line.
//
// A start costs seconds, so each start makes half of the kinds odd at once:
// the halves are chosen so that no odd file keeps another of its half from
// being read (velmora.ini lists the script, icons.ini the emoticon, servers.ini
// the favourite that looks up ServerList.ini).
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/FileFingerprint.h"
#include "support/IrcServerFixture.h"
#include "support/ProcessCpu.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"
#include "support/WaitFor.h"

namespace {

// A file read whole or a FIFO read that blocks would hold the start and the
// exit far longer; the peak memory shows a file read whole. The start to the
// join is about 4.2 s in either build, most of it the program's own waits
// (4.2-5.0 s measured in the sanitizer build beside a loaded machine), judged
// in own time: less what the program's main thread waited for a core (a
// busy machine stretched the wall-clock time to 10-51 s). The
// exit is judged by its CPU time, which a busy machine leaves alone; a FIFO
// that blocked it would end it by the watchdog (exit code 143, not 0).
constexpr qint64 QuietJoinMs = QuietFigureMs(4200, 4300);
constexpr qint64 QuietExitCpuMs = 200;
// The files near their caps cost the exit more (1.1-1.3 s beside a loaded
// machine).
constexpr qint64 ExitCpuBoundMs = 5000;
// Only how long the wait for the end lasts: past the watchdog's 8 s.
constexpr int FilesExitWaitMs = 30000;
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 OddPeakLimitKb = 600 * 1024;
#else
constexpr qint64 OddPeakLimitKb = 250 * 1024;
#endif
constexpr const char *OddChannel = "#odd";

enum class Variant { Fifo, Folder, Device, Junk100MB, Binary, Utf16, NearCap };

const char *variantName(Variant v)
{
    switch (v) {
    case Variant::Fifo: return "Fifo";
    case Variant::Folder: return "Folder";
    case Variant::Device: return "Device";
    case Variant::Junk100MB: return "Junk100MB";
    case Variant::Binary: return "Binary";
    case Variant::Utf16: return "Utf16";
    case Variant::NearCap: return "NearCap";
    }
    return "?";
}

struct FileKind {
    const char *file; // relative to the program folder
    bool settings;    // an INI settings file (written back by the program)
    bool atStart;     // read by every start (popups are read when first shown)
    int half;         // which start makes it odd
};

const FileKind Kinds[] = {
    {"velmora.ini", true, true, 0},          {"servers.ini", true, true, 0},
    {"pop-console.ini", false, false, 0},     {"aliases.ini", false, true, 0},
    {"skins.ini", true, true, 0},            {"icons/icons.ini", true, true, 0},
    {"ServerList.ini", false, true, 1},      {"pop-channel.ini", false, false, 1},
    {"identifiers.ini", false, true, 1},     {"scripts/hostile.vbs", false, true, 1},
    {"skins/titlebar1.bmp", false, true, 1}, {"icons/smile.bmp", false, true, 1},
};

QByteArray bitmap()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// Junk that is the same in every run.
QByteArray junk(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (char &c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return out;
}

// The folder's own files as a user has them; the favourite joins the channel
// at once. Skins.ini claims more skins than can exist.
QList<QPair<QString, QByteArray>> usualFiles(quint16 port, const QByteArray &nick)
{
    return {
        {QStringLiteral("velmora.ini"), "[Main Settings]\r\nCheckBeforeClose=1\r\nEmoticons=1\r\n[Scripts]\r\n"
                                        "n0=hostile.vbs\r\n"},
        {QStringLiteral("servers.ini"),
         "[ServerList]\r\nList=2\r\n[1]\r\nServerName=127.0.0.1\r\nPort=" + QByteArray::number(port) +
             "\r\nNickname=" + nick + "\r\nAutoStartup=1\r\nAutoJoinListEnable=1\r\nAutoJoinList=" + OddChannel +
             "\r\n[2]\r\nServerName=OddNet\r\nNickname=" + nick + "x\r\nAutoStartup=1\r\n"},
        {QStringLiteral("ServerList.ini"), "[servers]\r\n; no servers of OddNet here\r\n"},
        {QStringLiteral("pop-console.ini"), "Join:/join #help\r\n.Part:/part\r\n"},
        {QStringLiteral("pop-channel.ini"), "Topic:/topic\r\n"},
        {QStringLiteral("aliases.ini"), "/hi:/say hello\r\n"},
        {QStringLiteral("identifiers.ini"), "$me2:$me\r\n"},
        {QStringLiteral("scripts/hostile.vbs"), "Dim started\r\nstarted = 1\r\n"},
        {QStringLiteral("skins.ini"), "[Skins]\r\nUseSkins=1\r\nSelectedSkin=1\r\nTotalSkins=2147483647\r\n"},
        {QStringLiteral("skins/titlebar1.bmp"), bitmap()},
        {QStringLiteral("icons/icons.ini"), "[Emoticons]\r\nn1=smile.bmp :-)\r\n"},
        {QStringLiteral("icons/smile.bmp"), bitmap()},
    };
}

qint64 peakKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

class OddWatcher {
public:
    bool connect(quint16 port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(5000))
            return false;
        send("NICK oddwatch\r\nUSER oddwatch 0 * :watcher\r\nJOIN " + QByteArray(OddChannel));
        return waitLine(" 366 oddwatch ", 5000);
    }
    void send(const QByteArray &line)
    {
        socket.write(line + "\r\n");
        socket.flush();
    }
    bool waitLine(const QString &text, int ms)
    {
        return waitFor(
            [&] {
                while (socket.bytesAvailable() || socket.waitForReadyRead(5)) {
                    if (!socket.canReadLine())
                        continue;
                    const QString l = QString::fromUtf8(socket.readLine()).trimmed();
                    lines << l;
                    if (l.contains(text))
                        return true;
                }
                return false;
            },
            ms);
    }
    QTcpSocket socket;
    QStringList lines;
};

struct OddCase {
    Variant variant;
    int half;
};

std::vector<OddCase> allCases()
{
    std::vector<OddCase> out;
    for (Variant v : {Variant::Fifo, Variant::Folder, Variant::Device, Variant::Junk100MB, Variant::Binary,
                      Variant::Utf16, Variant::NearCap})
        for (int half : {0, 1})
            out.push_back({v, half});
    return out;
}

class HostileFiles : public ::testing::TestWithParam<OddCase> {
protected:
    static void SetUpTestSuite()
    {
        server = new IrcServerFixture;
        // Without its favourite the program registers with its default nick.
        server->addConfigLines(QStringLiteral("Limits"), {QStringLiteral("MaxNickLength = 30")});
        const auto started = server->start();
        if (!started) {
            delete server;
            server = nullptr;
            FAIL() << started.message();
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server) << "ngircd did not start";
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
    }

    // Puts the case's odd thing at the path. Returns the text a UTF-16 file
    // was made from (its lines must survive).
    QString makeOdd(const QString &relative, Variant variant, const QByteArray &usual)
    {
        const QString path = folder.file(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        switch (variant) {
        case Variant::Fifo:
            EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Variant::Folder:
            EXPECT_TRUE(QDir().mkdir(path));
            break;
        case Variant::Device:
            EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
        case Variant::Junk100MB: {
            // Junk at the head, the rest sparse: quick to make, 100 MB to read.
            folder.write(relative, junk(64 * 1024));
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadWrite) && f.resize(100LL * 1024 * 1024));
            break;
        }
        case Variant::Binary:
            folder.write(relative, junk(1024 * 1024));
            break;
        case Variant::Utf16: {
            QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
            const QString text = QString::fromUtf8(usual);
            folder.write(relative, utf16.encode(text));
            return text;
        }
        case Variant::NearCap: {
            // Text lines (keys of a section nobody reads) up to just under the
            // cap: 4 MB for settings and text files, 1 MB for scripts.
            const qsizetype cap = relative.endsWith(QLatin1String(".vbs")) ? 1024 * 1024 : 4 * 1024 * 1024;
            QByteArray text = usual + "[Filler]\r\n";
            for (int i = 0; text.size() < cap - 64; ++i)
                text += "filler" + QByteArray::number(i) + "=some words of value " + QByteArray::number(i) + "\r\n";
            folder.write(relative, text);
            break;
        }
        }
        return QString();
    }

    inline static IrcServerFixture *server = nullptr;
    TempProgramFolder folder;
    QProcess program;
};

TEST_P(HostileFiles, StartsJoinsStaysBoundedEndsOnSigtermAndLeavesTheFiles)
{
    const OddCase c = GetParam();
    static int serial = 0;
    const QByteArray nick = "odd" + QByteArray::number(++serial) + QByteArray::number(::getpid() % 1000);
    QHash<QString, QByteArray> usual;
    for (const auto &[name, bytes] : usualFiles(server->port(), nick)) {
        folder.write(name, bytes);
        usual.insert(name, bytes);
    }
    struct Odd {
        const FileKind *kind;
        QString path;
        QByteArray before;
        QString utf16Text;
    };
    QList<Odd> odd;
    for (const FileKind &k : Kinds) {
        if (k.half != c.half)
            continue;
        const QString relative = QLatin1String(k.file);
        Odd o{&k, folder.file(relative), {}, {}};
        o.utf16Text = makeOdd(relative, c.variant, usual.value(relative));
        o.before = FileFingerprint(o.path);
        odd << o;
    }

    OddWatcher watcher;
    ASSERT_TRUE(watcher.connect(server->port())) << server->log().constData();

    // Without a readable favourite the program is sent to the channel by a
    // link on its command line, as a browser would.
    QStringList arguments;
    const bool favouriteRead = c.half != 0 || c.variant == Variant::Utf16 || c.variant == Variant::NearCap;
    if (!favouriteRead)
        arguments << QStringLiteral("irc://127.0.0.1:%1/%2").arg(server->port()).arg(QLatin1String(OddChannel).mid(1));
    program.setWorkingDirectory(QDir::tempPath());
    program.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    program.start(folder.file(QStringLiteral("Velmora5")), arguments);
    ASSERT_TRUE(program.waitForStarted(10000));
    // Sent by a link, the program has its default nick; the watcher's own
    // join is behind it.
    // Only how long the wait lasts: the time is judged below.
    const bool joined = watcher.waitLine(
        favouriteRead ? QStringLiteral(":%1!").arg(QLatin1String(nick)) : QStringLiteral(" JOIN "), 180000);
    // Its own time: less what the program's main thread waited for a core.
    const qint64 joinMs = clock.elapsed() - ProcessCoreWaitMs(program.processId());
    ASSERT_TRUE(joined) << "no join; program said:\n"
                        << program.readAll().constData() << "\nerror log:\n"
                        << folder.read(QStringLiteral("logs/errors.txt")).constData();
    EXPECT_TRUE(watcher.lines.last().contains(QLatin1String(" JOIN"))) << watcher.lines.last().toStdString();
    std::printf("[ time     ] start to join: %lld ms of wall-clock time\n", static_cast<long long>(clock.elapsed()));
    EXPECT_TRUE(WithinTenTimesQuiet("start to join (own time)", joinMs, QuietJoinMs));
    const qint64 peak = peakKb(program.processId());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, OddPeakLimitKb);

    const qint64 cpuBefore = ProcessCpuMs(program.processId());
    const qint64 childrenBefore = WaitedChildrenCpuMs();
    clock.restart();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(FilesExitWaitMs));
    const qint64 exitCpuMs = WaitedChildrenCpuMs() - childrenBefore - cpuBefore;
    std::printf("[ time     ] the exit after SIGTERM: %lld ms\n", static_cast<long long>(clock.elapsed()));
    ASSERT_GE(cpuBefore, 0);
    EXPECT_TRUE(TookLessThan("the exit's CPU time", exitCpuMs, QuietExitCpuMs, ExitCpuBoundMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().constData();

    const QString errors = QString::fromUtf8(folder.read(QStringLiteral("logs/errors.txt")));
    const QStringList errorLines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_LT(errorLines.size(), 60) << errors.toStdString();
    for (const Odd &o : odd) {
        SCOPED_TRACE(o.kind->file);
        // Each file as it was. A UTF-16 settings file the program writes to
        // stays UTF-16 with a byte order mark and keeps every line it had.
        if (c.variant == Variant::Utf16 && o.kind->settings) {
            const QByteArray after = folder.read(QLatin1String(o.kind->file));
            ASSERT_TRUE(after.startsWith("\xFF\xFE")) << after.left(64).toHex().constData();
            QStringDecoder decode(QStringConverter::Utf16LE);
            const QString text = decode.decode(QByteArrayView(after).sliced(2));
            EXPECT_FALSE(decode.hasError());
            for (const QString &line : o.utf16Text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                EXPECT_TRUE(text.contains(line)) << line.toStdString() << " missing from\n" << text.toStdString();
        } else if (c.variant == Variant::NearCap && o.kind->settings) {
            // Keys the program writes may be added; the lines it had stay.
            const QByteArray after = folder.read(QLatin1String(o.kind->file));
            EXPECT_TRUE(after.contains(o.before.mid(o.before.indexOf("[Filler]")))) << "filler section changed";
        } else {
            EXPECT_EQ(FileFingerprint(o.path), o.before);
        }
        // A refused file is named once.
        const auto naming = std::count_if(errorLines.cbegin(), errorLines.cend(), [&](const QString &l) {
            return l.contains(o.path) && l.contains(QLatin1String("left untouched"));
        });
        EXPECT_LE(naming, 1) << errors.toStdString();
        if (c.variant == Variant::Junk100MB && o.kind->atStart) {
            EXPECT_EQ(naming, 1) << errors.toStdString();
        }
    }
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Settings that may hold passwords, the start-up log and the folders of
// downloads, logs and profiles are the user's alone from the first start on,
// before the program has written any of them.
TEST_F(HostileFiles, FirstStartMakesPrivateFilesAndFoldersOwnerOnly)
{
    const QByteArray nick = "oddm" + QByteArray::number(::getpid() % 1000);
    for (const auto &[name, bytes] : usualFiles(server->port(), nick))
        folder.write(name, bytes);
    folder.write(QStringLiteral("Profiles/work_velmora.ini"), "[Main Settings]\r\n");
    folder.write(QStringLiteral("startup.txt"), "");
    ASSERT_TRUE(QDir().mkdir(folder.file(QStringLiteral("logs"))));
    for (const char *name : {"servers.ini", "velmora.ini", "Profiles/work_velmora.ini", "startup.txt"})
        ASSERT_EQ(::chmod(QFile::encodeName(folder.file(QLatin1String(name))).constData(), 0644), 0);
    for (const char *name : {"logs", "Profiles"})
        ASSERT_EQ(::chmod(QFile::encodeName(folder.file(QLatin1String(name))).constData(), 0755), 0);

    OddWatcher watcher;
    ASSERT_TRUE(watcher.connect(server->port()));
    program.setWorkingDirectory(QDir::tempPath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(folder.file(QStringLiteral("Velmora5")), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(watcher.waitLine(QStringLiteral(":%1!").arg(QLatin1String(nick)), int(10 * QuietJoinMs) + 5000))
        << program.readAll().constData() << server->log().constData();

    const struct {
        const char *name;
        mode_t mode;
    } expected[] = {
        {"servers.ini", 0600}, {"velmora.ini", 0600}, {"Profiles/work_velmora.ini", 0600}, {"startup.txt", 0600},
        {"download", 0700},    {"logs", 0700},        {"Profiles", 0700},
    };
    for (const auto &e : expected)
        EXPECT_EQ(modeOf(folder.file(QLatin1String(e.name))), e.mode) << e.name;
    EXPECT_GT(QFileInfo(folder.file(QStringLiteral("startup.txt"))).size(), 0);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(FilesExitWaitMs));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFiles, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<OddCase> &info) {
                             return std::string(variantName(info.param.variant)) + "_half" +
                                 std::to_string(info.param.half);
                         });

} // namespace
