// DCC file transfers between the main window and other IRC clients on a
// real ngircd: irssi (in a tmux session of the test's own) and
// weechat-headless, each with a temporary home. Files go both ways, a broken
// receive is resumed both ways, and every received file has the SHA-256 of
// the file that was sent.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatServices.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "dcc/frmDccFile.h"
#include "handlers/DccFileLink.h"
#include "mainwindow/frmMain.h"
#include "support/ClientPeers.h"
#include "support/HeldPorts.h"
#include "support/IrcServerFixture.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "../mainwindow/MainWindowTestSupport.h"

namespace {

// Runs a real main window against irssi and weechat on a local ngircd and checks DCC transfers by
// hash. The fixture starts the server, writes both ini files and only then builds the window,
// which must log on before a test body runs. A test writes source bytes, starts a transfer from
// one side, waits on the status of a numbered file window, then compares files on disk. Windows
// from earlier transfers stay in the list, so the expected number rises within a test. The accept
// hook reads the shared answer member, which therefore has to be set before a peer offers a file.
class YesPrompter : public Prompter {
public:
    int MessageBox(const QString &, int, const QString &) override { return Prompter::Yes; }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
};

// Gives the hash as hex, or an empty array when the file cannot be opened. A receive that is not
// on disk yet thus differs from its source, and a polling caller simply tries again.
QByteArray sha(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// Every file below the folder with its size, for failure messages.
QString filesBelow(const QString &folder)
{
    QString out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out += path + QLatin1Char(' ') + QString::number(QFileInfo(path).size()) + QLatin1Char('\n');
    }
    return out;
}

// Repeatable bytes from a linear congruential generator modulo 2^32. With seed 1 the first state
// is 1015568748, whose top byte is 60. Each transfer uses its own seed, so a mixed-up file cannot
// match by accident.
QByteArray noise(qint64 size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        b[i] = char(seed >> 24);
    }
    return b;
}

// Creates missing parent folders and replaces an existing file. The file is closed on return, so
// the bytes are there before a transfer starts. The ASSERT leaves only this helper: the test is
// marked as failed but its body goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class DccFilePeersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderForMainWindow(folder, std::make_shared<YesPrompter>());
        // The tests look for this text in the peer's output to know that the peer has logged on.
        server.setMotd(QStringLiteral("dcc file peers motd"));
        ASSERT_TRUE(server.start());
        // Written after start() because the port comes from the running server.
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nNickname=velmora\nPort=" +
                         QByteArray::number(server.port()) + "\nAutoStartup=1\n");
        // Ports no other process can take before the program listens on them.
        folder.write(QStringLiteral("velmora.ini"), "[DCC Options]\nDCCPortLo=" + QByteArray::number(dccPorts.port()) +
                                                        "\nDCCPortHi=" + QByteArray::number(dccPorts.last()) + "\n");
        window = std::make_unique<frmMain>();
        window->Load();
        // The accept dialog is answered by the test.
        // The answer comes at once from the test (the installed dialog would
        // wait for a user).
        chatServices().DccFiles->AcceptLater = nullptr;
        // Captures this, so the value of answer at the time of the offer counts. Each offer is
        // kept as sender|file|size, for example one ending in "|from-irssi.bin|921603".
        chatServices().DccFiles->Accept = [this](const QString &sender, const QString &file, qint64 size, int) {
            offers << sender + QLatin1Char('|') + file + QLatin1Char('|') + QString::number(size);
            return answer;
        };
        // me() is tested first since it is null as long as there are no Connections.
        ASSERT_TRUE(waitFor([&] { return me() && me()->ConnectedState() == 3; }, 30000));
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT in SetUp failed, and then the window may never have
        // been made.
        if (window)
            window->QueryUnload(false);
        window.reset();
    }
    clsServer *me() const { return program().Connections ? program().Connections->Server(1) : nullptr; }
    // Type 1 selects sends and type 0 receives. The order of OpenWindows is kept, and the tests
    // rely on it when they index the result.
    QList<frmDccFile *> files(int type) const
    {
        QList<frmDccFile *> out;
        for (ChildWindow *w : program().OpenWindows->Windows())
            if (auto *f = qobject_cast<frmDccFile *>(w->Object()); f && f->strType == type)
                out << f;
        return out;
    }
    // Checks only window number count, counted from 1: with count 2 it waits for f[1] and ignores
    // f[0]. The status is compared by its start because more text can follow it.
    bool allComplete(int type, int count, const QString &status)
    {
        return waitFor(
            [&] {
                const QList<frmDccFile *> f = files(type);
                if (f.size() < count)
                    return false;
                return f[count - 1]->Status().startsWith(status);
            },
            60000);
    }
    // What the newest file window of the type says, for a failure's message.
    QString lastStatus(int type)
    {
        const QList<frmDccFile *> f = files(type);
        return f.isEmpty() ? QStringLiteral("no file window") : f.last()->Status();
    }
    // The newest send's figures, to tell a peer that never connected from a
    // transfer that stalled or one that lost its last acknowledgement.
    QString lastSend()
    {
        const QList<frmDccFile *> f = files(1);
        if (f.isEmpty())
            return QStringLiteral("no send window");
        const frmDccFile *w = f.last();
        // In a send window lngTotalReceived is reported as the bytes sent.
        return QStringLiteral("port %1, connected %2, sent %3, acknowledged %4 of %5: %6")
            .arg(w->lngPort)
            .arg(w->ConnectedState())
            .arg(w->lngTotalReceived)
            .arg(w->Acknowledged())
            .arg(w->lngFileSize)
            .arg(w->Status());
    }
    QString incoming(const QString &name) const { return folder.file(QStringLiteral("incoming/") + name); }

    TempProgramFolder folder;
    IrcServerFixture server;
    // Each send keeps its port while its window is open.
    HeldPorts dccPorts{8};
    // Declared after the folder, server and ports, so it is destroyed before them even without
    // TearDown.
    std::unique_ptr<frmMain> window;
    QStringList offers;
    // The target path and whether to resume what is already there.
    DccAcceptAnswer answer;
};

} // namespace

// Four transfers share one session: send, receive, resumed receive, resumed send. Each direction
// therefore waits for window 1 first and for window 2 later.
TEST_F(DccFilePeersTest, IrssiSendsReceivesAndResumesBothWays)
{
    IrssiPeer irssi(QStringLiteral("irs"));
    QDir().mkpath(irssi.home() + QStringLiteral("/dl"));
    // irssi must take files without a question, and continue an existing file under its own name
    // instead of saving beside it. The last resume below depends on both.
    irssi.setDccSettings("dcc_download_path = \"" + irssi.home().toUtf8() +
                         "/dl\"; dcc_autoget = \"yes\"; dcc_autoget_masks = \"*\"; dcc_autoresume = \"yes\"; "
                         "dcc_autorename = \"no\"; dcc_port = \"40001 40100\";");
    ASSERT_TRUE(irssi.start(server.port()));
    // Until irssi has logged on, nobody holds the nick that the send is addressed to.
    ASSERT_TRUE(waitFor([&] { return irssi.screen().contains("dcc file peers motd"); }, 30000)) << irssi.screen().toStdString();

    // Velmora sends; irssi takes it on its own.
    const QString out = folder.file(QStringLiteral("out/to-irssi.bin"));
    // 716817 bytes, not a multiple of 1024, so the transfer ends with a partial block.
    writeFile(out, noise(700 * 1024 + 17, 1));
    ::ParseCommands(QStringLiteral("/dcc send irs ") + out, 1);
    ASSERT_TRUE(allComplete(1, 1, QStringLiteral("DCC File Send Complete")))
        << lastSend().toStdString() << "\n" << irssi.screen().toStdString();
    const QString got = irssi.home() + QStringLiteral("/dl/to-irssi.bin");
    // The send being complete here does not mean irssi has finished its file, so the hash is
    // polled.
    ASSERT_TRUE(waitFor([&] { return sha(got) == sha(out); }, 20000)) << irssi.screen().toStdString();

    // irssi sends; the file is accepted into a folder of the test's choice.
    const QString source = irssi.home() + QStringLiteral("/from-irssi.bin");
    writeFile(source, noise(900 * 1024 + 3, 2));
    answer = {incoming(QStringLiteral("from-irssi.bin")), false};
    QDir().mkpath(folder.file(QStringLiteral("incoming")));
    irssi.type("/dcc send velmora " + source.toUtf8());
    ASSERT_TRUE(allComplete(0, 1, QStringLiteral("DCC File Receive Complete"))) << irssi.screen().toStdString();
    // Has to hold before offers[0] is read.
    ASSERT_EQ(offers.size(), 1);
    EXPECT_TRUE(offers[0].startsWith(QStringLiteral("irs!"))) << offers[0].toStdString();
    // irssi was given a full path, but the offer must carry the bare name and the exact size.
    EXPECT_TRUE(offers[0].endsWith(QStringLiteral("|from-irssi.bin|") + QString::number(900 * 1024 + 3)));
    EXPECT_EQ(sha(answer.FullPathname), sha(source));

    // A broken receive: the first part is here; velmora asks to resume and
    // connects once irssi accepted.
    const QString part = incoming(QStringLiteral("resume-me.bin"));
    const QByteArray whole = noise(600 * 1024, 3);
    const QString source2 = irssi.home() + QStringLiteral("/resume-me.bin");
    writeFile(source2, whole);
    // 250000 of 614400 bytes are present, which leaves 364400 to fetch.
    writeFile(part, whole.left(250000));
    answer = {part, true};
    // The raw log is read only for the failure message below, to show the resume exchange.
    irssi.type("/rawlog open " + irssi.home().toUtf8() + "/raw.log");
    irssi.type("/dcc send velmora " + source2.toUtf8());
    ASSERT_TRUE(allComplete(0, 2, QStringLiteral("DCC File Receive Complete")))
        << irssi.screen().toStdString() << "\nwindows " << files(0).size() << " "
        << (files(0).size() > 1 ? files(0)[1]->Status().toStdString() : std::string()) << "\n"
        << readAll(irssi.home() + QStringLiteral("/raw.log")).toStdString();
    EXPECT_EQ(sha(part), sha(source2));

    // irssi resumes a broken receive of its own from velmora.
    const QByteArray third = noise(500 * 1024 + 9, 4);
    const QString out3 = folder.file(QStringLiteral("out/again.bin"));
    writeFile(out3, third);
    // irssi already holds 123456 of 512009 bytes, so 388553 remain to be sent.
    writeFile(irssi.home() + QStringLiteral("/dl/again.bin"), third.left(123456));
    ::ParseCommands(QStringLiteral("/dcc send irs ") + out3, 1);
    ASSERT_TRUE(allComplete(1, 2, QStringLiteral("DCC File Send Complete")))
        << lastSend().toStdString() << "\n" << irssi.screen().toStdString();
    ASSERT_TRUE(waitFor([&] { return sha(irssi.home() + QStringLiteral("/dl/again.bin")) == sha(out3); }, 20000))
        << irssi.screen().toStdString();
    // The hash would also match if the whole file had been sent again; the start offset shows that
    // the send really continued.
    EXPECT_EQ(files(1)[1]->lngFileStart, 123456);
}

// One send and two receives, the second of them resumed. weechat has no screen here, so its log
// files show what it did.
TEST_F(DccFilePeersTest, WeechatSendsReceivesAndResumes)
{
    WeechatPeer weechat(QStringLiteral("wee"));
    // Without the nick in the file name and without renaming, the file lands as dl/to-wee.bin, the
    // path checked below.
    weechat.setStartup(QStringLiteral("/set xfer.file.auto_accept_files on;/set xfer.file.auto_resume on;"
                                      "/set xfer.file.download_path %1/dl;/set xfer.file.auto_rename off;"
                                      "/set xfer.file.use_nick_in_filename off")
                           .arg(weechat.home()));
    QDir().mkpath(weechat.home() + QStringLiteral("/dl"));
    ASSERT_TRUE(weechat.start(server.port()));
    ASSERT_TRUE(waitFor([&] { return weechat.log(QStringLiteral("irc.server.t.weechatlog")).contains("dcc file peers motd"); }, 30000));

    const QString out = folder.file(QStringLiteral("out/to-wee.bin"));
    writeFile(out, noise(400 * 1024 + 1, 5));
    ::ParseCommands(QStringLiteral("/dcc send wee ") + out, 1);
    ASSERT_TRUE(allComplete(1, 1, QStringLiteral("DCC File Send Complete")))
        << lastSend().toStdString() << "\n"
        << weechat.log(QStringLiteral("core.weechat.weechatlog")).toStdString() << filesBelow(weechat.home()).toStdString();
    ASSERT_TRUE(waitFor([&] { return sha(weechat.home() + QStringLiteral("/dl/to-wee.bin")) == sha(out); }, 20000))
        << filesBelow(weechat.home()).toStdString();

    const QString source = weechat.home() + QStringLiteral("/from-wee.bin");
    writeFile(source, noise(300 * 1024 + 7, 6));
    QDir().mkpath(folder.file(QStringLiteral("incoming")));
    answer = {incoming(QStringLiteral("from-wee.bin")), false};
    // The part before the star names the weechat buffer that runs the command, here the server's
    // own.
    weechat.command(QStringLiteral("irc.server.t */dcc send velmora ") + source);
    ASSERT_TRUE(allComplete(0, 1, QStringLiteral("DCC File Receive Complete"))) << lastStatus(0).toStdString() << "\n"
        << weechat.log(QStringLiteral("core.weechat.weechatlog")).toStdString();
    EXPECT_EQ(sha(answer.FullPathname), sha(source));

    // A broken receive continued from weechat.
    const QByteArray whole = noise(350 * 1024, 7);
    const QString source2 = weechat.home() + QStringLiteral("/again.bin");
    writeFile(source2, whole);
    // 100000 of 358400 bytes are kept, so 258400 must come from weechat.
    writeFile(incoming(QStringLiteral("again.bin")), whole.left(100000));
    answer = {incoming(QStringLiteral("again.bin")), true};
    weechat.command(QStringLiteral("irc.server.t */dcc send velmora ") + source2);
    ASSERT_TRUE(allComplete(0, 2, QStringLiteral("DCC File Receive Complete"))) << lastStatus(0).toStdString() << "\n"
        << weechat.log(QStringLiteral("core.weechat.weechatlog")).toStdString();
    // Covers the kept part and the appended part together: a wrong offset would change the hash.
    EXPECT_EQ(sha(incoming(QStringLiteral("again.bin"))), sha(source2));
}
