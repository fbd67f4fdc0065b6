// Readers the user starts from the real main window (the saved channel list
// that /loadlist and the List button load, the help button's file, /load -p's
// source) with a FIFO or a file beyond its cap in place of the file: each
// returns at once, writes one error-log line naming the file and why, and
// leaves every file as it was.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "auxwindows/ListRowModel.h"
#include "auxwindows/frmList.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "handlers/ListWindowLink.h"
#include "mainwindow/HelpButton.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "MainWindowTestSupport.h"
#include "platform/GuardedFile.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"
#include "support/WaitFor.h"
#include "windows/MainWindowLink.h"

namespace {

constexpr int ReaderDeadlineMs = 3000;

// The deadline for a reader that would block on a FIFO: past it the FIFO is
// opened for writing and closed again, which lets a reader stuck in open or
// read go on (and the test fail on its clock instead of hanging).
class FifoDeadline {
public:
    FifoDeadline(const QString &fifo, int ms)
        : m_fifo(QFile::encodeName(fifo)), m_thread([this, ms] {
              std::unique_lock lock(m_lock);
              if (m_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_disarmed; }))
                  return;
              for (int i = 0; i < 100 && !m_disarmed; ++i) {
                  const int fd = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      ::close(fd);
                      m_fired = true;
                      return;
                  }
                  m_done.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_disarmed; });
              }
          })
    {
    }
    ~FifoDeadline()
    {
        {
            std::lock_guard lock(m_lock);
            m_disarmed = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    bool Fired()
    {
        std::lock_guard lock(m_lock);
        return m_fired;
    }

private:
    QByteArray m_fifo;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_disarmed = false;
    bool m_fired = false;
    std::thread m_thread;
};

enum class Odd { Fifo, OverCap };

// What a file looked like, to tell that nothing rewrote it.
struct Look {
    mode_t type = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    bool operator==(const Look &) const = default;
};

Look lookAt(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return Look{mode_t(st.st_mode & S_IFMT), qint64(st.st_size),
                qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec, quint64(st.st_ino)};
}

class OddFileReadersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderForMainWindow(folder, prompts);
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n");
        folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=0\n");
        window = std::make_unique<frmMain>(QStringList{}, MainWindowMenuHooks());
        window->Load();
        spinEventLoop(20);
        previousSink = setErrorLogSink([this](const QString &line) { errors << line; });
    }
    void TearDown() override
    {
        setErrorLogSink(previousSink);
        if (window)
            window->QueryUnload(false);
        window.reset();
    }
    // Makes the file odd: a FIFO, or a sparse file one byte past the cap.
    void makeOdd(const QString &path, Odd odd, qint64 cap)
    {
        QFile::remove(path);
        if (odd == Odd::Fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            return;
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(cap + 1));
    }

    TempProgramFolder folder;
    std::shared_ptr<OneAnswerPrompter> prompts = std::make_shared<OneAnswerPrompter>(Prompter::Yes);
    std::unique_ptr<frmMain> window;
    ErrorLogSink previousSink;
    QStringList errors;
};

TEST_F(OddFileReadersTest, AFifoOrAnOverCapFileIsRefusedInOneLineAndLeftAsItIs)
{
    const int key = 1;
    clsServer *server = program().Connections->Add(qint16(key))->Server();
    ASSERT_NE(server, nullptr);
    const QString network = QStringLiteral("OddNet");
    server->setServerSetting(2, network);
    QDir().mkpath(folder.file(QStringLiteral("logs")));
    // The popup file /load -pc appends to, there before the load.
    folder.write(QStringLiteral("pop-channel.ini"), "Old item\r\n");

    const struct {
        const char *reader;
        QString file;
        qint64 cap;
        std::function<void()> read;
        std::function<void()> check; // what the reader must show for a refusal
    } readers[] = {
        {"saved channel list", folder.file(QStringLiteral("logs/") + SafeFileName(network) + QStringLiteral(".txt")),
         GuardedFile::ListCap,
         // What /loadlist and the List button call once the file is there.
         [&] {
             OpenSavedChannelList(*server, key, network,
                                  SafeFileName(network) + QStringLiteral(".txt"));
         },
         [&] {
             auto *list = dynamic_cast<frmList *>(FindListWindow(key, 1));
             ASSERT_NE(list, nullptr);
             EXPECT_EQ(list->Model().Count(), 0);
             delete list;
         }},
        {"help commands", folder.file(QStringLiteral("help-commands.ini")), GuardedFile::TextCap,
         [] {
             program().HelpPopupFileExists = true;
             EXPECT_EQ(CreateHelpPopup(), nullptr);
         },
         [] { EXPECT_FALSE(program().HelpPopupFileExists); }},
        {"/load -pc source", folder.file(QStringLiteral("extra.ini")), GuardedFile::TextCap,
         [this] {
             ParseCommands(QStringLiteral("/load -pc ") + folder.file(QStringLiteral("extra.ini")), 0,
                           CommandContext{});
         },
         [this] { EXPECT_EQ(folder.read(QStringLiteral("pop-channel.ini")), QByteArray("Old item\r\n")); }},
    };
    for (const auto &r : readers) {
        for (Odd odd : {Odd::Fifo, Odd::OverCap}) {
            SCOPED_TRACE(std::string(r.reader) + (odd == Odd::Fifo ? " as a FIFO" : " over its cap"));
            makeOdd(r.file, odd, r.cap);
            const Look before = lookAt(r.file);
            const Look popupBefore = lookAt(folder.file(QStringLiteral("pop-channel.ini")));
            errors.clear();
            QElapsedTimer clock;
            clock.start();
            {
                FifoDeadline deadline(r.file, ReaderDeadlineMs);
                r.read();
                EXPECT_FALSE(deadline.Fired()) << "the reader blocked on the FIFO";
            }
            spinEventLoop(20);
            // The quiet figure holds the 20 ms spin.
            EXPECT_TRUE(TookLessThan("the reader of an odd file", clock.elapsed(), 22, ReaderDeadlineMs));
            r.check();
            ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(errors[0].contains(r.file)) << errors[0].toStdString();
            const QString why = odd == Odd::Fifo ? QStringLiteral("is not a regular file")
                                                 : QStringLiteral("is larger than its cap of ") +
                                                       GuardedFile::capText(r.cap);
            EXPECT_TRUE(errors[0].contains(why)) << errors[0].toStdString();
            EXPECT_EQ(lookAt(r.file), before);
            EXPECT_EQ(lookAt(folder.file(QStringLiteral("pop-channel.ini"))), popupBefore);
        }
        QFile::remove(r.file);
    }
}

} // namespace
