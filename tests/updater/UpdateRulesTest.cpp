// The Updater's rules that need no network: versions, update.inf, file
// names, signatures, the error log line and the Updater's command line.
#include <QUrl>
#include <gtest/gtest.h>
#include <sodium.h>

#include "mainwindow/UpdateCheck.h"
#include "support/LoopProbe.h"
#include "support/TempProgramFolder.h"
#include "updater/UpdateErrorLog.h"
#include "updater/UpdateInfo.h"
#include "updater/UpdateSignature.h"
#include "updater/UpdateVersion.h"
#include "updater/UpdaterConfig.h"
#include "UpdaterTestSupport.h"

// These tests call the updater's free functions directly and check their results against tables or
// against libsodium, with any files kept in a temporary folder. Version strings play two parts:
// they are ordered as numbers, component by component, and they serve as literal keys in
// update.inf, so both the order and the exact spelling matter. The signature tests make their key
// pairs at run time through TestReleaseKey, whose constructor also initialises libsodium and so
// has to come before any direct sodium call.
TEST(UpdateVersion, ComparesComponentByComponent)
{
    struct Case {
        const char *a, *b;
        int sign;
    };
    // Components are compared as whole numbers, so 10 beats 9 and 5.10.0 is above 5.9.1. Missing
    // components count as zero (5.5 equals 5.5.0), but 5.5 stays below 5.50 because 5 is less than
    // 50. Text without digits reads as zero, which makes "?" and "" equal to 0. The last row has a
    // component too large for 64 bits; it must still compare as greater than 1, so an overflow may
    // not turn it into zero.
    const Case cases[] = {
        {"5.10.0", "5.9.1", 1}, // the decimal reading got this one wrong
        {"5.10", "5.9", 1},      {"5.51", "5.50.0", 1}, {"5.5", "5.5.0", 0},    {"5.5", "5.50", -1},
        {"5.50.0001", "5.50.1", 0}, {"?", "0", 0},     {"", "0.0", 0},        {"?", "0.1", -1},
        {" 6.0 beta", "6", 0},   {"6.x", "6", 0},       {"5.50", "5.50", 0},   {"10", "9.99.99", 1},
        {"99999999999999999999", "1", 1},
    };
    for (const Case &c : cases) {
        const int got = CompareVersions(QLatin1String(c.a), QLatin1String(c.b));
        // Only the sign of the result is fixed, not its size: the expression turns a result of 7
        // into 1 - 0 = 1 and one of -3 into 0 - 1 = -1.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        // Swapping the operands must reverse the sign, or sorting and "newer than" tests would
        // depend on the argument order.
        EXPECT_EQ(-((got > 0) - (got < 0)), (CompareVersions(QLatin1String(c.b), QLatin1String(c.a)) > 0) -
                                                (CompareVersions(QLatin1String(c.b), QLatin1String(c.a)) < 0))
            << c.b << " vs " << c.a;
    }
}

TEST(UpdateVersion, InstalledVersionFromCommandLineAndFileVersion)
{
    // The text before the comma is the version, with spaces trimmed. A version that amounts to
    // zero comes back empty, as does text without a number, so "0.0" and "abc" both mean that no
    // version was given, while "0.5" is kept.
    const std::pair<const char *, const char *> arguments[] = {
        {"5.50,1", "5.50"}, {"5.5", "5.5"}, {"", ""}, {"0", ""}, {"0.0", ""}, {"0.5", "0.5"},
        {"abc", ""}, {"5.5,", "5.5"}, {" 5.6 ,1", "5.6"}};
    for (const auto &[line, expected] : arguments)
        EXPECT_EQ(InstalledVersionArgument(QLatin1String(line)), QLatin1String(expected)) << line;
    // A file version of 5.05 is shown as 5.50, and 5.05.0001 loses its third component on the way.
    // The rule is narrow: 5.50.0001 and 10.05 pass through unchanged, and so do "?" and the empty
    // string.
    const std::pair<const char *, const char *> versions[] = {
        {"5.05", "5.50"}, {"5.05.0001", "5.50"}, {"5.50.0001", "5.50.0001"}, {"10.05", "10.05"},
        {"5.0.0", "5.0.0"}, {"?", "?"}, {"", ""}};
    for (const auto &[file, shown] : versions)
        EXPECT_EQ(NormaliseFileVersion(QLatin1String(file)), QLatin1String(shown)) << file;
}

TEST(UpdateInfoFile, ReadsKeysWithDefaultsAndDecides)
{
    TempProgramFolder folder;
    // The file lists both 5.50 and 5.5 with different values, leaves FullInstall empty, and skips
    // n3 in the Info section; the checks below rest on these details.
    folder.write(QStringLiteral("update.inf"), "[Version]\r\nVersion=5.60\r\nReinstall=5.0\r\nDOR=12/01/2026\r\n"
                                                "FullInstall=\r\n"
                                                "[UpdateZIP]\r\n5.50=up-550.zip\r\n5.5=up-55.zip\r\n"
                                                "[UpdateEXE]\r\n5.50=Velmora5.EXE\r\n5.5=fix55\r\n"
                                                "[Info]\r\nn1=First line\r\nn2=Second\r\nn4=never shown\r\n");
    const QString path = folder.file(QStringLiteral("update.inf"));
    // The installed version is the key looked up in the UpdateZIP and UpdateEXE sections, so one
    // file yields different downloads for different installations.
    const UpdateInfo at550 = ReadUpdateInfo(path, QStringLiteral("5.50"));
    EXPECT_EQ(at550.Version, QStringLiteral("5.60"));
    EXPECT_EQ(at550.DOR, QStringLiteral("12/01/2026"));
    EXPECT_EQ(at550.FullInstall, QString()); // present but empty: no default
    EXPECT_EQ(at550.UpdateZip, QStringLiteral("up-550.zip"));
    // The entry Velmora5.EXE counts as naming no update program, although its letter case differs
    // from the default velmora5.exe.
    EXPECT_TRUE(NamesNoUpdateProgram(at550.UpdateExe));
    // HelpFile and SkinsFile are absent from the file, and an absent key takes its default, unlike
    // the empty FullInstall above.
    EXPECT_EQ(at550.HelpFile, QStringLiteral("velmora5.chm"));
    EXPECT_EQ(at550.SkinsFile, QStringLiteral("skins5.zip"));
    // Info lines are read as n1, n2 and so on until the first gap; n3 is missing, so n4 is not
    // reached.
    EXPECT_EQ(at550.Info, (QStringList{QStringLiteral("First line"), QStringLiteral("Second")}));
    // 5.5 and 5.50 are different keys.
    const UpdateInfo at55 = ReadUpdateInfo(path, QStringLiteral("5.5"));
    EXPECT_EQ(at55.UpdateZip, QStringLiteral("up-55.zip"));
    EXPECT_EQ(at55.UpdateExe, QStringLiteral("fix55"));
    // Version 4.9 has no entry in either section, so both names fall back to their defaults.
    const UpdateInfo at49 = ReadUpdateInfo(path, QStringLiteral("4.9"));
    EXPECT_EQ(at49.UpdateZip, QStringLiteral("velmora-update.zip"));
    EXPECT_EQ(at49.UpdateExe, QStringLiteral("velmora5.exe"));

    // A file with no sections must read as an update.inf without a version. That compares as zero,
    // which is not newer than 5.5, so the decision is NoUpdate.
    folder.write(QStringLiteral("junk.inf"), "this is not an ini file\x01\x02");
    const UpdateInfo junk = ReadUpdateInfo(folder.file(QStringLiteral("junk.inf")), QStringLiteral("5.5"));
    EXPECT_EQ(DecideUpdate(QStringLiteral("5.5"), junk), UpdateDecision::NoUpdate);
    EXPECT_TRUE(junk.Info.isEmpty());
}

TEST(UpdateInfoFile, DecisionTable)
{
    struct Case {
        const char *installed, *version, *reinstall;
        UpdateDecision decision;
    };
    // An update needs a version above the installed one; equal or lower gives NoUpdate. The
    // reinstall bound is strict: 4.99 is below 5.00 and needs a reinstall, 5.00 is not. An unknown
    // version "?" compares as zero and so falls below a bound of 1, while an empty bound is itself
    // zero and has nothing below it.
    const Case cases[] = {
        {"5.50", "5.60", "5.00", UpdateDecision::UpdateAvailable},
        {"5.60", "5.60", "5.00", UpdateDecision::NoUpdate},
        {"5.70", "5.60", "", UpdateDecision::NoUpdate},
        {"5.00", "5.60", "5.00", UpdateDecision::UpdateAvailable}, // equal to the bound: no reinstall
        {"4.99", "5.60", "5.00", UpdateDecision::NeedsReinstall},
        {"?", "5.60", "1", UpdateDecision::NeedsReinstall},
        {"5.9", "5.10", "", UpdateDecision::UpdateAvailable},
        {"0", "", "", UpdateDecision::NoUpdate},
    };
    for (const Case &c : cases) {
        // A fresh UpdateInfo for each row, with two fields set, keeps the decision dependent on
        // the three strings of the table alone.
        UpdateInfo info;
        info.Version = QLatin1String(c.version);
        info.Reinstall = QLatin1String(c.reinstall);
        EXPECT_EQ(DecideUpdate(QLatin1String(c.installed), info), c.decision) << c.installed << " / " << c.version;
    }
}

TEST(UpdateInfoFile, OnlyPlainFileNamesAreUsed)
{
    // Letters of either case, digits, dots, hyphens and underscores are accepted, even as a single
    // character.
    for (const char *good : {"velmora-update.zip", "skins5.zip", "Velmora5_setup.2.exe", "a"})
        EXPECT_TRUE(IsPlainFileName(QLatin1String(good))) << good;
    // The names come from a downloaded file and end up in URLs and paths, so anything beyond a
    // bare name is refused: separators of both kinds, dot folders, spaces, shell characters and
    // non-ASCII letters. "%2e%2e" would decode to ".." in a URL, and "name\n" catches a pattern
    // whose end anchor also matches before a final line break.
    for (const char *bad : {"", ".", "..", "../x.zip", "/etc/passwd", "a/b", "a\\b", "x y", "x;rm", "%2e%2e",
                            "na\xc3\xafve.zip", "name\n"})
        EXPECT_FALSE(IsPlainFileName(QString::fromUtf8(bad))) << bad;
    UpdaterConfig config;
    // The host setting may carry a path; FileUrl keeps "/updates" and adds the name after one
    // slash.
    config.UpdateHost = QStringLiteral("http://127.0.0.1:8080/updates");
    EXPECT_EQ(config.FileUrl(QStringLiteral("velmora-update.zip")).toString(),
              QStringLiteral("http://127.0.0.1:8080/updates/velmora-update.zip"));
}

TEST(UpdateSignatures, OnlyTheReleaseKeysSignatureChecksOut)
{
    // Two independent random key pairs: one plays the trusted key, the other a signer who is not
    // trusted.
    const TestReleaseKey release, other;
    const QByteArray data = "[Version]\r\nVersion=9.9\r\n";
    const QByteArray sig = release.Sign(data);
    EXPECT_TRUE(VerifyDetachedSignature(data, sig, release.Public()));
    // A signature may come as 64 raw bytes or as Base64 text with a line break at its end.
    EXPECT_TRUE(VerifyDetachedSignature(data, sig.toBase64() + "\n", release.Public()));
    EXPECT_FALSE(VerifyDetachedSignature(data + " ", sig, release.Public()));
    EXPECT_FALSE(VerifyDetachedSignature(data, other.Sign(data), release.Public()));
    // 63 bytes is one short of a full signature. Wrong lengths, an empty signature and an empty
    // key have to give false before libsodium reads fixed-size buffers.
    EXPECT_FALSE(VerifyDetachedSignature(data, sig.left(63), release.Public()));
    EXPECT_FALSE(VerifyDetachedSignature(data, QByteArray(), release.Public()));
    EXPECT_FALSE(VerifyDetachedSignature(data, sig, QByteArray()));
    QByteArray flipped = sig;
    // Byte 10 lies in the first half of the signature; changing one bit of it is enough to spoil
    // the whole.
    flipped[10] = char(flipped[10] ^ 1);
    EXPECT_FALSE(VerifyDetachedSignature(data, flipped, release.Public()));

    EXPECT_EQ(DecodePublicKey(release.PublicBase64()), release.Public());
    EXPECT_TRUE(DecodePublicKey(QStringLiteral("not base64!")).isEmpty());
    // This is well-formed Base64 but decodes to 31 bytes, one short of a key, so the length is
    // checked as well as the encoding.
    EXPECT_TRUE(DecodePublicKey(QString::fromLatin1(QByteArray(31, 'a').toBase64())).isEmpty());
    // DecodePublicKey returns an empty array for a malformed key, so a size of 32 shows that the
    // built-in text is usable.
    EXPECT_EQ(DecodePublicKey(QLatin1String(DefaultReleasePublicKey)).size(), 32);

    TempProgramFolder folder;
    folder.write(QStringLiteral("a.zip"), data);
    EXPECT_TRUE(VerifyFileSignature(folder.file(QStringLiteral("a.zip")), sig, release.Public()));
    // A file that cannot be opened is a failed check, not a separate error.
    EXPECT_FALSE(VerifyFileSignature(folder.file(QStringLiteral("missing.zip")), sig, release.Public()));
}

// A file is verified in blocks: the verdict is libsodium's own for every
// message and every kind of forgery, and a large archive is never held.
TEST(UpdateSignatures, FilesAreVerifiedInBlocksWithTheSameVerdict)
{
    const TestReleaseKey release, other;
    TempProgramFolder folder;
    const QString path = folder.file(QStringLiteral("u.zip"));
    // S + L, the same signature written with a scalar that is not reduced.
    const auto unreduced = [](QByteArray sig) {
        static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
        unsigned carry = 0;
        // The scalar fills bytes 32 to 63, lowest byte first, so the addition runs upwards with a
        // carry: 0x20 + 0xed = 0x10d stores 0x0d and carries 1. The quint8 cast keeps a byte of
        // 0x80 or more from turning negative where char is signed. No carry is left at the end,
        // since both numbers are far below 2 to the power of 256.
        for (int i = 0; i < 32; ++i) {
            const unsigned sum = quint8(sig[32 + i]) + order[i] + carry;
            sig[32 + i] = char(sum & 0xff);
            carry = sum >> 8;
        }
        return sig;
    };
    // The array is taken by value, so the caller's data and signature stay intact for the other
    // cases.
    const auto flip = [](QByteArray bytes, qsizetype at) {
        bytes[at] = char(bytes[at] ^ 0x01);
        return bytes;
    };
    // The sizes surround a 256 KB boundary: nothing, less than it, exactly it, one byte more, and
    // 700 KB, which is two such pieces and a rest of 188 KB. Faults in handling an empty, a full
    // or a partial last block would show here.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(64), qsizetype(256 * 1024),
                                 qsizetype(256 * 1024 + 1), qsizetype(700 * 1024)}) {
        QByteArray data(size, Qt::Uninitialized);
        randombytes_buf(data.data(), size_t(data.size()));
        const QByteArray sig = release.Sign(data);
        // Each row after the first differs from the valid one in a single respect. Offset 3 falls
        // in R (bytes 0 to 31) and offset 40 in S (bytes 32 to 63). An empty file has no last byte
        // to change, so it becomes "x" instead.
        const struct {
            const char *what;
            QByteArray file, sig, key;
        } cases[] = {
            {"signed", data, sig, release.Public()},
            {"other key", data, sig, other.Public()},
            {"file changed at the end", size ? flip(data, size - 1) : QByteArray("x"), sig, release.Public()},
            {"R changed", data, flip(sig, 3), release.Public()},
            {"S changed", data, flip(sig, 40), release.Public()},
            {"S not reduced", data, unreduced(sig), release.Public()},
            {"key of zeros", data, sig, QByteArray(32, '\0')},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(size) + " bytes");
            QFile f(path);
            // One path serves all the cases, so the old content has to go: a leftover tail from a
            // longer file would change the verdict.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.file);
            // Closing writes out QFile's buffer; the function under test opens the file again by
            // its path.
            f.close();
            // The reference verdict is taken from the bytes in memory. This call gets no length
            // for the signature or the key, so each row must hold 64 and 32 bytes.
            const bool sodium = crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(c.sig.constData()),
                                                            reinterpret_cast<const unsigned char *>(c.file.constData()),
                                                            static_cast<unsigned long long>(c.file.size()),
                                                            reinterpret_cast<const unsigned char *>(c.key.constData())) == 0;
            EXPECT_EQ(VerifyFileSignature(path, c.sig, c.key), sodium);
            // Agreement alone would also hold if both sides accepted everything; this pins the
            // first row as the only valid one.
            EXPECT_EQ(sodium, qstrcmp(c.what, "signed") == 0);
        }
    }

    // 96 MB: the check costs a block, not the archive.
    const qint64 big = qint64(96) * 1024 * 1024;
    QByteArray data(int(big), 'v');
    const QByteArray sig = release.Sign(data);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A full disk would leave a short file and a misleading failure later, so the count is
        // checked here. The block around it closes the file before anything is measured.
        ASSERT_EQ(f.write(data), big);
    }
    // The 96 MB buffer is released before the peak is reset and the baseline read. Released
    // between those two steps, it would count in the peak but not in the baseline.
    data = QByteArray();
    ASSERT_TRUE(ResetPeakRss());
    const qint64 before = RssKb();
    EXPECT_TRUE(VerifyFileSignature(path, sig, release.Public()));
    // The figures are in KB, so the allowed growth is 16 MB, a sixth of the archive: room for
    // buffers, but not for the file as a whole.
    EXPECT_LT(PeakRssKb() - before, 16 * 1024);
}

TEST(UpdaterConfigTest, KeyAndHostAreSettingsWithDefaults)
{
    TempProgramFolder folder;
    // The test has written no settings yet, so this reading shows the defaults.
    UpdaterConfig config = UpdaterConfig::Read(folder.path());
    // No host of anybody's: a name reserved for examples.
    EXPECT_TRUE(QUrl(config.UpdateHost).host().endsWith(QLatin1String(".example"))) << config.UpdateHost.toStdString();
    EXPECT_EQ(config.PublicKey, DecodePublicKey(QLatin1String(DefaultReleasePublicKey)));
    const TestReleaseKey key;
    const QString ini = folder.file(QStringLiteral("velmora.ini"));
    WriteINI(ini, QStringLiteral("Updater"), QStringLiteral("PublicKey"), key.PublicBase64());
    WriteINI(ini, QStringLiteral("Updater"), QStringLiteral("UpdateHost"), QStringLiteral("http://127.0.0.1:9/"));
    // The settings are read into the object once, so a change in velmora.ini needs a new Read.
    config = UpdaterConfig::Read(folder.path());
    EXPECT_EQ(config.PublicKey, key.Public());
    // The slash at the end of the setting is dropped, which lets FileUrl add its own without
    // doubling it.
    EXPECT_EQ(config.UpdateHost, QStringLiteral("http://127.0.0.1:9"));
    // A broken key setting trusts nothing rather than falling back.
    WriteINI(ini, QStringLiteral("Updater"), QStringLiteral("PublicKey"), QStringLiteral("garbage"));
    // An empty key fails every check, as VerifyDetachedSignature shows above, so a typing error in
    // the setting stops updates instead of quietly restoring the default key.
    EXPECT_TRUE(UpdaterConfig::Read(folder.path()).PublicKey.isEmpty());
}

TEST(UpdateErrorLogTest, LineFormatAndSwallowedFailures)
{
    TempProgramFolder folder;
    WriteUpdateErrorLog(folder.path(), QStringLiteral("frmUpdater"), QStringLiteral("cmdCheck:460"), 53,
                        QStringLiteral("File not found"));
    // The second call has to append: the comparison below expects both lines, in order, each
    // ending in CR LF.
    WriteUpdateErrorLog(folder.path(), QStringLiteral("modCodeModule"), QStringLiteral("GetINI"), 5,
                        QStringLiteral("Invalid procedure call"));
    EXPECT_EQ(folder.read(QStringLiteral("UpdateError.log")),
              QByteArray("Module: frmUpdater Function: cmdCheck:460 Error Number:53 : File not found\r\n"
                         "Module: modCodeModule Function: GetINI Error Number:5 : Invalid procedure call\r\n"));
    // A folder that cannot hold the log: swallowed.
    WriteUpdateErrorLog(folder.file(QStringLiteral("missing/")), QStringLiteral("m"), QStringLiteral("l"), 1,
                        QStringLiteral("x"));
    // The failed write must not create the folder either.
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("missing"))));
}

TEST(UpdaterLaunch, ArgumentAndNewerVersion)
{
    // The third component is dropped, and ",1" is added when the second argument is 2.05 but not
    // for 1.07, an empty string or "?". InstalledVersionArgument takes the suffix off again at the
    // other end.
    EXPECT_EQ(UpdaterArgument(QStringLiteral("5.5.0"), QStringLiteral("2.05")), QStringLiteral("5.5,1"));
    EXPECT_EQ(UpdaterArgument(QStringLiteral("5.5.0"), QStringLiteral("1.07")), QStringLiteral("5.5"));
    EXPECT_EQ(UpdaterArgument(QStringLiteral("5.5.0"), QString()), QStringLiteral("5.5"));
    // The zero of 5.50 has to survive the shortening, because 5.5 and 5.50 are different keys in
    // update.inf.
    EXPECT_EQ(UpdaterArgument(QStringLiteral("5.50.0"), QStringLiteral("?")), QStringLiteral("5.50"));
    // The running program's own numbers give the key the update file lists.
    EXPECT_EQ(UpdaterArgument(QLatin1String(ProgramVersionResource), QStringLiteral("5.50.0")), QStringLiteral("5.5,1"));
    // The same resource string is shown as 5.50 here but handed over as 5.5 above: one form is for
    // display, the other for the command line.
    EXPECT_EQ(NormaliseFileVersion(QLatin1String(ProgramVersionResource)), QStringLiteral("5.50"));
    EXPECT_TRUE(IsNewerVersion(QStringLiteral("5.51"), QStringLiteral("5.50.0")));
    // Equal versions are not newer, even when written with a different number of components.
    EXPECT_FALSE(IsNewerVersion(QStringLiteral("5.50"), QStringLiteral("5.50.0")));
    EXPECT_TRUE(IsNewerVersion(QStringLiteral("5.10.0"), QStringLiteral("5.9.1")));
    EXPECT_FALSE(IsNewerVersion(QString(), QStringLiteral("0")));
}
