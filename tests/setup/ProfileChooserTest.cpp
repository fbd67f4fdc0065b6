// The profile chooser on a temporary program folder: Add writes a profile's
// files, Remove takes exactly one profile's files, Start hands the profile's
// files to the chat client (the built Velmora5, started for real).
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/IniHelpers.h"
#include "setup/frmProfile.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "SetupTestSupport.h"

namespace {

// Drives the profile chooser through its real buttons, with queued answers in place of dialogs and
// a callback that keeps each start as program, arguments and working folder. A test first fills
// the temporary folder, then opens the window, queues an answer before the click that asks for it,
// and afterwards compares the window's list, the [Profiles] section, the files on disk, the
// recorded boxes and the launches. One test passes a callback that really starts the client, so it
// builds its first window itself instead of calling open().
struct Launch {
    QString program;
    QStringList arguments;
    QString folder;
};

class Chooser : public ::testing::Test {
protected:
    // Can be called again within a test: the new window replaces the old one and has to find its
    // profiles on disk. The callback only records the launch and reports success, so no process
    // runs.
    void open()
    {
        window = std::make_unique<frmProfile>(folder.path(), prompts,
                                              [this](const QString &p, const QStringList &a, const QString &f) {
                                                  launches.append({p, a, f});
                                                  return true;
                                              });
        window->show();
    }
    QListWidget *list() { return window->findChild<QListWidget *>(QStringLiteral("lstProfiles")); }
    // Takes the button's object name and needs a window to exist. QTest delivers the click
    // synchronously, so the button's clicked signal has been emitted by the time this returns.
    void click(const char *button)
    {
        QTest::mouseClick(window->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
    }
    // The answer has to be in the queue before the click, because the prompt is answered while the
    // click is still being handled.
    void add(const QString &answer)
    {
        prompts.typed.push_back(answer);
        click("cmdAdd");
    }
    // The exact match keeps "bob" from also finding "bob-2". A failed ASSERT leaves only this
    // helper; the calling test runs on.
    void select(const QString &name)
    {
        const auto items = list()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        list()->setCurrentItem(items.first());
    }
    // The entries come back as key=value, joined by a NUL character, with none after the last one.
    QString profilesSection() { return ReadINISection(folder.file("velmora.ini"), QStringLiteral("Profiles")); }

    TempProgramFolder folder;
    RecordingPrompter prompts;
    QList<Launch> launches;
    // Declared last so that it is destroyed first, while the prompter it was given and the launch
    // list its callback appends to still exist.
    std::unique_ptr<frmProfile> window;
};

} // namespace

TEST_F(Chooser, AddWritesTheProfilesPopupAliasAndSettingsFiles)
{
    folder.write(QStringLiteral("velmora.ini"), "[Profiles]\nann=1\n");
    open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Velmora Profiles"));
    EXPECT_EQ(window->Profiles(), QStringList{"ann"});
    // Blanks inside the name are dropped as well as those around it: "  bo b " becomes "bob".
    add(QStringLiteral("  bo b "));
    ASSERT_EQ(prompts.inputs.size(), 1);
    EXPECT_EQ(prompts.inputs[0].text, QStringLiteral("Enter Username ( NO spaces )"));
    EXPECT_EQ(prompts.inputs[0].title, QStringLiteral("Add User Profile"));
    EXPECT_EQ(window->Profiles(), (QStringList{"ann", "bob"}));
    EXPECT_EQ(profilesSection(), QStringLiteral("ann=1") + QChar(0) + QStringLiteral("bob=1"));
    EXPECT_EQ(FilesIn(folder.file("Profiles")),
              (QStringList{"bob_aliases.ini", "bob_pop-channel.ini", "bob_pop-console.ini", "bob_pop-nicklist.ini",
                           "bob_velmora.ini"}));
    // The settings file refers to the popup file relative to the program folder and with a
    // backslash, although the file itself is found under Profiles/.
    EXPECT_EQ(ReadINI(folder.file("Profiles/bob_velmora.ini"), "PopupMenus", "NickList"),
              QStringLiteral("Profiles\\bob_pop-nicklist.ini"));
    // A new profile's four files, byte for byte.
    EXPECT_EQ(folder.read("Profiles/bob_pop-console.ini"),
              "Server Commands\r\n.Server links: links\r\n.Message of the Day:motd\r\n");
    EXPECT_EQ(folder.read("Profiles/bob_pop-channel.ini"),
              "Channel CTCPs\r\n.Ping:ctcp # PING\r\n.Version:ctcp # VERSION\r\nAdditional CTCPs\r\n"
              ".Clientinfo:ctcp # CLIENTINFO\r\n.Userinfo:ctcp # USERINFO\r\n.Time:ctcp # TIME\r\nUndernet\r\n"
              ".Banlist:msg x banlist #\r\n");
    EXPECT_EQ(folder.read("Profiles/bob_pop-nicklist.ini"),
              "Information\r\n.Whois user:whois $nick\r\n.User Info:userinfo $nick\r\nCommands\r\n"
              ".Query user:query $nick\r\nOP Commands\r\n.Voice user:mode # +v $nick\r\n"
              ".DeVoice user:mode # -v $nick\r\n.Op user:mode # +o $nick\r\n.Deop user:mode # -o $nick\r\n"
              "CTCP\r\n.Ping:PING $nick\r\n.Version:VERSION $nick\r\n");
    EXPECT_EQ(folder.read("Profiles/bob_aliases.ini"),
              "/op:/mode # +o $1\r\n/deop:/mode # -o $1\r\n/b:/ban # $1\r\n/j:/join #$1 $2-\r\n/n:/names #$1\r\n"
              "/w:/whois $1 $1\r\n/k:/kick # $1-\r\n/q:/query $1\r\n/send:/dcc send $1-\r\n/chat:/dcc chat $1\r\n"
              "/nickserv:/msg nickserv $1-\r\n/chanserv:/msg chanserv $1-\r\n/memoserv:/msg memoserv $1-\r\n"
              "/v:/version $1\r\n/modex://mode $me +x\r\n");
    // Qt keeps each permission class in one hex digit, so 0x0077 covers group and others. A file
    // of mode 0600 gives 0x6600 and passes; mode 0644 gives 0x6644, leaves 0x0044 and fails.
    for (const QString &f : FilesIn(folder.file("Profiles")))
        EXPECT_EQ(QFileInfo(folder.file("Profiles/" + f)).permissions().toInt() & 0x0077, 0) << f.toStdString();
    EXPECT_TRUE(prompts.boxes.isEmpty());
}

TEST_F(Chooser, AddKeepsAProfileFileTheUserAlreadyHas)
{
    // Only the aliases file exists and no [Profiles] entry names cy, so Add must accept the name
    // and then decide file by file: keep this one, write the others.
    folder.write(QStringLiteral("Profiles/cy_aliases.ini"), "/hi:/say hi\r\n");
    open();
    add(QStringLiteral("cy"));
    EXPECT_EQ(window->Profiles(), QStringList{"cy"});
    EXPECT_EQ(folder.read("Profiles/cy_aliases.ini"), "/hi:/say hi\r\n");
    EXPECT_TRUE(folder.read("Profiles/cy_pop-console.ini").startsWith("Server Commands\r\n"));
}

TEST_F(Chooser, NamesThatCannotNameAProfileAreRefused)
{
    open();
    // The profile that the two "Username Exists" cases collide with.
    add(QStringLiteral("Bob"));
    struct Case {
        const char *answer;
        const char *title; // the box that refuses it, or nullptr when nothing is asked
    };
    // Blanks are dropped before names are compared, so " B O B " becomes "BOB" and equals "Bob"
    // without regard to case. The characters '=', '[' and a leading ';' have a meaning of their
    // own in an ini line, and "../up" would lead out of the Profiles folder.
    const Case cases[] = {
        {"bob", "Username Exists"},        // letter case does not make another profile
        {" B O B ", "Username Exists"},
        {"bob_2", "Add User Profile"},     // '_' separates name and file kind
        {"../up", "Add User Profile"},
        {"a=b", "Add User Profile"},
        {"[x]", "Add User Profile"},
        {";c", "Add User Profile"},
        {"   ", "Add User Profile"},       // blanks only: no empty profile
        {"", nullptr},                     // an empty answer ends Add
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // Emptied for each case so that the count below covers this answer alone.
        prompts.boxes.clear();
        add(QLatin1String(c.answer));
        if (c.title) {
            ASSERT_EQ(prompts.boxes.size(), 1);
            EXPECT_EQ(prompts.boxes[0].title, QLatin1String(c.title));
            EXPECT_EQ(prompts.boxes[0].style, int(Prompter::OkOnly) + int(Prompter::Critical));
        } else {
            EXPECT_TRUE(prompts.boxes.isEmpty());
        }
    }
    // nullopt is a cancelled prompt, distinct from the empty string in the table; both must leave
    // the profiles unchanged.
    prompts.typed.push_back(std::nullopt); // Cancel
    click("cmdAdd");
    EXPECT_EQ(window->Profiles(), QStringList{"Bob"});
    EXPECT_EQ(profilesSection(), QStringLiteral("Bob=1"));
    // Bob's own five files, so no refused name left one behind.
    EXPECT_EQ(FilesIn(folder.file("Profiles")).size(), 5);
    // Where "../up" would have landed: Profiles/../up_velmora.ini is up_velmora.ini in the program
    // folder.
    EXPECT_FALSE(QFile::exists(folder.file("up_velmora.ini")));
}

TEST_F(Chooser, StartRunsTheClientWithTheProfileAndRemoveTakesOnlyTheOtherProfilesFiles)
{
    const QString built = QStringLiteral(VELMORA5_PROGRAM);
    // The chooser starts the Velmora5 that lies in the program folder, so the built client has to
    // be copied there.
    ASSERT_TRUE(QFile::copy(built, folder.file("Velmora5")));
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=1\n");
    QProcess client;
    window = std::make_unique<frmProfile>(folder.path(), prompts,
                                          [&](const QString &p, const QStringList &a, const QString &f) {
                                              launches.append({p, a, f});
                                              client.setWorkingDirectory(f);
                                              client.start(p, a);
                                              // Gives the window the real outcome of the start,
                                              // waiting up to ten seconds for it.
                                              return client.waitForStarted(10000);
                                          });
    window->show();
    add(QStringLiteral("bob"));
    // One name is the beginning of the other, so a removal or selection that confuses the two
    // shows up below.
    add(QStringLiteral("bob-2"));
    // Files a profile gets later from the client and the wizard.
    for (const char *name : {"bob_servers.ini", "bob-2_servers.ini", "bob-2_channel.ini", "bob-2_identifiers.ini"})
        folder.write(QStringLiteral("Profiles/") + QLatin1String(name), "[ServerList]\nList=0\n");
    // Starts with the profile's name but lacks the '_' that ends it in a profile's file names, so
    // Remove must leave it alone.
    folder.write(QStringLiteral("Profiles/bob-2-notes.txt"), "mine\n");

    select(QStringLiteral("bob"));
    click("cmdStart");
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0].program, folder.file("Velmora5"));
    // The arguments are bare file names without the Profiles folder. The servers, identifiers and
    // channel files are named whether or not they exist yet.
    EXPECT_EQ(launches[0].arguments.join(' '),
              QStringLiteral("-m bob_velmora.ini -s bob_servers.ini -a bob_aliases.ini -i bob_identifiers.ini -c "
                             "bob_channel.ini"));
    EXPECT_EQ(launches[0].folder, folder.path());
    EXPECT_FALSE(window->isVisible());
    // The client loads on bob's files: its last start-up write lands in
    // bob's settings file, not the program folder's.
    const bool loaded = waitFor(
        [&] {
            return ReadINI(folder.file("Profiles/bob_velmora.ini"), "Main Settings", "StartupLog") == "1" ||
                client.state() == QProcess::NotRunning;
        },
        60000);
    // The client is stopped before the ASSERT, which would otherwise leave the test with the
    // process still running.
    client.terminate();
    client.waitForFinished(20000);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(ReadINI(folder.file("Profiles/bob_velmora.ini"), "Main Settings", "StartupLog"), "1")
        << client.readAllStandardError().constData();
    EXPECT_EQ(ReadINI(folder.file("velmora.ini"), "Main Settings", "StartupLog"), "");

    // Replaces the window whose callback starts the local client with one that only records, and
    // shows that both profiles are read back from disk.
    open();
    EXPECT_EQ(window->Profiles(), (QStringList{"bob", "bob-2"}));
    select(QStringLiteral("bob-2"));
    click("cmdRemove");
    EXPECT_EQ(window->Profiles(), QStringList{"bob"});
    EXPECT_EQ(profilesSection(), QStringLiteral("bob=1"));
    // Listed once after the removal; the checks below cover both sides, what must remain and what
    // must be gone.
    const QStringList left = FilesIn(folder.file("Profiles"));
    EXPECT_TRUE(left.contains("bob-2-notes.txt"));
    for (const char *suffix : {"_velmora.ini", "_servers.ini", "_aliases.ini", "_pop-console.ini",
                                  "_pop-channel.ini", "_pop-nicklist.ini"})
        EXPECT_TRUE(left.contains(QStringLiteral("bob") + QLatin1String(suffix))) << suffix;
    for (const QString &f : left)
        EXPECT_FALSE(f.startsWith("bob-2_")) << f.toStdString();
}

TEST_F(Chooser, StartAndRemoveNeedASelectedProfile)
{
    folder.write(QStringLiteral("velmora.ini"), "[Profiles]\nann=1\n");
    open();
    // clearSelection leaves the current item in place, so the current item is unset separately.
    list()->clearSelection();
    list()->setCurrentItem(nullptr);
    click("cmdStart");
    click("cmdRemove");
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_EQ(window->Profiles(), QStringList{"ann"});
    // A double-click starts as Start does.
    const QListWidgetItem *item = list()->item(0);
    // visualItemRect is in viewport coordinates, which is why the mouse events go to the viewport
    // and not to the list itself.
    const QPoint at = list()->visualItemRect(item).center();
    // The single click makes the item current first, as the first half of a real double-click
    // does.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(launches.size(), 1);
    // Argument 0 is "-m", so argument 1 is the settings file. value() gives an empty string when
    // the list is too short, which fails the comparison instead of reading out of range.
    EXPECT_EQ(launches[0].arguments.value(1), QStringLiteral("ann_velmora.ini"));
}

TEST_F(Chooser, AnEmptyListOffersToSwitchProfilesOff)
{
    // Profiles are switched on but there is no [Profiles] section, so the list is empty and Start
    // has nothing to select.
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=1\n");
    open();
    // No must change nothing: the window stays open, nothing starts and UserProfiles keeps its 1,
    // which lets the same window be asked again below.
    prompts.answers.push_back(Prompter::No);
    click("cmdStart");
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].text,
              QStringLiteral("There are no Current Profiles, do you wish to Disable Profiles in Velmora?"));
    EXPECT_EQ(prompts.boxes[0].style, int(Prompter::YesNo) + int(Prompter::Critical));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_EQ(ReadINI(folder.file("velmora.ini"), "Main Settings", "UserProfiles"), "1");

    // Yes writes UserProfiles=0 and starts the client without arguments, so no profile file is
    // named to it, and then the chooser closes.
    prompts.answers.push_back(Prompter::Yes);
    click("cmdStart");
    EXPECT_EQ(ReadINI(folder.file("velmora.ini"), "Main Settings", "UserProfiles"), "0");
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0].program, folder.file("Velmora5"));
    EXPECT_TRUE(launches[0].arguments.isEmpty());
    EXPECT_FALSE(window->isVisible());
}
