// The accept dialog of a file offer: what it proposes, asks and times out,
// and its buttons.
#include "dcc/DccFileTransferSupport.h"

namespace dccfile {

TEST_F(DccFileTest, TheAcceptDialogProposesAsksAndTimesOut)
{
    setDcc(QStringLiteral("ReceiveFolder"), folder.path() + QStringLiteral("in/"));
    {
        clsDCCAccept a;
        a.Fill(QStringLiteral("bob!b@h"), QStringLiteral("x.zip"), 5000, 2);
        EXPECT_EQ(a.Dialog()->txtFilename->text(), folder.path() + QStringLiteral("in/x.zip"));
        EXPECT_EQ(a.Dialog()->lblFileSize->text(), "5000");
        // A bare name typed in goes to the download folder.
        a.Dialog()->txtFilename->setText(QStringLiteral("typed.zip"));
        a.Dialog()->Accept();
        EXPECT_EQ(a.FullPathname(), folder.path() + QStringLiteral("download/typed.zip"));
        EXPECT_FALSE(a.ResumeFile());
    }
    const QString existing = folder.path() + QStringLiteral("in/have.bin");
    QDir().mkpath(folder.path() + QStringLiteral("in"));
    writeBytes(existing, pattern(1000));
    const struct {
        QList<int> replies;
        qint64 offered;
        const char *path; // "" declined (still open)
        bool resume;
    } cases[] = {
        {{Prompter::Yes}, 5000, "have", false},
        {{Prompter::No, Prompter::Yes}, 5000, "have", true},
        {{Prompter::No, Prompter::No, Prompter::Ok}, 5000, "", false},
        // The local file is as long as the offer: no resume.
        {{Prompter::No, Prompter::Yes, Prompter::Ok}, 1000, "", false},
    };
    for (const auto &c : cases) {
        clsDCCAccept a;
        a.Fill(QStringLiteral("bob!b@h"), existing, c.offered, 2);
        EXPECT_EQ(a.Dialog()->txtFilename->text(), existing);
        prompts->boxes.clear();
        prompts->replies = c.replies;
        a.Dialog()->Accept();
        EXPECT_EQ(a.FullPathname(), *c.path ? existing : QString()) << c.replies.size();
        EXPECT_EQ(a.ResumeFile(), c.resume);
        EXPECT_EQ(prompts->boxes.size(), c.replies.size());
    }

    // Browse remembers the folder when asked to, and skips the questions.
    setDcc(QStringLiteral("RememberReceiveFolder"), QStringLiteral("1"));
    {
        clsDCCAccept a;
        a.Fill(QStringLiteral("bob!b@h"), QStringLiteral("y.zip"), 10, 2);
        a.Dialog()->BrowseForFile = [&](const QString &title, const QString &start) {
            EXPECT_EQ(title, "Enter Filename");
            EXPECT_EQ(start, folder.path() + QStringLiteral("in/y.zip"));
            return existing;
        };
        a.Dialog()->Browse();
        prompts->boxes.clear();
        a.Dialog()->Accept();
        EXPECT_EQ(a.FullPathname(), existing);
        EXPECT_TRUE(prompts->boxes.isEmpty());
    }
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("ReceiveFolder")),
              folder.path() + QStringLiteral("in/"));

    // The time-out declines, also what is answered after it.
    setDcc(QStringLiteral("DCCGetTimeout"), QStringLiteral("2"));
    clsDCCAccept a;
    a.Fill(QStringLiteral("bob!b@h"), QStringLiteral("z.zip"), 10, 2);
    EXPECT_EQ(a.Dialog()->TimeOut(), 2);
    a.Dialog()->Tick();
    EXPECT_FALSE(a.Dialog()->TimedOut());
    a.Dialog()->Tick();
    EXPECT_TRUE(a.Dialog()->TimedOut());
    a.Dialog()->Accept();
    EXPECT_EQ(a.FullPathname(), QString());
    setDcc(QStringLiteral("DCCGetTimeout"), QStringLiteral("soon"));
    clsDCCAccept b;
    EXPECT_EQ(b.Dialog()->TimeOut(), 120);

    // Whois and Ignore run for the sender's nick; without one they do nothing.
    b.Fill(QStringLiteral("bob!b@h"), QStringLiteral("z.zip"), 10, 2);
    b.Dialog()->Whois();
    b.Dialog()->Ignore();
    EXPECT_EQ(commands->take(), (QStringList{QStringLiteral("2:/whois bob"), QStringLiteral("2:/ignore bob")}));
    clsDCCAccept c;
    c.Fill(QString(), QStringLiteral("z.zip"), 10, 2);
    c.Dialog()->Whois();
    EXPECT_TRUE(commands->take().isEmpty());
}

TEST_F(DccFileTest, TheAcceptDialogShowsWhatItWasGivenAndRemembersABrowsedFolder)
{
    setDcc(QStringLiteral("ReceiveFolder"), folder.path() + QStringLiteral("in/"));
    // A caller that passes a whole target path sees it in the File row too.
    const QString target = folder.path() + QStringLiteral("in/report (1).txt");
    clsDCCAccept a;
    a.Fill(QStringLiteral("bob!b@h"), target, 10, 2);
    EXPECT_EQ(a.Dialog()->lblFile->text(), target);
    EXPECT_EQ(a.Dialog()->txtFilename->text(), target);
    EXPECT_EQ(a.Dialog()->txtFilename->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_DOUBLE_EQ(a.Dialog()->txtFilename->font().pointSizeF(), 8.25);

    // The time-out runs out while the save dialog is open: the folder chosen
    // there is still remembered, the offer stays declined.
    setDcc(QStringLiteral("RememberReceiveFolder"), QStringLiteral("1"));
    setDcc(QStringLiteral("DCCGetTimeout"), QStringLiteral("1"));
    bool closed = false;
    frmDCCAccept *later = frmDCCAccept::ShowLater(
        QStringLiteral("bob!b@h"), QStringLiteral("y.zip"), 10, 2, QString(), 0,
        [&](const QString &path, bool) { closed = path.isEmpty(); }, nullptr);
    const QPointer<frmDCCAccept> alive(later);
    const QString chosen = folder.path() + QStringLiteral("elsewhere/y.zip");
    later->BrowseForFile = [later, chosen](const QString &, const QString &) {
        const QString path = chosen;
        later->Tick();
        // The save dialog's own loop turns: what was deleted later goes now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return path;
    };
    later->Browse();
    EXPECT_TRUE(closed);
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("ReceiveFolder")),
              folder.path() + QStringLiteral("elsewhere/"));
    // Gone once the save dialog has returned.
    EXPECT_TRUE(waitFor([&] { return !alive; }, 3000));
}

TEST_F(DccFileTest, ButtonsScanOpenAndCloseThroughArgumentLists)
{
    frmDccFile w;
    w.strFullPath = folder.path() + QStringLiteral("got it; rm -rf.txt");
    QString program_;
    QStringList args;
    w.StartProgram = [&](const QString &p, const QStringList &a, const QString &) {
        program_ = p;
        args = a;
        return true;
    };
    QList<QUrl> opened;
    w.OpenWithDesktop = [&](const QUrl &u) { opened << u; };
    // Only a finished receive offers the scan; the caption picks the action.
    w.strType = 0;
    // "%file%" is the file, written as it stands.
    setDcc(QStringLiteral("VirusScanner"), QStringLiteral("\"/opt/scan dir/scan\" --quiet %file% --tag=%FILE%"));
    w.findChild<QPushButton *>(QStringLiteral("cmdScan"))->setText(QStringLiteral("&Virus Scan"));
    w.cmdScan_Click();
    EXPECT_EQ(program_, "/opt/scan dir/scan");
    EXPECT_EQ(args, (QStringList{QStringLiteral("--quiet"), w.strFullPath, QStringLiteral("--tag=%FILE%")}));
    setDcc(QStringLiteral("VirusScanner"), QString());
    prompts->boxes.clear();
    w.cmdScan_Click();
    EXPECT_EQ(prompts->boxes, QStringList{QStringLiteral("Virus Scan|No virus scanner has been set in DCC Options/Folders")});

    // Open asks first and goes to the desktop's handler, never runs the file.
    prompts->replies = {Prompter::No};
    w.cmdOpen_Click();
    EXPECT_TRUE(opened.isEmpty());
    prompts->replies = {Prompter::Yes};
    w.cmdOpen_Click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(w.strFullPath)});
    w.cmdExplore_Click();
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(folder.path().chopped(1)));

    // Close asks while the bar is not full, whether or not the transfer is
    // connected; No keeps the window.
    w.strFileName = QStringLiteral("got.txt");
    ASSERT_LT(w.ProgressValue(), w.ProgressMaximum());
    prompts->boxes.clear();
    prompts->replies = {Prompter::No};
    w.cmdClose_Click();
    EXPECT_EQ(prompts->boxes, QStringList{QStringLiteral("End DCC Session|Close DCC File ? (got.txt)")});
}

} // namespace dccfile
