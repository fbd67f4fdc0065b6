// The settings dialog offscreen with a queued prompter: pages and tabs,
// interlocks and checks of each page, themes, highlight and sound rows with
// commas, refused Saves and a Save whose file cannot be written.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/FileDialogs.h"
#include "core/Palette.h"
#include "core/RegistryHelpers.h"
#include "core/IniHelpers.h"
#include "core/SettingsSchema.h"
#include "platform/IniFile.h"
#include "settings/SettingsFolders.h"
#include "settings/SettingsPalette.h"
#include "SettingsTestSupport.h"
#include "support/WaitFor.h"
#include "windows/gnTab.h"

namespace {

// Drives a real frmSettings on a temporary program folder, with a queued prompter in place of
// message boxes and a hook in place of the file dialogs. The fixture writes a small ini file,
// loads the program's records from it and then builds the dialog. The tests change boxes or call
// the dialog's methods, then compare three places: the widgets and working copies in the dialog,
// the records in program(), and the text on disk. A test that needs other stored values writes
// them first and builds a new dialog, because the one from SetUp has already taken its values.
class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the folder and prompter are put in place, the ini file is written,
        // the records are read from it, and the dialog comes last. The file holds one theme, Mine,
        // with the default colours, so the theme list starts as Default in row 0 and Mine in row
        // 1.
        UseSettingsFolder(folder, prompts);
        folder.write(QStringLiteral("velmora.ini"), "[Color Themes]\nMine=" + QByteArray(Ini::Main::Color.defaultValue) +
                                                        "\n");
        LoadRecords();
        dialog = std::make_unique<frmSettings>();
    }
    void TearDown() override
    {
        // Some tests install hooks that capture their local variables by reference. Those locals
        // are gone once the test body returns, so the hook is cleared here, before the dialog is
        // destroyed and before another test could call it.
        setFileDialogHook({});
        dialog.reset();
    }
    // Looks a control up by name in the current dialog. The pointer belongs to that dialog and
    // dangles as soon as a test assigns a new one, so look the control up again after each
    // rebuild.
    template <class T> T *c(const char *name) { return dialog->Control<T>(QLatin1String(name)); }
    QLineEdit *edit(const char *name) { return c<QLineEdit>(name); }
    QCheckBox *box(const char *name) { return c<QCheckBox>(name); }
    // A user's click: the state changes first, then the handlers run.
    void click(const char *name) { c<QAbstractButton>(name)->click(); }
    int visiblePanel()
    {
        // Stays -1 when no panel is shown. The loop runs on after a hit so that a second shown
        // panel is reported as a failure. isVisibleTo asks whether a panel would show along with
        // the dialog, so this also works while the dialog itself is hidden.
        int shown = -1;
        for (int i = 0; i < frmSettings::PanelCount; ++i) {
            if (dialog->Panel(i) && dialog->Panel(i)->isVisibleTo(dialog.get())) {
                EXPECT_EQ(shown, -1) << "two panels shown";
                shown = i;
            }
        }
        return shown;
    }
    void answerFiles(const QString &path)
    {
        // Captures the path by value, because the hook is called after this function has returned.
        // An empty path stands for a cancelled dialog: accepted is then false.
        setFileDialogHook([path](const FileDialogRequest &) {
            FileDialogAnswer a;
            a.accepted = !path.isEmpty();
            a.files = {path};
            return a;
        });
    }

    // Members are destroyed in reverse order, so the folder and the prompter outlive the dialog
    // that uses them.
    TempProgramFolder folder;
    std::shared_ptr<QueuedPrompter> prompts = std::make_shared<QueuedPrompter>();
    std::unique_ptr<frmSettings> dialog;
};

// One row of expectations: page is the number given to setSelected, panel the index that
// visiblePanel must return, and the two flags say whether the tab strip and the colour palette
// show.
struct PageCase {
    int page;
    int panel;
    bool tabs;
    bool palette;
};

// Opens the pages one after another in the same dialog, so a panel left showing by the page before
// makes visiblePanel report two.
TEST_F(SettingsDialogTest, EachPageShowsItsPanelTabsAndPalette)
{
    // Page numbers start at 1 and panel indexes at 0, and the two do not run in step: page 3 opens
    // panel 16, while page 5 opens panel 0. Pages 3, 5 and 10 show tabs, and page 5 alone shows
    // the palette.
    const std::vector<PageCase> cases{{1, 3, false, false},  {2, 4, false, false},  {3, 16, true, false},
                                      {4, 15, false, false}, {5, 0, true, true},    {6, 9, false, false},
                                      {7, 14, false, false}, {8, 5, false, false},  {9, 13, false, false},
                                      {10, 6, true, false},  {11, 7, false, false}, {12, 11, false, false},
                                      {13, 12, false, false}, {14, 10, false, false}};
    // isVisible, unlike the isVisibleTo used for the panels, is false for every child of a hidden
    // dialog, so the dialog has to be shown before the tab strip and palette are checked.
    dialog->show();
    for (const PageCase &pc : cases) {
        dialog->setSelected(pc.page);
        dialog->Activate();
        EXPECT_EQ(visiblePanel(), pc.panel) << "page " << pc.page;
        EXPECT_EQ(dialog->OptionTab()->isVisible(), pc.tabs) << "page " << pc.page;
        EXPECT_EQ(dialog->picColors()->isVisible(), pc.palette) << "page " << pc.page;
    }
}

// Follows the chosen colour slot while tabs and pages change. Switching tabs keeps the slot,
// reopening the Colors page resets it to 0, and the edited colours survive both.
TEST_F(SettingsDialogTest, TabKeysChooseThePanelsAndColorsStartOnSlotZero)
{
    dialog->show();
    dialog->setSelected(5);
    dialog->Activate();
    EXPECT_EQ(dialog->ColorSelectedText(), QStringLiteral("Channel Message"));
    dialog->ChooseSlot(43);
    EXPECT_EQ(dialog->ColorSelectedText(), QStringLiteral("Query background"));
    // A tab keeps the chosen slot: the palette still changes it.
    dialog->ChooseTab(QStringLiteral("Channel"));
    EXPECT_EQ(visiblePanel(), 2);
    // Slot 43 was chosen before the switch to the Channel tab, so colour 9 must land in slot 43 of
    // the working copy, and that slot's label must be repainted with it.
    dialog->PickColor(9);
    EXPECT_EQ(dialog->EditColorSlots()[43], 9);
    EXPECT_EQ(dialog->ColorLabel(43)->SlotColor(), PaletteQColor(9));
    // The keys belong to tabs of different pages, and the Colors page is still the one that was
    // opened. ChooseTab must therefore find the right panel without the tab's page being opened
    // first.
    for (const auto &[key, panel] : std::vector<std::pair<QString, int>>{{QStringLiteral("Folders"), 19},
                                                                          {QStringLiteral("Timeouts"), 20},
                                                                          {QStringLiteral("VirusScan"), 21},
                                                                          {QStringLiteral("ViewInput"), 22},
                                                                          {QStringLiteral("Backgrounds"), 8}}) {
        dialog->ChooseTab(key);
        EXPECT_EQ(visiblePanel(), panel) << key.toStdString();
    }
    // One letter short of the key Folders. Keys must match in full, and an unknown key leaves no
    // panel showing, which visiblePanel reports as -1.
    dialog->ChooseTab(QStringLiteral("Folder"));
    EXPECT_EQ(visiblePanel(), -1);
    // Opening Colors again starts over on the Main tab and slot 0; the edit stays.
    dialog->OpenPage(QStringLiteral("Colors"));
    EXPECT_EQ(visiblePanel(), 0);
    EXPECT_EQ(dialog->SelectedColorSlot(), 0);
    EXPECT_EQ(dialog->EditColorSlots()[43], 9);
}

// Checks that each of the two file boxes unticks the other when clicked, that the chat boxes may
// both be ticked, and that the router box is enabled just while chkAutoGet is off.
TEST_F(SettingsDialogTest, DccInterlocksActOnClicks)
{
    dialog->show();
    dialog->setSelected(10);
    dialog->Activate();
    // setChecked emits no clicked signal, so it sets up the starting state without a user's click.
    // The click below is then what has to untick this box.
    box("chkIgnoreDCCFile")->setChecked(true);
    click("chkAutoAcceptDCC");
    EXPECT_TRUE(box("chkAutoAcceptDCC")->isChecked());
    EXPECT_FALSE(box("chkIgnoreDCCFile")->isChecked());
    click("chkIgnoreDCCFile");
    EXPECT_TRUE(box("chkIgnoreDCCFile")->isChecked());
    EXPECT_FALSE(box("chkAutoAcceptDCC")->isChecked());
    // The chat pair has no interlock.
    click("chkAutoAcceptDCCChat");
    click("chkIgnoreDCCChat");
    EXPECT_TRUE(box("chkAutoAcceptDCCChat")->isChecked() && box("chkIgnoreDCCChat")->isChecked());

    dialog->ChooseTab(QStringLiteral("Firewall"));
    // An ASSERT, since the clicks below toggle the box: if it did not start ticked, each
    // expectation about the router box would be reversed.
    ASSERT_TRUE(box("chkAutoGet")->isChecked());
    EXPECT_FALSE(edit("txtDCCRouter")->isEnabled());
    click("chkAutoGet");
    EXPECT_TRUE(edit("txtDCCRouter")->isEnabled());
    click("chkAutoGet");
    EXPECT_FALSE(edit("txtDCCRouter")->isEnabled());
}

// The sub-tab strip draws its chosen tab in the system highlight colour (a
// colour given as red-green-blue came out with red and blue swapped).
TEST_F(SettingsDialogTest, TheChosenSubTabIsDrawnInTheHighlightColour)
{
    dialog->show();
    dialog->setSelected(5);
    dialog->Activate();
    gnTab *strip = dialog->OptionTab();
    ASSERT_TRUE(strip->isVisible());
    // grab renders the strip into a pixmap, so its pixels can be read without a real screen. The
    // expected colour comes from the strip's own palette and so follows whatever style the test
    // runs under.
    const QImage shot = strip->grab().toImage();
    const QRgb highlight = strip->palette().color(QPalette::Highlight).rgb();
    int painted = 0;
    // Adds 1 for each pixel equal to the highlight colour. The mask drops the top byte, the alpha
    // value, so that red, green and blue alone are compared.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            painted += (shot.pixel(x, y) & 0xFFFFFF) == (highlight & 0xFFFFFF);
    // More than 100 matching pixels are asked for, so a filled tab passes and a handful of chance
    // matches does not.
    EXPECT_GT(painted, 100);
}

// A box holding a bad value refuses Save, names the field and keeps the input.
struct BadNumber {
    const char *control;
    const char *value;
    // Text that the refusal message must contain; the rest of the message is left open.
    const char *named;
};

// Puts one bad value at a time into an otherwise good dialog and tries to save. Each refusal must
// show exactly one critical message naming the field, open the field's page, focus the field and
// leave the typed text alone.
TEST_F(SettingsDialogTest, BadNumbersRefuseSaveNamingTheField)
{
    // The bytes of the file before the first attempt. The comparison at the end covers all the
    // refusals together, so a partial write by one of them is caught there.
    const QByteArray before = folder.read(QStringLiteral("velmora.ini"));
    // The values are empty, not numbers, or numbers outside the field's range. For txtLogMaxSize
    // just the first two kinds appear, because a number out of range is clamped there instead of
    // refused, as LogSizeIsClampedOnSave checks.
    const std::vector<BadNumber> cases{
        {"txtLogMaxSize", "abc", "Maximum Log File size (KB)"},
        {"txtLogMaxSize", "", "Maximum Log File size (KB)"},
        {"txtRestoreLines", "10001", "Lines Restored from the Log"},
        {"txtRestoreLines", "-1", "Lines Restored from the Log"},
        {"txtFloodTimes", "-1", "Maximum number of MSG/CTCP's"},
        {"txtIgnoreSeconds", "99999", "Ignore for ... seconds"},
        {"txtSoundEventWait", "ten", "Seconds to wait until next Sound Event"},
        {"txtAutoAway", "35792", "Auto Away Minutes"},
        {"txtDCCPortLo", "70000", "DCC Port Range from"},
        {"txtDCCPacketSize", "-1", "DCC Packet Size for File Sends"},
        {"txtDCCSendTimeout", "40000", "DCC Send timeout"},
        {"txtProxyPort", "http", "Proxy Port"},
    };
    dialog->show();
    for (const BadNumber &bad : cases) {
        QLineEdit *field = edit(bad.control);
        // Kept so that the box can be put back after the case. Otherwise the next Save would still
        // find this bad value and might name the wrong field.
        const QString old = field->text();
        field->setText(QLatin1String(bad.value));
        // Empties the list of shown messages, so that the count of one below belongs to this Save
        // alone.
        prompts->shown.clear();
        EXPECT_FALSE(dialog->SaveSettings()) << bad.control << "=" << bad.value;
        // An ASSERT, because the next lines read the last message, and there must be one to read.
        ASSERT_EQ(prompts->shown.size(), 1u) << bad.control;
        EXPECT_TRUE(prompts->last().contains(QLatin1String(bad.named))) << prompts->last().toStdString();
        // The mask keeps bits 4 to 7 of the style for the comparison with Critical, so a value in
        // the low four bits does not matter here.
        EXPECT_EQ(prompts->shown.back().style & 0xF0, int(Prompter::Critical));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(field->text(), QLatin1String(bad.value));
        // The refusal takes the user to the field, whatever page was open.
        EXPECT_TRUE(field->isVisible()) << bad.control;
        // focusWidget returns the child of the dialog that last took the focus, even when the
        // window is not active. That makes it usable offscreen, where hasFocus could be false.
        EXPECT_EQ(dialog->focusWidget(), field) << bad.control;
        field->setText(old);
        // Goes back to page 1, so that the next refusal starts from there and not from the page
        // that this one opened.
        dialog->setSelected(1);
        dialog->Activate();
    }
    // A port range upside down.
    edit("txtDCCPortLo")->setText(QStringLiteral("5000"));
    edit("txtDCCPortHi")->setText(QStringLiteral("1024"));
    EXPECT_FALSE(dialog->SaveSettings());
    EXPECT_EQ(folder.read(QStringLiteral("velmora.ini")), before);
}

// Values the program takes at run time (a default or "none") pass Save.
TEST_F(SettingsDialogTest, StoredValuesTheProgramTakesAreSaved)
{
    // Replaces the file from SetUp, then reloads the records and rebuilds the dialog, in that
    // order, so that the boxes show these zeros.
    folder.write(QStringLiteral("velmora.ini"),
                 "[DCC Options]\nPacketSize=0\nDCCChatTimeout=0\nDCCSendTimeout=0\nDCCGetTimeout=0\n"
                 "[Away Settings]\nAutoAwayTime=0\n[Flood Protection]\nFloodTime=0\nFloodLines=0\n");
    LoadRecords();
    dialog = std::make_unique<frmSettings>();
    // Makes sure the zeros reached the boxes. If the dialog had put defaults there instead, the
    // Save below would prove nothing about stored zeros.
    ASSERT_EQ(edit("txtDCCPacketSize")->text(), QStringLiteral("0"));
    ASSERT_EQ(edit("txtFloodTimes")->text(), QStringLiteral("0"));
    // The text after << is evaluated on failure alone, so prompts->last() is not called when Save
    // succeeds and no message was shown.
    ASSERT_TRUE(dialog->SaveSettings()) << prompts->last().toStdString();
    EXPECT_TRUE(prompts->shown.empty());
    EXPECT_EQ(ReadKey(program().MainIniPath, Ini::Dcc::PacketSize), QStringLiteral("0"));
    EXPECT_EQ(ReadKey(program().MainIniPath, Ini::Away::AutoAwayTime), QStringLiteral("0"));
    EXPECT_EQ(ReadKey(program().MainIniPath, Ini::Flood::FloodLines), QStringLiteral("0"));
}

// Unlike the fields in BadNumbersRefuseSaveNamingTheField, bad reconnect seconds do not stop Save.
// They turn reconnecting off, and the valid 5 in the tries box becomes 0 as well.
TEST_F(SettingsDialogTest, ReconnectCorrectionsHappenInTheBoxes)
{
    // Seconds empty or not a number: both boxes "0" and no reconnecting.
    for (const char *seconds : {"", "soon"}) {
        // Each value gets a fresh dialog, so corrections left in the boxes by the first Save do
        // not carry over. The new dialog is built before the assignment destroys the old one, so
        // for a moment both exist.
        dialog = std::make_unique<frmSettings>();
        edit("txtReconnectSecs")->setText(QLatin1String(seconds));
        edit("txtReconnectTries")->setText(QStringLiteral("5"));
        box("chkReconnect")->setChecked(true);
        ASSERT_TRUE(dialog->SaveSettings()) << prompts->last().toStdString();
        // The fallback "?" keeps a missing key from passing as "0": the three keys must really
        // have been written.
        for (const char *key : {"ReconnectServer", "ReconnectSeconds", "ReconnectTries"})
            EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("Main Settings"), QLatin1String(key),
                              QStringLiteral("?")),
                      QStringLiteral("0"))
                << key << " after \"" << seconds << '"';
    }
}

// The log size is held to 0..32767 in its box, and the record takes it.
TEST_F(SettingsDialogTest, LogSizeIsClampedOnSave)
{
    // 40000 comes down to 32767, -5 goes up to 0, and 32767, the upper limit itself, stays. The
    // first entry fixes the element type as a pair of const char* and int, and the other two
    // convert to it.
    for (const auto &[typed, kept] : {std::pair{"40000", 32767}, {"-5", 0}, {"32767", 32767}}) {
        dialog = std::make_unique<frmSettings>();
        edit("txtLogMaxSize")->setText(QLatin1String(typed));
        ASSERT_TRUE(dialog->SaveSettings()) << typed << ": " << prompts->last().toStdString();
        EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("Log Settings"), QStringLiteral("TrimLogs"), QString()),
                  QString::number(kept))
            << typed;
        // The file and the record in memory are checked separately, because the running program
        // must use the clamped value too and not the typed one.
        EXPECT_EQ(program().Settings.TrimLogs, kept) << typed;
    }
}

TEST_F(SettingsDialogTest, AFailingWriteIsReportedAndChangesNothing)
{
    // Profile mode: UserProfiles goes to the program folder's file, every other key
    // to the profile's file, whose folder cannot be written.
    Program &p = program();
    folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nUserProfiles=0\n");
    p.ProfileMode = true;
    // The folder Profiles/gone was never created, so a file at this path cannot be opened for
    // writing. This fails for root as well, unlike the permissions used in
    // AReadOnlyFolderRefusesTheSave.
    p.MainIniPath = folder.file(QStringLiteral("Profiles/gone/user.ini"));
    IniFile::clearCache();
    dialog = std::make_unique<frmSettings>();
    dialog->show();
    // A copy and not a reference: it has to keep the old values in case Save changes p.Settings.
    const GlobalSettings before = p.Settings;
    // The two edits go to different files: UserProfiles to velmora.ini, which can be written, and
    // the nickname to the profile's file, which cannot. Failing on the second must also leave the
    // first file as it was.
    box("chkProfiles")->setChecked(true);
    edit("txtDefaultNick")->setText(QStringLiteral("changed"));
    EXPECT_FALSE(dialog->SaveSettings());
    EXPECT_TRUE(prompts->last().contains(QStringLiteral("Could not write"))) << prompts->last().toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(edit("txtDefaultNick")->text(), QStringLiteral("changed"));
    EXPECT_EQ(p.Settings.DefaultNickName, before.DefaultNickName);
    EXPECT_EQ(folder.read(QStringLiteral("velmora.ini")), QByteArray("[Main Settings]\nUserProfiles=0\n"));
    // No temporary file may stay behind after the failed Save. QDir::Hidden is needed because
    // names that begin with a dot are otherwise left out of the listing.
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral(".*.saving")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SettingsDialogTest, AReadOnlyFolderRefusesTheSave)
{
    // File permissions do not hold root back, so the Save would succeed and the test would fail
    // for no fault of the dialog.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    QDir().mkpath(folder.file(QStringLiteral("ro")));
    folder.write(QStringLiteral("ro/velmora.ini"), "[Main Settings]\nDefaultNickName=kept\n");
    program().MainIniPath = folder.file(QStringLiteral("ro/velmora.ini"));
    // Done after the file is in place. Without write permission on the folder no file can be
    // created or renamed in it, while the read and execute permissions still let velmora.ini be
    // loaded.
    QFile::setPermissions(folder.file(QStringLiteral("ro")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    LoadRecords();
    dialog = std::make_unique<frmSettings>();
    edit("txtDefaultNick")->setText(QStringLiteral("changed"));
    EXPECT_FALSE(dialog->SaveSettings());
    EXPECT_TRUE(prompts->last().contains(QStringLiteral("Could not write")));
    EXPECT_EQ(program().Settings.DefaultNickName, QStringLiteral("kept"));
    // Gives the write permission back so that the folder's contents can be deleted afterwards. The
    // checks since the permissions were changed are EXPECTs, which do not end the test, so this
    // line is reached even when one of them fails.
    QFile::setPermissions(folder.file(QStringLiteral("ro")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(folder.read(QStringLiteral("ro/velmora.ini")), QByteArray("[Main Settings]\nDefaultNickName=kept\n"));
}

// Tries ReceiveFolderRefusal directly on a table of paths, then checks that the folder picker and
// Save both apply the rule.
TEST_F(SettingsDialogTest, ReceiveFolderInsideTheProgramFolderIsRefused)
{
    QDir().mkpath(folder.file(QStringLiteral("scripts/sub")));
    QDir().mkpath(folder.file(QStringLiteral("download/nick")));
    QTemporaryDir outside;
    // A link whose own path lies outside the program folder while its target, scripts, lies
    // inside. It can be refused only if links are resolved before the paths are compared.
    QFile::link(folder.file(QStringLiteral("scripts")), outside.path() + QStringLiteral("/link"));
    const QString pf = folder.path();
    struct Case {
        QString folder;
        bool refused;
    };
    // pf ends in a slash, and the second row drops it, so both spellings must count as the program
    // folder. skins/new does not exist and must still be refused, and download/../scripts must be
    // reduced to scripts first. Inside the program folder, download and what lies below it are
    // allowed.
    const std::vector<Case> cases{
        {pf, true},
        {pf.chopped(1), true},
        {pf + QStringLiteral("scripts"), true},
        {pf + QStringLiteral("scripts/sub"), true},
        {pf + QStringLiteral("skins/new"), true},
        {pf + QStringLiteral("download/../scripts"), true},
        {outside.path() + QStringLiteral("/link"), true},
        {pf + QStringLiteral("download"), false},
        {pf + QStringLiteral("download/nick"), false},
        {outside.path(), false},
    };
    // The function returns the warning text, and an empty result means that the folder is allowed.
    for (const Case &c : cases)
        EXPECT_EQ(!ReceiveFolderRefusal(c.folder, pf, QString()).isEmpty(), c.refused) << c.folder.toStdString();
    // The program folder and its scripts folder each have their own warning.
    EXPECT_TRUE(ReceiveFolderRefusal(pf, pf, QString()).contains(QStringLiteral("the same as the Velmora5 Folder")));
    EXPECT_TRUE(ReceiveFolderRefusal(pf + QStringLiteral("Scripts/../scripts"), pf, QString())
                    .startsWith(QStringLiteral("Warning, it is not advised to set your Receive folder the same as the "
                                               "Scripts Folder, because malicious files could be sent to you and "
                                               "placed there.")));

    // The picker keeps the old text on a refusal; Save refuses as well.
    const QString old = edit("txtReceive")->text();
    // Answers the dialog with a folder that must be refused. The hook holds pf by reference, which
    // is valid until the test body ends; TearDown then removes the hook.
    setFileDialogHook([&](const FileDialogRequest &) {
        FileDialogAnswer a;
        a.accepted = true;
        a.files = {pf + QStringLiteral("scripts/sub")};
        return a;
    });
    dialog->PickReceiveFolder();
    EXPECT_EQ(edit("txtReceive")->text(), old);
    EXPECT_EQ(prompts->shown.back().title, QStringLiteral("Setting Receive Folder"));
    edit("txtReceive")->setText(pf + QStringLiteral("SCRIPTS/../"));
    edit("txtReceive")->setText(pf);
    dialog->show();
    EXPECT_FALSE(dialog->SaveSettings());
    EXPECT_TRUE(edit("txtReceive")->isVisible()); // its page is open
    // Given without a trailing slash. Save must accept it and store it with one, as the check
    // below expects.
    edit("txtReceive")->setText(outside.path());
    ASSERT_TRUE(dialog->SaveSettings());
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("ReceiveFolder"), QString()),
              outside.path() + QStringLiteral("/"));
}

// Adds types to the list in several spellings and then saves. The leading "*." or "." is dropped
// and the rest goes into the list in upper case.
TEST_F(SettingsDialogTest, IgnoredTypesAreLettersAndDigitsStoredInUpperCase)
{
    auto *types = c<QComboBox>("CmbType");
    edit("txtType")->setText(QStringLiteral("*.exe"));
    dialog->AddIgnoredType();
    ASSERT_EQ(types->count(), 1);
    EXPECT_EQ(types->currentText(), QStringLiteral("EXE"));
    EXPECT_TRUE(edit("txtType")->text().isEmpty());
    // Reduces to Exe, which equals the listed EXE when case is ignored. It is not added again, and
    // the message shows it in the case that was typed.
    edit("txtType")->setText(QStringLiteral(".Exe"));
    dialog->AddIgnoredType();
    EXPECT_EQ(prompts->last(), QStringLiteral("The extension Exe already is already in the list"));
    // The accepted types are stored in one key, joined by commas, so "a,b" would read back as two
    // types. "*." and "." leave nothing once the prefix is gone, and "tar.gz" still has a dot
    // inside.
    for (const char *bad : {"a,b", "*.", ".", "tar.gz", "é"}) {
        edit("txtType")->setText(QLatin1String(bad));
        dialog->AddIgnoredType();
        EXPECT_EQ(types->count(), 1) << bad;
    }
    edit("txtType")->setText(QStringLiteral("mp3"));
    dialog->AddIgnoredType();
    ASSERT_TRUE(dialog->SaveSettings());
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("DCC Options"), QStringLiteral("DCCIgnoreFileType"), QString()),
              QStringLiteral("EXE,MP3"));
}

// Takes themes through their whole life in one run: refused names, adding, updating with fonts,
// selecting, damaged entries, removing and restoring. Each part builds on the rows and keys left
// by the one before, so the order of the blocks cannot be changed freely.
TEST_F(SettingsDialogTest, ThemesAddSelectAndRemove)
{
    auto *list = c<QListWidget>("lstThemes");
    // Captures list by reference, so after list is pointed at the second dialog's widget further
    // down, this lambda reads the new list.
    const auto names = [&] {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    };
    // Names that would break the file or repeat a theme are refused.
    for (const char *bad : {"a=b", "[x]", ";x", "a,b", "DEFAULT", "mine", " pad"}) {
        // The input is queued first, because AddTheme asks for the name and takes the answer from
        // the prompter. The seven names give seven messages: DEFAULT and mine repeat themes that
        // differ just in case.
        prompts->inputs.push_back(QLatin1String(bad));
        dialog->AddTheme();
    }
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Default"), QStringLiteral("Mine")}));
    EXPECT_EQ(prompts->shown.size(), 7u);

    // A new theme takes the working colours. With colour 4 in slot 0, the stored list must begin
    // "4,6,21,", and the program's own slots must change at once, without a Save.
    dialog->ChooseSlot(0);
    dialog->PickColor(4);
    prompts->inputs.push_back(QStringLiteral("Red"));
    dialog->AddTheme();
    ASSERT_EQ(names().last(), QStringLiteral("Red"));
    EXPECT_TRUE(ReadINI(program().MainIniPath, QStringLiteral("Color Themes"), QStringLiteral("Red"), QString())
                    .startsWith(QStringLiteral("4,6,21,")));
    EXPECT_EQ(program().ColorSlots[0], 4);

    // Update with fonts: the theme carries its [Extra Themes] entry.
    list->setCurrentRow(2);
    // With this box ticked, UpdateTheme appends the theme's name to its colour list and writes the
    // fonts under the same name in [Extra Themes]. The name at the end of the list is what ties
    // the two entries together.
    box("chkThemeExtra")->setChecked(true);
    dialog->EditFontNames[8] = QStringLiteral("Courier");
    dialog->EditFontSizes[8] = QStringLiteral("12");
    dialog->UpdateTheme();
    EXPECT_TRUE(ReadINI(program().MainIniPath, QStringLiteral("Color Themes"), QStringLiteral("Red"), QString())
                    .endsWith(QStringLiteral(",Red")));
    EXPECT_TRUE(ReadINI(program().MainIniPath, QStringLiteral("Extra Themes"), QStringLiteral("Red"), QString())
                    .endsWith(QStringLiteral("Courier,12,1")));

    // Selecting Default brings back the default colours; it holds no fonts,
    // so the fonts stay the user's.
    dialog->EditFontNames[1] = QStringLiteral("Courier");
    dialog->EditFontSizes[1] = QStringLiteral("11");
    // Copies taken before the selection, to show that SelectTheme leaves the fonts alone when the
    // theme has none of its own, even though it replaces the colours.
    const QStringList fontNames = dialog->EditFontNames, fontSizes = dialog->EditFontSizes;
    list->setCurrentRow(0);
    dialog->SelectTheme();
    EXPECT_EQ(dialog->EditColorSlots()[0], 1);
    EXPECT_EQ(dialog->EditFontNames, fontNames);
    EXPECT_EQ(dialog->EditFontSizes, fontSizes);
    EXPECT_EQ(prompts->last(), QStringLiteral("Default theme selected"));
    ASSERT_TRUE(dialog->SaveSettings());
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("Fonts"), QStringLiteral("ChannelFontName"), QString()),
              QStringLiteral("Courier"));
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("Fonts"), QStringLiteral("ChannelFontSize"), QString()),
              QStringLiteral("11"));
    dialog = std::make_unique<frmSettings>();
    // The old list widget was destroyed along with the first dialog, so the pointer has to be
    // fetched again before it is used.
    list = c<QListWidget>("lstThemes");
    list->setCurrentRow(2);
    // Red carries fonts, so the selection must bring back both slot 0 and font 8. The
    // SelectedTheme key is expected in the file with no SaveSettings in between, so SelectTheme
    // writes it itself.
    dialog->SelectTheme();
    EXPECT_EQ(dialog->EditColorSlots()[0], 4);
    EXPECT_EQ(dialog->EditFontNames[8], QStringLiteral("Courier"));
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("SelectedTheme"), QString()),
              QStringLiteral("Red"));

    // A theme whose key is gone, and a damaged one, change nothing.
    WriteINI(program().MainIniPath, QStringLiteral("Color Themes"), QStringLiteral("Mine"), std::nullopt);
    list->setCurrentRow(1);
    dialog->SelectTheme();
    EXPECT_EQ(prompts->last(), QStringLiteral("Invalid Theme"));
    WriteINI(program().MainIniPath, QStringLiteral("Color Themes"), QStringLiteral("Red"),
             QStringLiteral("9,9,9,Red"));
    // Now both entries of Red are too short: three colours, and a single font name and size. Slot
    // 0 and font 8 must keep the values from the last good selection, so the entries have to be
    // checked before they are applied.
    WriteINI(program().MainIniPath, QStringLiteral("Extra Themes"), QStringLiteral("Red"), QStringLiteral("Arial,8"));
    list->setCurrentRow(2);
    dialog->SelectTheme();
    EXPECT_TRUE(prompts->last().startsWith(QStringLiteral("Invalid Theme:")));
    EXPECT_EQ(dialog->EditColorSlots()[0], 4);
    EXPECT_EQ(dialog->EditFontNames[8], QStringLiteral("Courier"));

    list->setCurrentRow(0);
    dialog->RemoveTheme();
    EXPECT_EQ(prompts->last(), QStringLiteral("Can not remove Default Theme"));
    list->setCurrentRow(2);
    // Removing has to take away both the row in the list and the key in the file; if the key
    // stayed, the theme would be back in the next dialog.
    dialog->RemoveTheme();
    EXPECT_FALSE(names().contains(QStringLiteral("Red")));
    EXPECT_FALSE(IniFile::value(program().MainIniPath, QStringLiteral("Color Themes"), QStringLiteral("Red")));

    // The answer must be in the queue before the call, because RestoreDefaultThemes asks first and
    // acts on Yes.
    prompts->answers.push_back(Prompter::Yes);
    dialog->RestoreDefaultThemes();
    EXPECT_EQ(names().size(), 5);
    EXPECT_TRUE(IniFile::value(program().MainIniPath, QStringLiteral("Extra Themes"), QStringLiteral("Red")));
}

// Checks first which stored themes are replaced when a dialog is built, then selects Dark and
// measures on rendered labels whether the slot names can be read against their background.
TEST_F(SettingsDialogTest, EverySlotOfTheColorsPageReadsUnderABuiltInTheme)
{
    // A built-in theme stored with an earlier, unreadable list takes the new one.
    const Ini::ColorTheme former = Ini::FormerColorThemes()[0];
    WriteINI(program().MainIniPath, QStringLiteral("Color Themes"), QLatin1String(former.name),
             QLatin1String(former.colors));
    // The name is a built-in one, but the list is the user's. Replacing by name alone would lose
    // it, so the stored colours have to be compared too.
    WriteINI(program().MainIniPath, QStringLiteral("Color Themes"), QStringLiteral("Cool"), QStringLiteral("1,2,3"));
    // Building the dialog is what updates the stored themes: nothing else happens between the
    // writes above and the reads below.
    dialog = std::make_unique<frmSettings>();
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("Color Themes"), QStringLiteral("Dark"), QString()),
              QLatin1String(Ini::DefaultColorThemes()[0].colors));
    // A theme of the user's under a built-in name is the user's.
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("Color Themes"), QStringLiteral("Cool"), QString()),
              QStringLiteral("1,2,3"));

    auto *list = c<QListWidget>("lstThemes");
    const QList<QListWidgetItem *> dark = list->findItems(QStringLiteral("Dark"), Qt::MatchExactly);
    ASSERT_EQ(dark.size(), 1);
    list->setCurrentItem(dark[0]);
    dialog->SelectTheme();
    int lightOnes = 0;
    for (int s = 0; s < ColorSlotCount; ++s) {
        if (s >= 41 && s <= 55)
            continue; // boxes filled with their colour
        SettingsColorLabel *label = dialog->ColorLabel(s);
        const QColor text = PaletteQColor(dialog->EditColorSlots()[size_t(s)]);
        // Adds 1 when the colour hardly differs from white. A contrast ratio of 1 means equal
        // brightness, so anything under 1.5 would be close to invisible on a white page.
        lightOnes += ContrastRatio(text, Qt::white) < 1.5;
        // The dialog is not shown in this test, so the label's style and palette may not have been
        // applied yet. This makes sure they are before it is drawn.
        label->ensurePolished();
        const QImage shot = label->grab().toImage();
        // Takes the background from a point near the top right corner, where no letters are
        // expected.
        const QColor back = shot.pixelColor(shot.width() - 3, 1);
        // Counts the pixels close to the text colour, which shows that the name was really drawn.
        // The differences in red, green and blue are added and must stay under 90. For white text,
        // a pixel of 230,230,230 gives 75 and counts, while 220,220,220 gives 105 and does not.
        int drawn = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                drawn += std::abs(shot.pixelColor(x, y).red() - text.red()) +
                             std::abs(shot.pixelColor(x, y).green() - text.green()) +
                             std::abs(shot.pixelColor(x, y).blue() - text.blue()) < 90;
        // Adds the slot number to the message of a failed check in this pass of the loop.
        SCOPED_TRACE(s);
        EXPECT_GE(ContrastRatio(text, back), 1.5) << text.name().toStdString() << " on " << back.name().toStdString();
        EXPECT_GT(drawn, 5);
    }
    // "Channel Message" and others are white in this theme.
    EXPECT_GE(lightOnes, 4);
}

TEST_F(SettingsDialogTest, SavingWithAThemeThatCarriesFontsStillWritesTheFonts)
{
    // The ",Mine" at the end marks the theme as one that carries fonts. Save must then write the
    // new font twice, to [Fonts] for the program and to [Extra Themes] for the theme.
    WriteINI(program().MainIniPath, QStringLiteral("Color Themes"), QStringLiteral("Mine"),
             QString::fromLatin1(Ini::Main::Color.defaultValue) + QStringLiteral(",Mine"));
    auto *list = c<QListWidget>("lstThemes");
    list->setCurrentRow(1);
    box("chkThemeExtra")->setChecked(true);
    dialog->EditFontNames[0] = QStringLiteral("Courier");
    ASSERT_TRUE(dialog->SaveSettings());
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("Fonts"), QStringLiteral("ConsoleFontName"), QString()),
              QStringLiteral("Courier"));
    EXPECT_TRUE(ReadINI(program().MainIniPath, QStringLiteral("Extra Themes"), QStringLiteral("Mine"), QString())
                    .startsWith(QStringLiteral("Courier,")));
}

// Sends values with commas through the dialog, Save and the loaders. Highlight rows are themselves
// joined by commas, so a text such as "one, two" must come back whole and not be split into text
// and colour.
TEST_F(SettingsDialogTest, HighlightAndSoundRowsWithCommasSurviveSaveAndReload)
{
    dialog->show();
    dialog->setSelected(7);
    dialog->Activate();
    EXPECT_EQ(dialog->picColors()->SelectedBox(), 1);
    dialog->AddHighlight();
    EXPECT_TRUE(dialog->Panel(18)->isVisibleTo(dialog.get()));
    edit("txtHiLite")->setText(QStringLiteral("one, two"));
    edit("txtWavSound")->setText(QStringLiteral("/snd/a,b.wav"));
    box("chkFlashHiLite")->setChecked(true);
    dialog->PickColor(4); // the highlight's colour, never a slot
    EXPECT_EQ(dialog->EditColorSlots()[0], program().ColorSlots[0]);
    dialog->HighlightOk();
    auto *list = c<QTreeWidget>("lvHiLite");
    // Ok must add the row, make it the current one and empty the form. The EditHighlight call
    // further down relies on that current row.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->currentItem()->text(1), QStringLiteral("4"));
    EXPECT_TRUE(edit("txtHiLite")->text().isEmpty());
    EXPECT_FALSE(box("chkFlashHiLite")->isChecked());

    // Edit, Cancel, then Add: text and colour start over, sound and flash carry over.
    dialog->EditHighlight();
    dialog->HighlightCancel();
    dialog->AddHighlight();
    EXPECT_TRUE(edit("txtHiLite")->text().isEmpty());
    EXPECT_EQ(edit("txtWavSound")->text(), QStringLiteral("/snd/a,b.wav"));
    edit("txtHiLite")->setText(QStringLiteral("plain"));
    // The sound and the flash box still hold the first highlight's values, so both are cleared
    // here to give the second row an empty sound and no flash.
    edit("txtWavSound")->clear();
    box("chkFlashHiLite")->setChecked(false);
    dialog->HighlightOk();

    edit("txtSoundBuddy")->setText(QStringLiteral("/snd/buddy, online.wav"));
    edit("txtExclude")->setText(QStringLiteral("Nick,Serv"));
    // Return in this box adds the entry and clears the text. "Nick,Serv" must be kept as one
    // exclusion, comma included.
    QTest::keyClick(edit("txtExclude"), Qt::Key_Return);
    EXPECT_TRUE(edit("txtExclude")->text().isEmpty());
    ASSERT_TRUE(dialog->SaveSettings());

    // Reads the file again with the program's own loader, which proves the round trip and not just
    // what was written.
    const QList<TextHighlight> read = LoadHighlights(program().MainIniPath);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].Text, QStringLiteral("one, two"));
    EXPECT_EQ(read[0].Color, 4);
    EXPECT_TRUE(read[0].Flash);
    EXPECT_EQ(read[0].WavFile, QStringLiteral("/snd/a,b.wav"));
    // The second row, stored as text, colour, flash and sound: "plain", colour 1, no flash and
    // nothing after the last comma.
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("TextHighlite"), QStringLiteral("n2"), QString()),
              QStringLiteral("plain,1,0,"));
    EXPECT_EQ(LoadGlobalSettings(program().MainIniPath, QString()).BuddyWavFile, QStringLiteral("/snd/buddy, online.wav"));
    EXPECT_EQ(LoadFloodExcludes(program().MainIniPath), QStringList{QStringLiteral("Nick,Serv")});
    EXPECT_EQ(program().Highlights.size(), 2);
}

TEST_F(SettingsDialogTest, SoundPickersStartInTheBoxesFolder)
{
    const QString pf = folder.path();
    // The picker starts in the folder of the sound already set. When the box is empty or holds
    // "?", there is no folder to take and the program's wavs folder is used. A path with
    // backslashes is split at the backslash, on Linux too.
    EXPECT_EQ(SoundPickerFolder(QStringLiteral("/snd/x.wav"), pf), QStringLiteral("/snd"));
    EXPECT_EQ(SoundPickerFolder(QString(), pf), pf + QStringLiteral("wavs"));
    EXPECT_EQ(SoundPickerFolder(QStringLiteral("?"), pf), pf + QStringLiteral("wavs"));
    EXPECT_EQ(SoundPickerFolder(QStringLiteral("C:\\snd\\x.wav"), pf), QStringLiteral("C:\\snd"));
    QString asked;
    // Records the folder that the dialog was asked to start in, then answers with a new file, so
    // one call checks both the request and the result.
    setFileDialogHook([&](const FileDialogRequest &r) {
        asked = r.initialFolder;
        FileDialogAnswer a;
        a.accepted = true;
        a.files = {QStringLiteral("/snd/new.wav")};
        return a;
    });
    edit("txtSoundQuery")->setText(QStringLiteral("/old/q.wav"));
    dialog->PickSound(QStringLiteral("txtSoundQuery"));
    EXPECT_EQ(asked, QStringLiteral("/old"));
    EXPECT_EQ(edit("txtSoundQuery")->text(), QStringLiteral("/snd/new.wav"));
}

TEST_F(SettingsDialogTest, FontPageEditsTheWorkingCopy)
{
    auto *kinds = c<QListWidget>("lstSelect");
    // A name that no installed font is expected to have. The page must show it as stored and not
    // replace it with an available font.
    dialog->EditFontNames[2] = QStringLiteral("no such font");
    kinds->setCurrentRow(2);
    EXPECT_EQ(c<QLabel>("lblFontName")->text(), QStringLiteral("no such font"));
    // ChooseSize and ChooseFont act on the row chosen in lstSelect, here row 2, the query font.
    // They change the working copy, and the Save below carries it into program() and the file.
    dialog->ChooseSize(QStringLiteral("14"));
    dialog->ChooseFont(QStringLiteral("Some Font"));
    EXPECT_EQ(dialog->EditFontSizes[2], QStringLiteral("14"));
    EXPECT_EQ(dialog->EditFontNames[2], QStringLiteral("Some Font"));
    ASSERT_TRUE(dialog->SaveSettings());
    EXPECT_EQ(program().Fonts.QueryFontSize, 14);
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("Fonts"), QStringLiteral("QueryFontName"), QString()),
              QStringLiteral("Some Font"));
}

// Repeats one search over a short log with two matches. Each call goes on from the last match, and
// after the second there is a message instead of a jump back to the start.
TEST_F(SettingsDialogTest, LogViewerSearchesForwardWithoutWrapping)
{
    folder.write(QStringLiteral("logs/a.txt"), "Hello there, hello again");
    ASSERT_TRUE(dialog->LoadLog(folder.file(QStringLiteral("logs/a.txt"))));
    auto *view = c<QPlainTextEdit>("txtLogs");
    // The blanks around the word are dropped for the search, and case is ignored, so Hello
    // matches. The message and its title still show the text as it was typed.
    edit("TxtSearch")->setText(QStringLiteral("  hello "));
    dialog->SearchLog();
    EXPECT_EQ(view->textCursor().selectionStart(), 0);
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("Hello"));
    dialog->SearchLog();
    // "Hello there, " is 13 characters long, so the second match starts at position 13.
    EXPECT_EQ(view->textCursor().selectionStart(), 13);
    dialog->SearchLog();
    EXPECT_EQ(prompts->last(), QStringLiteral("'  hello ' not found"));
    EXPECT_EQ(prompts->shown.back().title, QStringLiteral("Velmora - Search for:   hello "));
    // Searching again after a miss must miss again: the position is not reset, and a second
    // message appears. The search with an empty box further down must add none.
    dialog->SearchLog();
    EXPECT_EQ(prompts->shown.size(), 2u);
    edit("TxtSearch")->clear();
    dialog->SearchLog();
    EXPECT_EQ(prompts->shown.size(), 2u);
}

TEST_F(SettingsDialogTest, ExternalViewerGetsThePathAsOneArgument)
{
    const QString record = folder.file(QStringLiteral("argv.txt"));
    // The script writes each argument on a line of its own to a temporary file and then renames
    // it. The record therefore appears complete, and the wait below cannot see a half-written one.
    folder.write(QStringLiteral("viewer.sh"), "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                                  record.toUtf8() + ".tmp\"\nmv \"" + record.toUtf8() + ".tmp\" \"" +
                                                  record.toUtf8() + "\"\n");
    QFile::setPermissions(folder.file(QStringLiteral("viewer.sh")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("ExternalViewer"),
             folder.file(QStringLiteral("viewer.sh")));
    // A name with a hash, a blank, a semicolon and $(...). Passed through a shell it would be
    // split and partly run; given to the viewer directly, it arrives as one argument, so the
    // record must hold exactly one line.
    const QString log = folder.file(QStringLiteral("logs/#a b;$(touch x).txt"));
    folder.write(QStringLiteral("logs/#a b;$(touch x).txt"), "x");
    answerFiles(log);
    dialog->OpenLogExternally();
    // The viewer runs as a process of its own, so its result is not there when OpenLogExternally
    // returns.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(record); }, 10000));
    EXPECT_EQ(folder.read(QStringLiteral("argv.txt")), log.toUtf8() + "\n");
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("x"))));

    // No viewer named: the desktop's handler gets the file.
    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("ExternalViewer"), std::nullopt);
    QUrl opened;
    // The opener captures the local variable opened, so the previous one is put back straight
    // after the call.
    const UrlOpenerHook previous = setUrlOpenerHook([&](const QUrl &url) {
        opened = url;
        return true;
    });
    dialog->OpenLogExternally();
    setUrlOpenerHook(previous);
    // The hash in the file name must be encoded in the URL. Unencoded, it would start a fragment
    // and cut the path short.
    EXPECT_EQ(opened, QUrl::fromLocalFile(log));
}

// Ctrl+K inserts character 3 in the away message, one of the boxes that take control codes. The
// nickname box must not take it, since the code would become part of the name.
TEST_F(SettingsDialogTest, ControlCodeKeysOnlyInTheirSixBoxes)
{
    QTest::keyClick(edit("txtAwayMessage"), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(edit("txtAwayMessage")->text().endsWith(QChar(3)));
    edit("txtDefaultNick")->clear();
    QTest::keyClick(edit("txtDefaultNick"), Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(edit("txtDefaultNick")->text().contains(QChar(3)));
}

TEST_F(SettingsDialogTest, SkinsBoxWithoutBitmapsStaysOff)
{
    // Sets the box without a click, so the click that follows unticks it. With no bitmaps in the
    // folder the box must come back ticked, while the skins file says off.
    box("chkSkins")->setChecked(true);
    click("chkSkins");
    EXPECT_TRUE(box("chkSkins")->isChecked());
    EXPECT_EQ(ReadINI(program().SkinsIniPath, QStringLiteral("Skins"), QStringLiteral("UseSkins"), QString()),
              QStringLiteral("0"));
}

// The skins box and the DCC interlocks act on the release of any mouse
// button over them; the right button ticks nothing by itself.
TEST_F(SettingsDialogTest, RightButtonReleaseRunsTheBoxActions)
{
    dialog->show();
    // Clicks the middle of the box with the right button. Qt does not toggle a check box for that
    // button, so whatever changes afterwards comes from the dialog's own handling of the release.
    const auto rightClick = [&](const char *name) {
        QCheckBox *b = box(name);
        QTest::mouseClick(b, Qt::RightButton, Qt::NoModifier, b->rect().center());
    };
    dialog->ChooseTab(QStringLiteral("MainDCC"));
    box("chkIgnoreDCCFile")->setChecked(true);
    box("chkAutoAcceptDCC")->setChecked(false);
    // The box under the mouse stays unticked, yet its partner must be cleared. The interlock
    // therefore hangs on the release and not on a change of state.
    rightClick("chkAutoAcceptDCC");
    EXPECT_FALSE(box("chkIgnoreDCCFile")->isChecked());
    EXPECT_FALSE(box("chkAutoAcceptDCC")->isChecked());

    dialog->ChooseTab(QStringLiteral("ViewMain"));
    // Starts the file at "1", so the "0" expected below must have been written by the right click.
    WriteINI(program().SkinsIniPath, QStringLiteral("Skins"), QStringLiteral("UseSkins"), QStringLiteral("1"));
    box("chkSkins")->setChecked(false);
    rightClick("chkSkins");
    // No bitmaps: the box is ticked again and the file says off.
    EXPECT_TRUE(box("chkSkins")->isChecked());
    EXPECT_EQ(ReadINI(program().SkinsIniPath, QStringLiteral("Skins"), QStringLiteral("UseSkins"), QString()),
              QStringLiteral("0"));
}

TEST_F(SettingsDialogTest, StartWithTheDesktopWritesAnAutostartEntryOnlyWhenChanged)
{
    const QString entry = AutostartDesktopEntryPath();
    // Ticks a box that starts unticked, so Save sees a change and must write the desktop entry,
    // with the program's path in quotes on its Exec line.
    box("chkStartup")->setChecked(true);
    ASSERT_TRUE(dialog->SaveSettings());
    ASSERT_TRUE(QFileInfo::exists(entry));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + ProgramFilePath())) << text.toStdString();
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("WindowsStartUp"), QString()),
              QStringLiteral("1"));

    // Unchanged: the entry removed by hand stays removed.
    QFile::remove(entry);
    // The new dialog loads the box as ticked from the saved key. Saving it unchanged must not
    // write the entry again, so the user's removal stands.
    dialog = std::make_unique<frmSettings>();
    ASSERT_TRUE(box("chkStartup")->isChecked());
    ASSERT_TRUE(dialog->SaveSettings());
    EXPECT_FALSE(QFileInfo::exists(entry));

    WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("WindowsStartUp"), QStringLiteral("1"));
    file.open(QIODevice::WriteOnly);
    file.close();
    dialog = std::make_unique<frmSettings>();
    box("chkStartup")->setChecked(false);
    ASSERT_TRUE(dialog->SaveSettings());
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST_F(SettingsDialogTest, ResetAllColorsActsAtOnceOnlyAfterYes)
{
    // Set before the dialog is built, so that its working copy starts with these two changed
    // colours.
    program().ColorSlots[5] = 30;
    program().ColorSlots[57] = 2;
    dialog = std::make_unique<frmSettings>();
    // No must leave the slots as they are. After Yes, the program's slots, the working copy and
    // the labels must hold the defaults without a Save: slot 57 goes from 2 to 12, and slot 5 from
    // 30 to 7.
    prompts->answers.push_back(Prompter::No);
    dialog->ResetAllColors();
    EXPECT_EQ(program().ColorSlots[5], 30);
    prompts->answers.push_back(Prompter::Yes);
    dialog->ResetAllColors();
    EXPECT_EQ(program().ColorSlots, DefaultColorSlots());
    EXPECT_EQ(dialog->EditColorSlots()[57], 12);
    EXPECT_EQ(dialog->ColorLabel(5)->SlotColor(), PaletteQColor(7));
    EXPECT_EQ(prompts->last(), QStringLiteral("All Colors set back to Default"));
}

TEST_F(SettingsDialogTest, CancelWritesNothing)
{
    const QByteArray before = folder.read(QStringLiteral("velmora.ini"));
    edit("txtDefaultNick")->setText(QStringLiteral("changed"));
    // Goes through the button, so its connection is tested too. The edited nickname must reach
    // neither the file nor program().Settings.
    click("cmdCancel");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(folder.read(QStringLiteral("velmora.ini")), before);
    EXPECT_NE(program().Settings.DefaultNickName, QStringLiteral("changed"));
}

} // namespace

namespace {

// Every visible control of the shown page, in dialog coordinates.
QList<QWidget *> shownControls(QWidget *root)
{
    QList<QWidget *> out;
    // findChildren searches the whole tree below root, so controls nested inside panels are found
    // too.
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // Skips the controls of pages that are not open, and also children that are windows of
        // their own, such as the popup of a combo box, which take no room in the dialog.
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        // Leaves out panels and other containers, which are meant to enclose controls and would be
        // reported as overlapping them.
        if (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
            qobject_cast<QComboBox *>(w))
            out << w;
    }
    return out;
}

// Opens each listed page and tab at the default size and checks three things for the visible
// controls: they lie inside the dialog, their text has enough width, and no two of them overlap.
TEST_F(SettingsDialogTest, EveryPageAndTabFitsAtTheDefaultSize)
{
    dialog->show();
    // Names a folder for screenshots. When the variable is unset or empty, none are saved and the
    // checks run just the same.
    const QString shots = qEnvironmentVariable("VELMORA_SHOTS");
    struct View {
        int page;
        // Null for a view that is checked as the page opens it, with no tab chosen.
        const char *tab;
    };
    const std::vector<View> views{{1, nullptr},      {2, nullptr},        {3, "ViewMain"},   {3, "ViewInput"},
                                  {4, nullptr},      {5, "Main"},         {5, "NickList"},   {5, "Channel"},
                                  {5, "Backgrounds"}, {6, nullptr},       {7, nullptr},      {8, nullptr},
                                  {9, nullptr},      {10, "MainDCC"},     {10, "Folders"},   {10, "Timeouts"},
                                  {10, "Firewall"},  {10, "VirusScan"},   {11, nullptr},     {12, nullptr},
                                  {13, nullptr},     {14, nullptr}};
    for (const View &v : views) {
        dialog->setSelected(v.page);
        dialog->Activate();
        if (v.tab)
            dialog->ChooseTab(QLatin1String(v.tab));
        // Runs the event loop briefly, so that pending layout and show events are handled before
        // positions are measured.
        QTest::qWait(10);
        // The page number is padded to two digits, so that names sort in page order: page 5 with
        // the Channel tab gives "page05Channel", and page 1 gives "page01".
        const QString name = QStringLiteral("page%1%2").arg(v.page, 2, 10, QLatin1Char('0')).arg(QLatin1String(v.tab ? v.tab : ""));
        const QRect area = dialog->rect();
        const QList<QWidget *> controls = shownControls(dialog.get());
        for (QWidget *w : controls) {
            // Controls sit in different panels, each with its own origin, so positions are
            // converted to dialog coordinates before they are compared.
            const QRect r(w->mapTo(dialog.get(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(area.contains(r)) << name.toStdString() << ": " << w->objectName().toStdString()
                                          << " leaves the window";
            auto *label = qobject_cast<QLabel *>(w);
            // A label that wraps can move text to another line, so a width below its hint does not
            // mean that the text is cut off.
            const bool wraps = label && label->wordWrap();
            if ((label && !label->text().isEmpty() && !wraps) || qobject_cast<QCheckBox *>(w) ||
                qobject_cast<QRadioButton *>(w) || qobject_cast<QPushButton *>(w)) {
                EXPECT_GE(w->width(), w->minimumSizeHint().width())
                    << name.toStdString() << ": " << w->objectName().toStdString() << " \""
                    << (label ? label->text() : qobject_cast<QAbstractButton *>(w) ? qobject_cast<QAbstractButton *>(w)->text() : QString()).toStdString()
                    << "\" is clipped";
            }
        }
        // j starts at i + 1, so each pair is compared once and no control is compared with itself.
        for (int i = 0; i < controls.size(); ++i) {
            for (int j = i + 1; j < controls.size(); ++j) {
                QWidget *a = controls[i];
                QWidget *b = controls[j];
                // An editable combo box contains a line edit of its own, and both are in the list.
                // A child lying on its parent is no overlap.
                if (a->isAncestorOf(b) || b->isAncestorOf(a))
                    continue;
                const QRect ra(a->mapTo(dialog.get(), QPoint(0, 0)), a->size());
                const QRect rb(b->mapTo(dialog.get(), QPoint(0, 0)), b->size());
                // Rectangles that merely touch share no pixel and pass; one shared pixel is enough
                // to fail.
                EXPECT_FALSE(ra.intersects(rb)) << name.toStdString() << ": " << a->objectName().toStdString()
                                                << " overlaps " << b->objectName().toStdString();
            }
        }
        if (!shots.isEmpty())
            dialog->grab().save(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

} // namespace
