// The default sound player: the sound module loads with the first sound, and
// files that are not sounds never reach it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/ChatServices.h"
#include "core/Program.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"

namespace {

// A 50 ms, 8 kHz, 8-bit mono PCM WAV of silence.
QByteArray silentWav()
{
    // At 8000 samples a second, 400 samples last 50 ms.
    const quint32 samples = 400;
    QByteArray wav;
    // Low byte first, the order RIFF uses whatever the host's is: 8000 (0x1F40) goes out as 40 1F
    // 00 00.
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](quint16 v) { wav.append(char(v & 0xff)); wav.append(char(v >> 8)); };
    wav.append("RIFF");
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 8 + 16 for the format chunk and 8
    // for the data header make 36, so 436 with the samples.
    u32(36 + samples);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    // Bytes per second: 8000 samples of one byte on one channel.
    u32(8000);
    u16(1);
    u16(8);
    wav.append("data");
    u32(samples);
    // Unsigned 8-bit samples rest at 0x80; zeros would be the lowest level, not silence.
    wav.append(QByteArray(int(samples), char(0x80)));
    return wav;
}

// Found by class name and property, so the test needs no Multimedia header. Only objects below the
// application object are searched.
QList<QObject *> effectsOn(const QString &path)
{
    QList<QObject *> found;
    for (QObject *o : QCoreApplication::instance()->findChildren<QObject *>())
        if (qstrcmp(o->metaObject()->className(), "QSoundEffect") == 0
            && o->property("source").toUrl() == QUrl::fromLocalFile(path))
            found << o;
    return found;
}

// Asks Linux which files this process has mapped; a map that can't be opened counts as not loaded.
bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

TEST(SoundPlayer, TheFirstSoundLoadsTheModuleAndOneEffectServesEachFile)
{
    // Drops the services an earlier test may have left.
    program().Chat.reset();
    TempProgramFolder folder;
    folder.write(QStringLiteral("ding.wav"), silentWav());
    const QString ding = folder.file(QStringLiteral("ding.wav"));
    ChatServices &s = chatServices();
    s.PlaySound(ding);
    s.PlaySound(ding);
    EXPECT_TRUE(mapped("velmora5-sound.so"));
    EXPECT_TRUE(mapped("libQt6Multimedia"));
    EXPECT_EQ(effectsOn(ding).size(), 1);
    EXPECT_TRUE(folder.read(QStringLiteral("logs/errors.txt")).isEmpty());
    // Lets the services go while the folder with the sound still stands.
    program().Chat.reset();
}

TEST(SoundPlayer, FilesThatAreNotSoundsGetNoEffectAndDoNotHold)
{
    program().Chat.reset();
    TempProgramFolder folder;
    const QString fifo = folder.file(QStringLiteral("fifo.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = folder.file(QStringLiteral("huge.wav"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(17LL * 1024 * 1024)); // past the cap of sounds, sparse
    }
    const struct {
        const char *name;
        QString path;
    } cases[] = {{"fifo", fifo}, {"over the cap", huge}, {"missing", folder.file(QStringLiteral("none.wav"))},
                 {"a folder", folder.path()}};
    // Each path is timed because opening a FIFO to read waits for a writer, so a player that
    // opened it would hang here.
    for (const auto &c : cases) {
        QElapsedTimer t;
        t.start();
        chatServices().PlaySound(c.path);
        EXPECT_TRUE(TookLessThan("refusing an odd sound", t.elapsed(), 1, 5000)) << c.name;
        EXPECT_TRUE(effectsOn(c.path).isEmpty()) << c.name;
    }
    program().Chat.reset();
}
