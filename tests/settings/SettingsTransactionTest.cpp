// One Save's writes: staged beside each file, renamed over it at the commit.
// A file that may not be read (a FIFO, a file past the settings cap) fails
// the Save at once and stays as it is; a kept file keeps its mode.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "platform/IniFile.h"
#include "settings/SettingsTransaction.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"

namespace {

// Checks a settings transaction from its queued write to its commit, once on a file it may replace
// and twice on files it must refuse. Each test works in its own temporary folder, queues one key
// with Write, calls Commit and then inspects what is left on disk: content or size, mode, and the
// folder listing, where a leftover staged file would show up. modeOf returns the whole st_mode,
// file type included, and 0 when stat fails, so a vanished file cannot pass for an unchanged one.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

TEST(SettingsTransaction, CommitsOverTheFileAndKeepsItsMode)
{
    TempProgramFolder folder;
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\r\nNick=old\r\n");
    const QString path = folder.file(QStringLiteral("velmora.ini"));
    // Set explicitly so that the umask does not decide the mode compared after the commit.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    SettingsTransaction t;
    t.Write(path, QStringLiteral("Main Settings"), QStringLiteral("Nick"), QStringLiteral("new"));
    ASSERT_TRUE(t.Commit()) << t.Error().toStdString();
    EXPECT_EQ(ReadINI(path, QStringLiteral("Main Settings"), QStringLiteral("Nick")), QStringLiteral("new"));
    EXPECT_EQ(modeOf(path) & 0777, mode_t(0600));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("velmora.ini")});
}

TEST(SettingsTransaction, AFifoOrAnOverCapFileFailsTheSaveAndStaysAsItIs)
{
    TempProgramFolder folder;
    const QString fifo = folder.file(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = folder.file(QStringLiteral("big.ini"));
    {
        QFile f(big);
        // resize sets the length without writing data; one byte past the cap is the smallest size
        // to be refused.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(IniFile::MaxFileSize + 1));
    }
    for (const QString &path : {fifo, big}) {
        SCOPED_TRACE(path.toStdString());
        const mode_t before = modeOf(path);
        QElapsedTimer clock;
        clock.start();
        SettingsTransaction t;
        t.Write(path, QStringLiteral("Main Settings"), QStringLiteral("Nick"), QStringLiteral("new"));
        EXPECT_FALSE(t.Commit());
        EXPECT_TRUE(TookLessThan("a refused commit", clock.elapsed(), 1, 2000));
        EXPECT_TRUE(t.Error().contains(QDir::toNativeSeparators(path))) << t.Error().toStdString();
        // The file type is compared too: a FIFO replaced by a regular file of mode 0600 would have
        // the same permission bits but fail here.
        EXPECT_EQ(modeOf(path), before);
    }
    EXPECT_EQ(QFileInfo(big).size(), IniFile::MaxFileSize + 1);
    // QDir::System is what makes the FIFO appear in the listing; the two entries are the FIFO and
    // the big file.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2);
}

} // namespace
