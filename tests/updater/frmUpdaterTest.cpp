// The update window against a local update host: the check, the offer, the
// signed download unpacked and swapped in, and every refusal leaving the
// program folder as it was.
#include <QElapsedTimer>
#include <cstring>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTest>
#include <QProgressBar>
#include <gtest/gtest.h>

#include "core/IniHelpers.h"
#include "core/Program.h"
#include "support/HttpTestServer.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "support/TimeBound.h"
#include "updater/FlatButton.h"
#include "updater/frmUpdater.h"
#include "UpdaterTestSupport.h"

namespace {
// The tests drive the real window by emitting the Click signals of its buttons, with a local HTTP
// server as update host and a temporary folder as the installed program. Operations are
// asynchronous and finish with OperationEnded, so the helpers open and press run the event loop
// until it arrives, and the test then reads labels, files, prompts and the server's request list.
// In these tests iDownloading() is 1 while an operation runs, 2 after a success and 3 after a
// failure.
const QByteArray UpdateInf = "[Version]\r\nVersion=5.60\r\nReinstall=5.00\r\nDOR=12/01/2026\r\n"
                             "[UpdateZIP]\r\n5.50=velmora-update.zip\r\n"
                             "[UpdateEXE]\r\n5.50=postupdate\r\n"
                             "[Info]\r\nn1=Faster nick lists\r\nn2=Signed updates\r\n";
} // namespace

// A new fixture is built for each test, so server, key, folders and recorded prompts start fresh.
// SetUp makes a check succeed but only builds the archive; a test that downloads it decides what
// the server hands out and who signed it.
class UpdateWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server has to listen first, because PointAtHost below writes its address into the
        // settings.
        ASSERT_TRUE(server.Listen());
        // Message boxes go to the recorder, which answers at once; a real box would wait for a
        // user.
        program().Prompts = prompts;
        folder.write(QStringLiteral("Velmora5"), "old program");
        folder.write(QStringLiteral("skins/old.ini"), "old skin");
        // The 3000 ms apply to both the idle time-out and the deadline of an operation, so a
        // stalled transfer ends well within the helpers' 15 s wait.
        PointAtHost(folder.path(), server, key, 3000);
        // UpdateInf lists its files under 5.50, the version that open passes by default; another
        // spelling such as 5.5 would miss these entries.
        ServeSigned(server, QStringLiteral("update.inf"), UpdateInf, key);
        // The update program the archive brings writes a marker when run.
        ASSERT_TRUE(WriteZip(archive(), {{QStringLiteral("Velmora5"), "new program", S_IFREG | 0755},
                                         {QStringLiteral("Skins/new.ini"), "new skin"},
                                         {QStringLiteral("postupdate"),
                                          "#!/bin/sh\necho ran > \"$(dirname \"$0\")/postupdate.ran\"\n",
                                          S_IFREG | 0755}}));
    }
    // The archive is kept outside the program folder, so building it does not show up in a
    // snapshot of that folder.
    QString archive() const { return work.file(QStringLiteral("velmora-update.zip")); }
    // The window started as the main program starts it, after its check.
    std::unique_ptr<frmUpdater> open(const QString &commandLine = QStringLiteral("5.50,1"))
    {
        auto w = std::make_unique<frmUpdater>(folder.path(), commandLine);
        bool ended = false;
        // Connected before Start, so that an operation ending inside Start is not missed.
        const auto c = QObject::connect(w.get(), &frmUpdater::OperationEnded, w.get(), [&ended] { ended = true; });
        w->Start();
        // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in
        // a function that returns one.
        EXPECT_TRUE(waitFor([&] { return ended; }, 15000));
        // The lambda refers to a local variable of this function, and the window lives on after
        // the return.
        QObject::disconnect(c);
        return w;
    }
    // Returns true only when the click led to an operation that ended in time, whether that
    // operation succeeded or not; the outcome has to be read from iDownloading(). False also
    // covers a missing or disabled button, which some tests expect.
    bool press(frmUpdater &w, const char *button)
    {
        bool ended = false;
        auto c = QObject::connect(&w, &frmUpdater::OperationEnded, &w, [&ended] { ended = true; });
        FlatButton *b = w.Button(button);
        EXPECT_NE(b, nullptr) << button;
        if (!b || !b->isEnabled())
            return false;
        // Emitting the signal bypasses the widget's own mouse handling, and a disabled button
        // would still reach its slot; this is why the enabled state is tested first.
        emit b->Click(0);
        const bool done = waitFor([&] { return ended; }, 15000);
        QObject::disconnect(c);
        return done;
    }
    // Shared with program(), so a test can change the answer or read the questions while the
    // window is using the object.
    std::shared_ptr<RecordingPrompter> prompts = std::make_shared<RecordingPrompter>();
    HttpTestServer server;
    TestReleaseKey key;
    TempProgramFolder folder, work;
};

TEST_F(UpdateWindow, TheTitleNamesTheHomePageOfTheSettings)
{
    // Only the host of the home page appears in the title, and it is there without Start being
    // called.
    EXPECT_TRUE(frmUpdater(folder.path(), QStringLiteral("5.50,1")).windowTitle().endsWith(QLatin1String(" - velmora.example")));
    WriteINI(folder.file(QStringLiteral("velmora.ini")), QStringLiteral("Main Settings"), QStringLiteral("HomePage"),
             QStringLiteral("https://www.home.test/velmora/"));
    const QString title = frmUpdater(folder.path(), QStringLiteral("5.50,1")).windowTitle();
    EXPECT_TRUE(title.endsWith(QLatin1String(" - www.home.test"))) << title.toStdString();
}

TEST_F(UpdateWindow, SignedUpdateIsOfferedDownloadedSwappedAndStarted)
{
    auto w = open();
    // The ",1" of the command line is not part of the version.
    EXPECT_EQ(w->InstalledVersion(), QStringLiteral("5.50"));
    EXPECT_EQ(w->iDownloading(), 2);
    EXPECT_EQ(w->Text("lblUp"), QStringLiteral("Update Available"));
    EXPECT_EQ(w->Text("txtUpdate"), QStringLiteral("5.60"));
    EXPECT_EQ(w->Text("txtReleaseDate"), QStringLiteral("12/01/2026"));
    // The lines n1 and n2 are joined, each with its own line break, including the last.
    EXPECT_EQ(w->Text("txtRelease"), QStringLiteral("Faster nick lists\nSigned updates\n"));
    EXPECT_TRUE(w->UpdateOffered());
    EXPECT_TRUE(w->Button("cmdUpdate")->isEnabled());
    // The checked update.inf is not left behind in the program folder.
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("update.inf"))));

    // The archive is served only now: the check gets by without it, and the offer rests on
    // update.inf alone.
    ServeSigned(server, QStringLiteral("velmora-update.zip"), ReadAll(archive()), key);
    ASSERT_TRUE(press(*w, "cmdUpdate"));
    EXPECT_EQ(w->iDownloading(), 2) << w->Text("lblStatus").toStdString();
    EXPECT_EQ(w->Text("lblUp"), QStringLiteral("Update SuccessFul"));
    EXPECT_EQ(w->Text("lblPercent"), QStringLiteral("100%"));
    EXPECT_EQ(folder.read(QStringLiteral("Velmora5")), QByteArray("new program"));
    EXPECT_EQ(folder.read(QStringLiteral("Skins/new.ini")), QByteArray("new skin"));
    EXPECT_EQ(folder.read(QStringLiteral("velmora-update.zip")), ReadAll(archive())); // the archive stays
    // The update program runs as a process of its own and may finish after the operation has
    // ended, so its marker is waited for.
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(folder.file(QStringLiteral("postupdate.ran"))); }, 10000));
    // A successful update asks the user nothing; if it did, the questions are printed.
    EXPECT_TRUE(prompts->Asked.isEmpty()) << prompts->Asked.join(QLatin1Char('|')).toStdString();
}

TEST_F(UpdateWindow, RefusalsLeaveTheProgramFolderByteForByte)
{
    // The same window goes through all the cases, so each one also shows that the refusal before
    // it left the window usable.
    auto w = open();
    ASSERT_TRUE(w->UpdateOffered());
    const TestReleaseKey stranger;
    struct Case {
        // Each case has a name for messages, a step that sets up the server, and a piece of the
        // text the user must see.
        const char *what;
        std::function<void()> serve;
        const char *status;
    };
    const QByteArray good = ReadAll(archive());
    // These archives are signed with the trusted key, so the signature check passes and the
    // refusal has to come from looking at the entries. Some put a valid Velmora5 first: installing
    // entry by entry would replace the program before the bad entry was met, and the snapshot
    // would show it.
    const auto hostile = [&](const QList<ZipEntry> &entries) {
        const QString path = work.file(QStringLiteral("hostile.zip"));
        EXPECT_TRUE(WriteZip(path, entries));
        ServeSigned(server, QStringLiteral("velmora-update.zip"), ReadAll(path), key);
    };
    const QList<Case> cases = {
        {"bad signature",
         [&] {
             // The archive itself is intact; only the signer is wrong.
             server.Serve(QStringLiteral("/velmora-update.zip"), good);
             server.Serve(QStringLiteral("/velmora-update.zip.sig"), stranger.Sign(good));
         },
         "signature"},
        {"missing signature",
         [&] {
             server.Serve(QStringLiteral("/velmora-update.zip"), good);
             // An archive without a signature is refused like one with a bad signature, although
             // its bytes are good.
             server.Serve(QStringLiteral("/velmora-update.zip.sig"), HttpTestServer::Response{404, "", {}, -1, -1, false});
         },
         "404"},
        {"truncated download",
         [&] {
             HttpTestServer::Response cut;
             cut.Body = good;
             // Half the body is sent while the signature fits the whole. The message must speak of
             // an incomplete download, not of a bad signature.
             cut.SendBytes = good.size() / 2;
             server.Serve(QStringLiteral("/velmora-update.zip"), cut);
             server.Serve(QStringLiteral("/velmora-update.zip.sig"), key.Sign(good));
         },
         "Incomplete download"},
        {"not found", [&] { server.Serve(QStringLiteral("/velmora-update.zip"), HttpTestServer::Response{404, "no", {}, -1, -1, false}); },
         "404"},
        {"redirect loop",
         [&] { server.Redirect(QStringLiteral("/velmora-update.zip"), QStringLiteral("/velmora-update.zip")); },
         "redirect"},
        {"silent server",
         [&] {
             HttpTestServer::Response silent;
             // The server accepts the request and never answers, so the 3 s limits from SetUp have
             // to end it.
             silent.Silent = true;
             server.Serve(QStringLiteral("/velmora-update.zip"), silent);
         },
         "timed out"},
        {"zip with a parent folder entry", [&] { hostile({{QStringLiteral("Velmora5"), "evil"}, {QStringLiteral("../velmora-escaped-entry"), "evil"}}); },
         "\"..\""},
        {"zip with an absolute path", [&] { hostile({{QStringLiteral("/tmp/velmora-evil"), "evil"}}); },
         "absolute"},
        {"zip with a link",
         [&] { hostile({{QStringLiteral("Velmora5"), "evil"}, {QStringLiteral("lnk"), "/", S_IFLNK | 0777}}); },
         "link"},
        // Cleared away after the install: never a silent skip.
        {"zip with the backup folder",
         [&] { hostile({{QStringLiteral("Velmora5"), "evil"}, {QStringLiteral(".update-backup/Velmora5"), "evil"}}); },
         "keeps for itself"},
    };
    // Taken after the check, so that anything the check leaves is part of the baseline. Snapshot
    // skips UpdateError.log, which grows with each refusal.
    const auto before = Snapshot(folder.path());
    for (const Case &c : cases) {
        c.serve();
        prompts->Asked.clear();
        ASSERT_TRUE(press(*w, "cmdUpdate")) << c.what;
        EXPECT_EQ(w->iDownloading(), 3) << c.what;
        // A refusal may be told in the status label or in a message box, so both are searched.
        const QString shown = w->Text("lblStatus") + prompts->Asked.join(QLatin1Char('|'));
        EXPECT_TRUE(shown.contains(QLatin1String(c.status), Qt::CaseInsensitive))
            << c.what << ": " << shown.toStdString();
        EXPECT_NE(w->Text("lblUp"), QStringLiteral("Update SuccessFul")) << c.what;
        // The snapshot includes hidden files and empty folders, so a forgotten staging or download
        // folder fails here just like a changed program file.
        EXPECT_EQ(Snapshot(folder.path()), before) << c.what;
        // The entry would land beside the program folder, where the snapshot does not look.
        EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("../velmora-escaped-entry")))) << c.what;
        EXPECT_TRUE(w->Button("cmdCheck")->isEnabled()) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/velmora-evil")));
    // The log is read after the whole loop, so it holds a line for the early signature refusal
    // (1001) as well as for the later refused entry (1002).
    const QByteArray log = folder.read(QStringLiteral("UpdateError.log"));
    EXPECT_TRUE(log.contains("Module: frmUpdater Function: cmdUpdate Error Number:1001 : The signature of "
                             "velmora-update.zip does not check out"))
        << log.constData();
    EXPECT_TRUE(log.contains("Error Number:1002 : Refused entry \"../velmora-escaped-entry\""));
}

TEST_F(UpdateWindow, UnsignedOrForeignUpdateInformationOffersNothing)
{
    const TestReleaseKey stranger;
    // Replaces the signature from SetUp with one by a key the settings do not name; the content is
    // unchanged.
    ServeSigned(server, QStringLiteral("update.inf"), UpdateInf, stranger);
    auto w = open();
    EXPECT_EQ(w->iDownloading(), 3);
    EXPECT_FALSE(w->UpdateOffered());
    EXPECT_FALSE(w->Button("cmdUpdate")->isEnabled());
    EXPECT_TRUE(w->Text("txtRelease").startsWith(QStringLiteral("Update File Not Found")));
    EXPECT_TRUE(w->Text("txtRelease").contains(QStringLiteral("signature of update.inf")));
    // The version in the file must not be shown, since nothing in an unverified file may reach the
    // user as fact.
    EXPECT_TRUE(w->Text("txtUpdate").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("update.inf"))));
    EXPECT_TRUE(folder.read(QStringLiteral("UpdateError.log")).contains("Function: cmdCheck:3 Error Number:1001"));
    // Nothing to download before a good check.
    prompts->Asked.clear();
    // press returns false here because the button is disabled and no click is sent.
    EXPECT_FALSE(press(*w, "cmdUpdate"));
    // The help button stays enabled, so its operation starts and has to refuse by itself; without
    // a good check there is no verified file name to use.
    EXPECT_TRUE(press(*w, "cmdDownloadHelp"));
    EXPECT_EQ(w->iDownloading(), 3);
    EXPECT_TRUE(w->Text("lblStatus").contains(QStringLiteral("Check for an update first")));
}

TEST_F(UpdateWindow, DecisionsShownAndNamesFromTheFileChecked)
{
    // The installed 5.50 is below the bound of 5.60, which rules out a plain update. The name in
    // FullInstall climbs out of the folder, although the file is properly signed.
    const QByteArray reinstall = "[Version]\r\nVersion=6.0\r\nReinstall=5.60\r\nFullInstall=../../evil.sh\r\n"
                                 "[Info]\r\nn1=Big change\r\n";
    ServeSigned(server, QStringLiteral("update.inf"), reinstall, key);
    auto w = open();
    EXPECT_EQ(w->Text("lblUp"), QStringLiteral("Needs Re-Install - Select Download Full Version"));
    EXPECT_FALSE(w->Button("cmdUpdate")->isEnabled());
    EXPECT_TRUE(w->Text("txtRelease").startsWith(QStringLiteral("Newer Version of Velmora needs a Reinstall to run,")));
    EXPECT_TRUE(w->Text("txtRelease").endsWith(QStringLiteral("Big change\n")));
    EXPECT_FALSE(w->UpdateOffered());
    // The number of requests is kept to show that the bad name is refused before it becomes a URL,
    // not after a failed download.
    const int before = server.Requested().size();
    ASSERT_TRUE(press(*w, "cmdDownloadFull"));
    EXPECT_EQ(w->iDownloading(), 3);
    EXPECT_TRUE(w->Text("lblStatus").contains(QStringLiteral("no valid file")));
    EXPECT_EQ(server.Requested().size(), before); // nothing was asked for

    // The offered version now equals the installed one, and a second check in the same window has
    // to replace the earlier verdict.
    ServeSigned(server, QStringLiteral("update.inf"), "[Version]\r\nVersion=5.50\r\n", key);
    ASSERT_TRUE(press(*w, "cmdCheck"));
    EXPECT_EQ(w->Text("lblUp"), QStringLiteral("No Update Available"));
    EXPECT_FALSE(w->Button("cmdUpdate")->isEnabled());
}

TEST_F(UpdateWindow, HelpAndSkinsAreVerifiedBeforeUse)
{
    ServeSigned(server, QStringLiteral("update.inf"),
                "[Version]\r\nVersion=5.60\r\nHelpFile=velmora5.chm\r\nSkinsFile=skins5.zip\r\n", key);
    auto w = open();
    // Gives the failed download something it could destroy.
    folder.write(QStringLiteral("velmora5.chm"), "old help");
    server.Serve(QStringLiteral("/velmora5.chm"), "forged help");
    // A throwaway key makes a signature that is valid for these bytes but comes from the wrong
    // signer.
    server.Serve(QStringLiteral("/velmora5.chm.sig"), TestReleaseKey().Sign("forged help"));
    ASSERT_TRUE(press(*w, "cmdDownloadHelp"));
    EXPECT_EQ(w->iDownloading(), 3);
    // The file is replaced only after its signature has been checked, so the old help survives.
    EXPECT_EQ(folder.read(QStringLiteral("velmora5.chm")), QByteArray("old help"));
    ServeSigned(server, QStringLiteral("velmora5.chm"), "new help", key);
    ASSERT_TRUE(press(*w, "cmdDownloadHelp"));
    EXPECT_EQ(w->Text("lblUp"), QStringLiteral("Download of Help Files SuccessFul"));
    EXPECT_EQ(folder.read(QStringLiteral("velmora5.chm")), QByteArray("new help"));

    const QString skins = work.file(QStringLiteral("skins5.zip"));
    // The archive has no skins folder of its own; the entry blue/skin.ini has to end up below
    // skins.
    ASSERT_TRUE(WriteZip(skins, {{QStringLiteral("blue/skin.ini"), "blue"}}));
    ServeSigned(server, QStringLiteral("skins5.zip"), ReadAll(skins), key);
    ASSERT_TRUE(press(*w, "cmdSkins"));
    EXPECT_EQ(w->Text("lblUp"), QStringLiteral("Download of Skins SuccessFul"));
    // Where the client reads its skins.
    EXPECT_EQ(folder.read(QStringLiteral("skins/blue/skin.ini")), QByteArray("blue"));
    // New skins are added next to the installed ones, not put in place of the whole folder.
    EXPECT_EQ(folder.read(QStringLiteral("skins/old.ini")), QByteArray("old skin"));
    // Where file names are case-sensitive, Skins would be a second folder that the client does not
    // read.
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Skins"))));
}

// A file the window cannot write where it belongs shows the box that names
// the step; the operation ends as failed and the folder in the way stays.
TEST_F(UpdateWindow, AFileThatCannotBeWrittenShowsTheWriteFileBox)
{
    const QString box = QStringLiteral("Error 75 (Path/File access error) in procedure writeFile of Form frmUpdater");
    ServeSigned(server, QStringLiteral("update.inf"), "[Version]\r\nVersion=5.60\r\nHelpFile=velmora5.chm\r\n", key);
    // A folder with the name of the file blocks the write, and the file inside keeps it from being
    // removed as an empty folder.
    folder.write(QStringLiteral("update.inf/mine.txt"), "mine");
    {
        auto w = open();
        EXPECT_EQ(w->iDownloading(), 3);
        // Exactly one box: the failure must not be reported again by a later step.
        EXPECT_EQ(prompts->Asked, QStringList{box});
        EXPECT_FALSE(w->UpdateOffered());
        EXPECT_TRUE(w->Button("cmdCheck")->isEnabled());
    }
    // rmdir removes only empty folders, so the file inside has to go first.
    QFile::remove(folder.file(QStringLiteral("update.inf/mine.txt")));
    ASSERT_TRUE(QDir().rmdir(folder.file(QStringLiteral("update.inf"))));
    prompts->Asked.clear();
    auto w = open();
    ASSERT_EQ(w->iDownloading(), 2);
    // The same obstacle for the help file, set up after a good check so that the download itself
    // is reached and only the storing fails.
    folder.write(QStringLiteral("velmora5.chm/mine.txt"), "mine");
    ServeSigned(server, QStringLiteral("velmora5.chm"), "new help", key);
    ASSERT_TRUE(press(*w, "cmdDownloadHelp"));
    EXPECT_EQ(w->iDownloading(), 3);
    EXPECT_EQ(prompts->Asked, QStringList{box});
    EXPECT_TRUE(w->Text("lblStatus").startsWith(QStringLiteral("Cannot store "))) << w->Text("lblStatus").toStdString();
    // The user's file in the blocking folder must not be deleted to make room.
    EXPECT_EQ(folder.read(QStringLiteral("velmora5.chm/mine.txt")), QByteArray("mine"));
    EXPECT_TRUE(w->Button("cmdCheck")->isEnabled());
}

TEST_F(UpdateWindow, NothingIsSwappedWhileTheMainProgramRuns)
{
    auto w = open();
    ServeSigned(server, QStringLiteral("velmora-update.zip"), ReadAll(archive()), key);
    // The window tells a running main program by the lock on Velmora5.lock in the program folder,
    // so holding the lock stands in for a running program.
    QLockFile running(folder.file(QStringLiteral("Velmora5.lock")));
    ASSERT_TRUE(running.tryLock(0));
    ASSERT_TRUE(press(*w, "cmdUpdate"));
    EXPECT_EQ(w->iDownloading(), 3);
    EXPECT_EQ(folder.read(QStringLiteral("Velmora5")), QByteArray("old program"));
    // One question is expected; the assertion also protects the call to first() below, which needs
    // a non-empty list.
    ASSERT_EQ(prompts->Asked.size(), 1);
    EXPECT_TRUE(prompts->Asked.first().contains(QStringLiteral("close it before updating")));
    // With the lock released, the same window and the same served archive succeed, so the lock was
    // the only obstacle.
    running.unlock();
    ASSERT_TRUE(press(*w, "cmdUpdate"));
    EXPECT_EQ(folder.read(QStringLiteral("Velmora5")), QByteArray("new program"));
}

TEST_F(UpdateWindow, CancelAndStartWithoutTheMainProgram)
{
    HttpTestServer::Response silent;
    // A server that never answers keeps the download open long enough to be cancelled.
    silent.Silent = true;
    server.Serve(QStringLiteral("/velmora-update.zip"), silent);
    auto w = open();
    // press cannot be used here, as it would wait for the end of an operation that the test wants
    // to interrupt.
    bool ended = false;
    QObject::connect(w.get(), &frmUpdater::OperationEnded, w.get(), [&ended] { ended = true; });
    emit w->Button("cmdUpdate")->Click(0);
    // The state changes within the click itself, before the event loop runs again.
    EXPECT_EQ(w->iDownloading(), 1);
    // Waiting for the request makes sure that the cancel meets a transfer under way, not one still
    // to be sent.
    ASSERT_TRUE(waitFor([&] { return server.Requested().contains(QStringLiteral("/velmora-update.zip")); }, 5000));
    EXPECT_FALSE(w->Button("cmdCheck")->isEnabled());
    EXPECT_FALSE(w->Button("cmdCloseUpdate")->isEnabled());
    // Answering No must leave the download running; Yes below ends it.
    prompts->Answer = Prompter::No;
    emit w->Button("cmdCancelUpdate")->Click(0);
    EXPECT_EQ(w->iDownloading(), 1);
    prompts->Answer = Prompter::Yes;
    emit w->Button("cmdCancelUpdate")->Click(0);
    // The end is reported through the event loop, so the labels are read only after the signal.
    ASSERT_TRUE(waitFor([&] { return ended; }, 5000));
    EXPECT_EQ(w->iDownloading(), 3);
    EXPECT_EQ(w->Text("lblStatus"), QStringLiteral("Download aborted"));
    EXPECT_EQ(w->Text("lblPercent"), QStringLiteral("0 %"));
    EXPECT_EQ(prompts->Asked.count(QStringLiteral("Are you sure you want to cancel the Download")), 2);
    // An aborted download must not leave a partial archive that could be taken for a whole one.
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral(".update-download/velmora-update.zip"))));

    // No version on the command line and no main program: the message, no check.
    QFile::remove(folder.file(QStringLiteral("Velmora5")));
    prompts->Asked.clear();
    // The server has already had requests from the first window, so the later count is compared
    // with this one and not with zero.
    const int requests = server.Requested().size();
    frmUpdater lone(folder.path(), QString());
    lone.Start();
    // Gives a check that was started by mistake time to reach the server before the requests are
    // counted.
    spinEventLoop(200);
    EXPECT_EQ(prompts->Asked, QStringList{QStringLiteral(
                                  "Velmora Not Found in Current Folder\r\nPlease run Updater from inside Velmora")});
    EXPECT_EQ(server.Requested().size(), requests);
}

TEST_F(UpdateWindow, OnlyCloseUpdaterAfterAnOfferStartsTheMainProgram)
{
    folder.write(QStringLiteral("Velmora5"), "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho started >> main.ran\n");
    // Without the execute permission the program could not start, and the checks that it does not
    // start would prove nothing.
    QFile::setPermissions(folder.file(QStringLiteral("Velmora5")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString marker = folder.file(QStringLiteral("main.ran"));
    {
        auto w = open();
        ASSERT_TRUE(w->UpdateOffered());
        w->close(); // the title bar's close box
        // An absence can only be shown by waiting: 700 ms leaves time for a wrongly started
        // program to write its marker.
        spinEventLoop(700);
        EXPECT_FALSE(QFileInfo::exists(marker));
    }
    {
        auto w = open();
        emit w->Button("cmdCloseUpdate")->Click(0);
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(marker); }, 10000));
    }
    // The marker from the block above would otherwise make the last check fail.
    QFile::remove(marker);
    // The version equals the installed one, so there is no offer, and Close Updater only closes
    // the window.
    ServeSigned(server, QStringLiteral("update.inf"), "[Version]\r\nVersion=5.50\r\n", key);
    {
        auto w = open();
        ASSERT_FALSE(w->UpdateOffered());
        emit w->Button("cmdCloseUpdate")->Click(0);
        spinEventLoop(700);
        EXPECT_FALSE(QFileInfo::exists(marker));
    }
}

// A program the system's package manager installed: the window says so in
// one line, asks the host for nothing, and no button can change a file.
TEST_F(UpdateWindow, APackagedProgramIsLeftToThePackageManager)
{
    // An executable main program with a marker, so that a start against the rule would be seen.
    folder.write(QStringLiteral("Velmora5"), "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho started >> main.ran\n");
    QFile::setPermissions(folder.file(QStringLiteral("Velmora5")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Set before the window is built; a non-empty package name is what switches the Updater off.
    program().SystemPackage = QStringLiteral("velmora5");
    frmUpdater w(folder.path(), QStringLiteral("5.50,1"));
    w.show();
    w.Start();
    EXPECT_TRUE(w.Packaged());
    EXPECT_EQ(w.Text("txtRelease"), QStringLiteral("Updates of Velmora5 come from the system's package manager "
                                                    "(package velmora5); the Updater changes none of its files."));
    // These are the buttons that fetch, change or cancel something; Close Updater is left out
    // because it must keep working.
    for (const char *name : {"cmdCheck", "cmdUpdate", "cmdDownloadFull", "cmdSkins", "cmdDownloadHelp", "cmdCancelUpdate"})
        EXPECT_FALSE(w.Button(name)->isEnabled()) << name;
    ASSERT_TRUE(w.Button("cmdCloseUpdate")->isEnabled());
    emit w.Button("cmdCloseUpdate")->Click(0);
    EXPECT_FALSE(w.isVisible());
    // Shows only that nothing was fetched or started.
    spinEventLoop(500);
    // Start sent no request either, so even update.inf was not asked for.
    EXPECT_TRUE(server.Requested().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("main.ran"))));
}

TEST_F(UpdateWindow, EveryDownloadEndsWithinTheCheckDeadline)
{
    // A byte now and then keeps the idle time-out from ever firing.
    WriteINI(folder.file(QStringLiteral("velmora.ini")), QStringLiteral("Updater"), QStringLiteral("CheckDeadline"),
             QStringLiteral("2500"));
    // The check has to finish under the same 2.5 s limit, which it does because the server answers
    // it at once.
    auto w = open();
    ASSERT_TRUE(w->UpdateOffered());
    HttpTestServer::Response drip;
    drip.Body = QByteArray(1000, 'z');
    // One byte each 100 ms is far inside the 3000 ms idle limit, so only the overall deadline can
    // end this download.
    drip.DripIntervalMs = 100;
    server.Serve(QStringLiteral("/velmora-update.zip"), drip);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(press(*w, "cmdUpdate"));
    // 1000 bytes at 10 a second would take 100 s.
    EXPECT_TRUE(TookLessThan("a dripping download's 2.5 s deadline", clock.elapsed(), 2400, 30000));
    EXPECT_EQ(w->iDownloading(), 3);
    EXPECT_TRUE(w->Text("lblStatus").contains(QStringLiteral("timed out"))) << w->Text("lblStatus").toStdString();
    EXPECT_TRUE(w->Button("cmdCloseUpdate")->isEnabled());
    // The deadline struck before anything was installed.
    EXPECT_EQ(folder.read(QStringLiteral("Velmora5")), QByteArray("old program"));
}

TEST_F(UpdateWindow, HugeUpdateInformationIsRefusedAtItsCap)
{
    // 600 MB, generated as it is read; with and without its length announced,
    // and in chunks.
    for (const qint64 announced : {qint64(-2), qint64(-1), qint64(-3)}) {
        HttpTestServer::Response huge;
        // That is 629145600 bytes against a cap of 65536, so the reading has to stop early;
        // waiting for the whole body would be slow and costly.
        huge.GeneratedBytes = qint64(600) * 1024 * 1024;
        // The value -3 is this test's own mark for the chunked case; the server gets -2 together
        // with the Chunked flag instead.
        huge.AnnouncedLength = announced == -3 ? -2 : announced;
        huge.Chunked = announced == -3;
        server.Serve(QStringLiteral("/update.inf"), huge);
        QElapsedTimer clock;
        clock.start();
        auto w = open();
        EXPECT_TRUE(TookLessThan("refusing 600 MB of update information", clock.elapsed(), 10, 10000))
            << announced;
        EXPECT_EQ(w->iDownloading(), 3) << announced;
        // The refusal names the cap, 64 KB, whether or not the size was known in advance.
        EXPECT_TRUE(w->Text("lblStatus").contains(QStringLiteral("larger than allowed (65536 bytes)")))
            << w->Text("lblStatus").toStdString();
        EXPECT_TRUE(w->Text("txtRelease").startsWith(QStringLiteral("Update File Not Found")));
        EXPECT_FALSE(w->UpdateOffered());
        EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("update.inf"))));
        // A body of unknown length leaves no busy bar running after the end.
        auto *bar = w->findChild<QProgressBar *>(QStringLiteral("PB"));
        // findChild returns null when no progress bar has this name, and the checks below use the
        // pointer.
        ASSERT_NE(bar, nullptr);
        // A Qt progress bar whose minimum and maximum are both 0 shows endless movement, so a
        // maximum above 0 means the bar is at rest.
        EXPECT_GT(bar->maximum(), 0) << announced;
        EXPECT_EQ(bar->value(), 0) << announced;
    }
}

TEST_F(UpdateWindow, CancelAndCloseWorkAfterAFailedSignature)
{
    // This first check is good, and the offer it makes is what keeps cmdUpdate enabled in the
    // second round, after the failed check.
    auto w = open();
    ASSERT_TRUE(w->UpdateOffered());
    const TestReleaseKey stranger;
    const QByteArray good = ReadAll(archive());
    server.Serve(QStringLiteral("/velmora-update.zip"), good);
    server.Serve(QStringLiteral("/velmora-update.zip.sig"), stranger.Sign(good));
    // A check whose file is signed by another key, then an update likewise.
    for (const char *button : {"cmdCheck", "cmdUpdate"}) {
        // Only the first round needs a foreign update.inf; the archive's foreign signature was put
        // in place before the loop.
        if (std::strcmp(button, "cmdCheck") == 0)
            ServeSigned(server, QStringLiteral("update.inf"), UpdateInf, stranger);
        ASSERT_TRUE(press(*w, button)) << button;
        ASSERT_EQ(w->iDownloading(), 3) << button;
        EXPECT_TRUE(w->Text("lblStatus").contains(QStringLiteral("signature"))) << button;
        // The bytes may all have arrived, but an update that was refused must not be shown as
        // complete.
        EXPECT_NE(w->Text("lblPercent"), QStringLiteral("100%")) << button;
        EXPECT_TRUE(w->Button("cmdCloseUpdate")->isEnabled()) << button;

        // Cleared in each round, so that the comparison below sees only the question from this
        // cancel.
        prompts->Asked.clear();
        prompts->Answer = Prompter::Yes;
        // No operation is running at this point. Cancel still asks, and on Yes it resets the
        // status at once, so there is no signal to wait for.
        emit w->Button("cmdCancelUpdate")->Click(0);
        EXPECT_EQ(prompts->Asked, QStringList{QStringLiteral("Are you sure you want to cancel the Download")}) << button;
        EXPECT_EQ(w->Text("lblStatus"), QStringLiteral("Download aborted")) << button;
    }
    // Shown first, so that Close Updater has a visible window to hide.
    w->show();
    emit w->Button("cmdCloseUpdate")->Click(0);
    EXPECT_FALSE(w->isVisible());
}
