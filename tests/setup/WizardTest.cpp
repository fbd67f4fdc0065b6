// The first-start wizard driven through its widgets on a temporary program
// folder: the three steps, what Finish writes, and what it refuses.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "core/IniHelpers.h"
#include "setup/frmTrevalin.h"
#include "support/TempProgramFolder.h"
#include "SetupTestSupport.h"

namespace {

// Clicks and types into a real setup window, then reads back the ini files it left on disk. Files
// that set the starting state go into the folder before open(), which builds a window on that
// folder; next(), back(), tick() and runThrough() then work its widgets by object name, and
// servers() and settings() read the result. Windows opened in turn within one test share the
// folder and the prompter, so files and recorded boxes carry over until the test removes or clears
// them. runThrough() must start on step 0.
class Wizard : public ::testing::Test {
protected:
    // Looks the widget up by its Qt object name, so renaming a widget in the form breaks these
    // tests at run time, not at compile time. The expectation puts the missing name in the failure
    // text; it doesn't stop the test.
    template <class T>
    T *child(const char *name)
    {
        T *w = window->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void open(const QStringList &arguments = {})
    {
        // The new window is built before the assignment destroys the previous one, so for a moment
        // two exist on the same folder.
        window = std::make_unique<frmTrevalin>(folder.path(), arguments, prompts);
        window->show();
    }
    void next() { QTest::mouseClick(child<QToolButton>("cmdNext"), Qt::LeftButton); }
    // A click on the box or circle of a check box or option button.
    void tick(const char *name)
    {
        // The common base class finds check boxes and option buttons alike.
        QAbstractButton *b = child<QAbstractButton>(name);
        // QTest clicks the widget's centre by default, which on a wide box can lie beyond its
        // label and toggle nothing; 8 pixels from the left edge, at half height, lands on the
        // indicator.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    }
    void back() { QTest::mouseClick(child<QToolButton>("cmdBack"), Qt::LeftButton); }
    // Step 0 to the end: nickname typed (Enter), server typed, Next, Next.
    void runThrough(const QString &nick, const QString &server, bool beginner = true, bool profiles = false)
    {
        QLineEdit *txt = child<QLineEdit>("txtData");
        // Step 0 opens with a nickname already filled in; without this the typed one would be
        // added to it.
        txt->clear();
        QTest::keyClicks(txt, nick);
        QTest::keyClick(txt, Qt::Key_Return);
        // A failed ASSERT leaves runThrough() but not the test that called it, so the caller's own
        // checks still run and may fail as well.
        ASSERT_EQ(window->CurrentStep(), 1);
        QComboBox *cmb = child<QComboBox>("cmbData");
        cmb->setEditText(QString());
        // Real key presses go through the line edit and its completion, which setting the text
        // directly would bypass.
        QTest::keyClicks(cmb->lineEdit(), server);
        next();
        ASSERT_EQ(window->CurrentStep(), 2);
        // The last step comes up with the beginner choice already made, so a click is needed just
        // for the expert.
        if (!beginner)
            tick("optYes");
        if (profiles)
            tick("chkMulti");
        // On step 2 the same button finishes: the files are written and the window closes.
        next();
    }
    QString servers(const QString &section, const QString &key, const QString &file = QStringLiteral("servers.ini"))
    {
        return ReadINI(folder.file(file), section, key, QStringLiteral("<none>"));
    }
    QString settings(const QString &section, const QString &key, const QString &file = QStringLiteral("velmora.ini"))
    {
        return ReadINI(folder.file(file), section, key, QStringLiteral("<none>"));
    }

    TempProgramFolder folder;
    RecordingPrompter prompts;
    // Declared last so that it is destroyed first, while the folder and the prompter it was given
    // still exist.
    std::unique_ptr<frmTrevalin> window;
};

} // namespace

TEST_F(Wizard, OpensOnTheNicknameStepWithAGuestName)
{
    open();
    ASSERT_TRUE(window->Usable());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Velmora First Time Setup"));
    EXPECT_EQ(window->CurrentStep(), 0);
    EXPECT_EQ(child<QLabel>("lblHeader")->text(), QStringLiteral("Nick Name"));
    const QString nick = child<QLineEdit>("txtData")->text();
    ASSERT_TRUE(nick.startsWith(QStringLiteral("Guest_")));
    // "Guest_" has six characters, so the number starts at index 6; toInt() gives 0 for anything
    // that is no number, which the range check then refuses.
    const int n = nick.mid(6).toInt();
    EXPECT_TRUE(n >= 1 && n <= 1000) << nick.toStdString();
    EXPECT_TRUE(child<QToolButton>("cmdBack")->isHidden());
    EXPECT_TRUE(child<QComboBox>("cmbData")->isHidden());
    EXPECT_EQ(child<QComboBox>("cmbData")->count(), 7);
    // The first choice is a network reached over TLS, and the boxes say so.
    EXPECT_EQ(child<QComboBox>("cmbData")->currentText(), QStringLiteral("irc.libera.chat"));
    EXPECT_TRUE(child<QCheckBox>("chkSSL")->isChecked());
    EXPECT_EQ(child<QLineEdit>("txtPort")->text(), QStringLiteral("6697"));
}

// Picking a built-in server from the list, or typing its whole name, sets
// how it is reached; a name typed in other letter case stays as typed.
TEST_F(Wizard, BuiltInServersSetTheTlsBoxAndTypedNamesKeepTheirCase)
{
    open();
    QTest::keyClick(child<QLineEdit>("txtData"), Qt::Key_Return);
    ASSERT_EQ(window->CurrentStep(), 1);
    QComboBox *cmb = child<QComboBox>("cmbData");
    QCheckBox *tls = child<QCheckBox>("chkSSL");
    QLineEdit *port = child<QLineEdit>("txtPort");
    struct Pick {
        const char *server;
        bool tls;
        const char *port;
    };
    // The picks alternate between plain and TLS, starting from the TLS server preselected, so each
    // one has to change both boxes and a stale value can't pass.
    for (const Pick &p : {Pick{"irc.quakenet.org", false, "6667"}, Pick{"irc.oftc.net", true, "6697"},
                          Pick{"us.brasnet.org", false, "6667"}, Pick{"irc.libera.chat", true, "6697"}}) {
        SCOPED_TRACE(p.server);
        const int row = cmb->findText(QLatin1String(p.server));
        // findText() gives -1 for a name that is not in the list.
        ASSERT_GE(row, 0);
        cmb->setCurrentIndex(row);
        // Qt emits textActivated for a user's choice but not for setCurrentIndex(), so the test
        // sends it itself.
        emit cmb->textActivated(cmb->currentText());
        EXPECT_EQ(tls->isChecked(), p.tls);
        EXPECT_EQ(port->text(), QLatin1String(p.port));
    }
    // Typed in full, key by key, through the box's completion.
    cmb->setEditText(QString());
    QTest::keyClicks(cmb->lineEdit(), QStringLiteral("irc.undernet.org"));
    EXPECT_EQ(cmb->currentText(), QStringLiteral("irc.undernet.org"));
    // The last pick left the box ticked, so finding it clear shows that typing the name alone
    // changed it.
    EXPECT_FALSE(tls->isChecked());
    // The completion offers the list's lower-case name; what was typed stays.
    cmb->setEditText(QString());
    QTest::keyClicks(cmb->lineEdit(), QStringLiteral("IRC.QuakeNet.org"));
    EXPECT_EQ(cmb->currentText(), QStringLiteral("IRC.QuakeNet.org"));
    // End is a key with which an inline completion can be accepted; even then the typed capitals
    // must stay.
    QTest::keyClick(cmb->lineEdit(), Qt::Key_End);
    EXPECT_EQ(cmb->currentText(), QStringLiteral("IRC.QuakeNet.org"));
    next();
    next();
    EXPECT_EQ(servers("1", "ServerName"), "IRC.QuakeNet.org");
}

// Which sections Finish writes for the server the user ends with: the chosen
// one first, then the built-in ones it is not (exact comparison), with the
// QuakeNet server's auto-join wherever it lands, and on section 1 when the
// chosen text is QuakeNet's in any case.
TEST_F(Wizard, FinishWritesTheChosenServerFirstThenTheBuiltInOnes)
{
    struct Case {
        const char *server;
        QStringList names;    // sections 1..n
        QList<int> autoJoins; // sections with #velmora
        const char *port = nullptr; // section 1's Port; none otherwise
        bool tls = true;      // section 1's UseSSL: a name that is not built
                              // in keeps the first choice's TLS box
    };
    const QStringList builtIn{"irc.libera.chat", "irc.oftc.net",   "irc.quakenet.org", "irc.undernet.org",
                              "us.brasnet.org",  "us.chatnet.org", "irc.qeast.net"};
    const QStringList tlsBuiltIn{"irc.libera.chat", "irc.oftc.net"};
    // Removing a name keeps the order of the rest, and the expected section numbers depend on that
    // order.
    QStringList withoutChatNet = builtIn;
    withoutChatNet.removeAll(QStringLiteral("us.chatnet.org"));
    QStringList withoutQuakeNet = builtIn;
    withoutQuakeNet.removeAll(QStringLiteral("irc.quakenet.org"));
    QStringList withoutLibera = builtIn;
    withoutLibera.removeAll(QStringLiteral("irc.libera.chat"));
    // Section numbers follow from the lists. With us.chatnet.org chosen, libera is 2, oftc 3 and
    // QuakeNet 4, seven in total. A name not built in pushes all seven down, giving eight sections
    // with QuakeNet again at 4. Port 6667 is expected to leave no Port key, even when typed as in
    // "irc.example.net:6667". A bare "::1" is an address as a whole, not a host with a port.
    const Case cases[] = {
        {"irc.quakenet.org", QStringList{"irc.quakenet.org"} + withoutQuakeNet, {1}, nullptr, false},
        {"us.chatnet.org", QStringList{"us.chatnet.org"} + withoutChatNet, {4}, nullptr, false},
        {"irc.libera.chat", QStringList{"irc.libera.chat"} + withoutLibera, {3}, "6697"},
        {"irc.example.net", QStringList{"irc.example.net"} + builtIn, {4}, "6697"},
        {"IRC.QuakeNet.org", QStringList{"IRC.QuakeNet.org"} + builtIn, {1, 4}, "6697"},
        // A port typed with the server goes to the port key.
        {"127.0.0.1:34001", QStringList{"127.0.0.1"} + builtIn, {4}, "34001"},
        {"[::1]:6697", QStringList{"::1"} + builtIn, {4}, "6697"},
        {"irc.quakenet.org:6668", QStringList{"irc.quakenet.org"} + withoutQuakeNet, {1}, "6668", false},
        {"irc.example.net:6667", QStringList{"irc.example.net"} + builtIn, {4}},
        {"localhost:34002", QStringList{"localhost"} + builtIn, {4}, "34002"},
        {"::1", QStringList{"::1"} + builtIn, {4}, "6697"},
        {"[::1]", QStringList{"::1"} + builtIn, {4}, "6697"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server);
        // The cases differ in length: after one with eight sections, an old section 8 would
        // survive into one with seven and fail the check past the end.
        QFile::remove(folder.file(QStringLiteral("servers.ini")));
        open();
        runThrough(QStringLiteral("Anna"), QLatin1String(c.server));
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(servers("ServerList", "List"), QString::number(c.names.size()));
        for (int i = 0; i < c.names.size(); ++i) {
            const QString s = QString::number(i + 1);
            SCOPED_TRACE(s.toStdString());
            EXPECT_EQ(servers(s, "ServerName"), c.names[i]);
            EXPECT_EQ(servers(s, "Nickname"), "Anna");
            EXPECT_EQ(servers(s, "AltNickName"), "Anna_");
            EXPECT_EQ(servers(s, "AwayNick"), "Anna[A]");
            EXPECT_EQ(servers(s, "QuitMessage"), "$randquit");
            EXPECT_EQ(servers(s, "ShowMOTD"), "1");
            // Section 1 takes its TLS setting and port from what the user left in the boxes, so
            // the built-in values are expected from section 2 on.
            const bool builtInTls = i > 0 && tlsBuiltIn.contains(c.names[i]);
            const QString port = i == 0 && c.port ? QLatin1String(c.port) : builtInTls ? QLatin1String("6697") : QLatin1String("<none>");
            EXPECT_EQ(servers(s, "Port"), port);
            EXPECT_EQ(servers(s, "UseSSL"), (i == 0 ? c.tls : builtInTls) ? "1" : "<none>");
            const bool joins = c.autoJoins.contains(i + 1);
            EXPECT_EQ(servers(s, "AutoJoinListEnable"), joins ? "1" : "<none>");
            EXPECT_EQ(servers(s, "AutoJoinList"), joins ? "#velmora" : "<none>");
        }
        // The section after the last must not exist: the count under ServerList and the sections
        // written have to agree.
        EXPECT_EQ(servers(QString::number(c.names.size() + 1), "ServerName"), "<none>");
        EXPECT_EQ(settings("Main Settings", "DefaultNickName"), "Anna");
    }
}

TEST_F(Wizard, ThePortBoxGivesTheServersPortAndRefusesWhatIsNoPort)
{
    open();
    QTest::keyClick(child<QLineEdit>("txtData"), Qt::Key_Return);
    ASSERT_EQ(window->CurrentStep(), 1);
    QLineEdit *port = child<QLineEdit>("txtPort");
    EXPECT_TRUE(port->isVisible());
    EXPECT_EQ(port->text(), QStringLiteral("6697"));
    child<QComboBox>("cmbData")->setEditText(QStringLiteral("irc.example.net"));
    // One value below the port range, one above its end at 65535, one that is no number, and an
    // empty box.
    for (const char *bad : {"0", "70000", "x", ""}) {
        port->setText(QLatin1String(bad));
        // Cleared on each round so that a size of 1 below means this attempt showed exactly one
        // box.
        prompts.boxes.clear();
        QTest::keyClick(port, Qt::Key_Return);
        EXPECT_EQ(window->CurrentStep(), 1) << bad;
        ASSERT_EQ(prompts.boxes.size(), 1) << bad;
        EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Server Port"));
    }
    // A port typed with the server is refused as the port box's is.
    port->setText(QStringLiteral("6667"));
    // The port box holds a valid 6667 here, so the refusal can come only from the text after the
    // colon. "localhost:" counts as a port left empty, not as a plain host name.
    for (const char *bad : {"irc.example.org:70000", "irc.example.net:abc", "[::1]:0", "localhost:"}) {
        child<QComboBox>("cmbData")->setEditText(QLatin1String(bad));
        prompts.boxes.clear();
        next();
        EXPECT_EQ(window->CurrentStep(), 1) << bad;
        ASSERT_EQ(prompts.boxes.size(), 1) << bad;
        EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Server Port"));
    }
    // "host:port" in the server box fills both boxes when the step is left.
    child<QComboBox>("cmbData")->setEditText(QStringLiteral("irc.example.net:7000"));
    // The two boxes disagree on purpose: the 7000 typed with the server has to win over this 6667.
    port->setText(QStringLiteral("6667"));
    next();
    ASSERT_EQ(window->CurrentStep(), 2);
    back();
    EXPECT_EQ(child<QComboBox>("cmbData")->currentText(), QStringLiteral("irc.example.net"));
    EXPECT_EQ(port->text(), QStringLiteral("7000"));
    // The server box now holds the bare host, so the port box decides this time, and the spaces
    // around its number are dropped.
    port->setText(QStringLiteral(" 6697 "));
    next();
    next();
    EXPECT_EQ(servers("1", "ServerName"), "irc.example.net");
    EXPECT_EQ(servers("1", "Port"), "6697");
}

TEST_F(Wizard, NicknameIsCleanedAndOneMadeOnlyOfRemovedCharactersIsRefused)
{
    open();
    QLineEdit *txt = child<QLineEdit>("txtData");
    // Empty, spaces alone, and a string made of nothing but characters the cleaning takes out:
    // each leaves no nickname.
    for (const char *refused : {"", "   ", " #`,\" "}) {
        SCOPED_TRACE(refused);
        txt->setText(QLatin1String(refused));
        prompts.boxes.clear();
        QTest::keyClick(txt, Qt::Key_Return);
        EXPECT_EQ(window->CurrentStep(), 0);
        ASSERT_EQ(prompts.boxes.size(), 1);
        EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("You must enter a valid nickname"));
        EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Select Nickname"));
    }
    runThrough(QStringLiteral("\"Jo e,#`"), QStringLiteral("irc.quakenet.org"));
    EXPECT_EQ(servers("1", "Nickname"), "Joe");
    // With QuakeNet in section 1, libera is 2 and oftc 3, so this shows that the cleaned nickname
    // also reaches a server the user did not choose.
    EXPECT_EQ(servers("3", "AwayNick"), "Joe[A]");
    EXPECT_EQ(settings("Main Settings", "DefaultNickName"), "Joe");
    // The files may later hold passwords.
    EXPECT_EQ(QFileInfo(folder.file("servers.ini")).permissions().toInt() & 0x0077, 0);
}

TEST_F(Wizard, BackKeepsTheServerAndTheNicknameTakenWhenLeavingStepZero)
{
    open();
    QLineEdit *txt = child<QLineEdit>("txtData");
    txt->setText(QStringLiteral("Anna"));
    next();
    child<QComboBox>("cmbData")->setEditText(QStringLiteral("irc.example.net"));
    // Typed into the nickname box while the server box lies over it: not taken.
    txt->setText(QStringLiteral("Other"));
    next();
    EXPECT_EQ(child<QLabel>("lblHeader")->text(), QStringLiteral("Done"));
    EXPECT_TRUE(child<QRadioButton>("optNo")->isChecked());
    // Moves the choice away from its default, so that the last check of this test can tell a reset
    // from a button never touched.
    tick("optYes");
    EXPECT_TRUE(child<QRadioButton>("optYes")->isChecked());
    back();
    EXPECT_EQ(window->CurrentStep(), 1);
    EXPECT_EQ(child<QComboBox>("cmbData")->currentText(), QStringLiteral("irc.example.net"));
    back();
    EXPECT_EQ(window->CurrentStep(), 0);
    // Going back puts the nickname taken earlier into the box again, over the "Other" typed
    // meanwhile.
    EXPECT_EQ(txt->text(), QStringLiteral("Anna"));
    next();
    next();
    // Every visit to the last step starts from "beginner".
    EXPECT_TRUE(child<QRadioButton>("optNo")->isChecked());
}

TEST_F(Wizard, ClosingBeforeFinishWritesNothing)
{
    // The step is also the number of Next clicks before closing; at 2 the last page is showing but
    // its button has not been pressed.
    for (int step = 0; step <= 2; ++step) {
        open();
        for (int i = 0; i < step; ++i)
            next();
        window->close();
    }
    EXPECT_EQ(FilesIn(folder.path()), QStringList{});
}

TEST_F(Wizard, BeginnerMarkAndTheProfilesSwitch)
{
    // An expert loses the tips left from before; the profiles box is offered
    // while profiles are off and, ticked, switches them on with a notice.
    folder.write(QStringLiteral("velmora.ini"), "[Beginner]\nShowTips=3\n[Main Settings]\nUserProfiles=0\n");
    open();
    runThrough(QStringLiteral("Anna"), QStringLiteral("irc.quakenet.org"), false, true);
    // The ShowTips=3 written before must be gone, not set to 0: a missing key is what marks an
    // expert.
    EXPECT_EQ(settings("Beginner", "ShowTips"), "<none>");
    EXPECT_EQ(settings("Main Settings", "UserProfiles"), "1");
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("Velmora will need to be re-started for Profiles to go into effect"));
    EXPECT_EQ(prompts.boxes[0].style, int(Prompter::OkOnly) + int(Prompter::Critical));

    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\n");
    open();
    runThrough(QStringLiteral("Anna"), QStringLiteral("irc.quakenet.org"));
    EXPECT_EQ(settings("Beginner", "ShowTips"), "5");
    // The file had no UserProfiles key before this run, so the 0 was written by the wizard for the
    // box left unticked.
    EXPECT_EQ(settings("Main Settings", "UserProfiles"), "0");
    // The boxes were not cleared between the two runs, so a count still at 1 means the second run
    // showed no notice.
    EXPECT_EQ(prompts.boxes.size(), 1);
}

TEST_F(Wizard, ProfileModeWritesTheProfilesPairOfFiles)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=1\n");
    // The spaces around the argument are trimmed before it serves as profile name and first
    // nickname.
    open({QStringLiteral(" bob-2 ")});
    ASSERT_TRUE(window->Usable());
    EXPECT_EQ(child<QLineEdit>("txtData")->text(), QStringLiteral("bob-2"));
    // The files stay the profile's whatever nickname is chosen.
    runThrough(QStringLiteral("Robert"), QStringLiteral("irc.quakenet.org"));
    // Profiles are already on, so the box that would switch them on is not offered.
    EXPECT_TRUE(child<QCheckBox>("chkMulti")->isHidden());
    EXPECT_EQ(servers("1", "Nickname", "Profiles/bob-2_servers.ini"), "Robert");
    EXPECT_EQ(servers("ServerList", "List", "Profiles/bob-2_servers.ini"), "7");
    EXPECT_EQ(settings("Main Settings", "DefaultNickName", "Profiles/bob-2_velmora.ini"), "Robert");
    EXPECT_EQ(settings("Beginner", "ShowTips", "Profiles/bob-2_velmora.ini"), "5");
    EXPECT_FALSE(QFile::exists(folder.file("servers.ini")));
    // Compared byte for byte: in profile mode the shared settings file is read but must not be
    // rewritten.
    EXPECT_EQ(folder.read("velmora.ini"), QByteArray("[Main Settings]\nUserProfiles=1\n"));
}

TEST_F(Wizard, AProfileArgumentThatNamesNoProfileIsLoggedAndWritesNothing)
{
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=1\n");
    // "../evil" would climb out of the Profiles folder, "my_room" contains the underscore that
    // joins profile and file name, "a b" has a space inside where trimming doesn't reach, and
    // "x=1" an equals sign.
    for (const char *bad : {"../evil", "my_room", "a b", "x=1"}) {
        SCOPED_TRACE(bad);
        open({QLatin1String(bad)});
        EXPECT_FALSE(window->Usable());
        // The last page is step 2, so this sends an unusable wizard past the end without its
        // buttons; still no profile file may appear.
        window->setCurrentStep(3);
    }
    // A folder that does not exist gives an empty list too, so this holds whether or not Profiles
    // was created.
    EXPECT_EQ(FilesIn(folder.file("Profiles")), QStringList{});
    // Where "Profiles/../evil_servers.ini" would have ended up.
    EXPECT_FALSE(QFile::exists(folder.file("evil_servers.ini")));
    const QByteArray log = folder.read(QStringLiteral("logs/trevalin-errors.txt"));
    // One line ending for each of the four refused arguments, so each was logged once.
    EXPECT_EQ(log.count("\r\n"), 4);
    EXPECT_TRUE(log.contains(":Module: frmMain Function: Form_Load Error Number:5 : ")) << log.constData();
}

TEST_F(Wizard, WithProfilesOffTheArgumentIsIgnored)
{
    // No velmora.ini exists in the folder here, which counts as profiles being off.
    open({QStringLiteral("bob")});
    EXPECT_TRUE(child<QLineEdit>("txtData")->text().startsWith(QStringLiteral("Guest_")));
    runThrough(QStringLiteral("Anna"), QStringLiteral("irc.quakenet.org"));
    EXPECT_EQ(servers("1", "Nickname"), "Anna");
    EXPECT_FALSE(QFile::exists(folder.file("Profiles/bob_servers.ini")));
}
