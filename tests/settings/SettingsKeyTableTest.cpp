// The settings dialog's one table of keys: every key goes through load ->
// dialog -> Save unchanged, a missing file shows the defaults, and the
// loader's conversions of odd stored values.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/RegistryHelpers.h"
#include "core/SettingsSchema.h"
#include "platform/IniFile.h"
#include "settings/SettingsKeyTable.h"
#include "SettingsTestSupport.h"

namespace {

// Runs the settings dialog against a real ini file in a temporary folder and checks what it shows,
// what it saves and what the loader reports. A test puts velmora.ini in place, or leaves it out,
// then calls LoadRecords to fill the records behind program(), and only then builds frmSettings,
// whose controls are looked up by object name. That order matters because the records are shared
// by the whole program and the dialog is expected to reflect the file just loaded. One test goes
// on to SaveSettings and compares the file again, while the last one needs no dialog and checks
// the key table itself.
class SettingsKeyTableTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this hands over a new folder and prompter
    // before every test body.
    void SetUp() override { UseSettingsFolder(folder, prompts); }

    TempProgramFolder folder;
    // Shared ownership lets the test keep its own handle on the prompter it passes on, so that a
    // failed Save can be reported with the last prompt's text.
    std::shared_ptr<QueuedPrompter> prompts = std::make_shared<QueuedPrompter>();
};

// Every key the dialog writes, each away from its default; a value "True"
// that must stay text, a value with a blank at its end, list items with commas.
QByteArray everyKeyFile(const QString &receiveFolder)
{
    // The escape goes before a comma that belongs to an item, so it isn't read as a separator.
    // Below, the n2 highlight has five commas, two of them escaped, which leaves four fields:
    // "a,b", 3, 0 and "/snd/x,y.wav". Taking the character from the constant keeps this text in
    // step with the list code.
    const QByteArray esc = QString(QChar(INIListEscape)).toUtf8();
    // Quotes play two parts here. In ReturnMessage they enclose the whole value and protect its
    // final blank, while in VirusScanner they cover only the program path and belong to the value.
    // The flood exclude "Some,Nick" has no escape because that entry is one name, not a list of
    // fields.
    return "[Main Settings]\n"
           "DefaultNickName=tester\n"
           "DefaultFullName=Test User\n"
           "DefaultQuitMessage=True\n"
           "SaveWindowPosition=0\n"
           "UseTimeStamp=0\n"
           "TimeStampFormat=(hh:nn:ss)\n"
           "ShowPingPong=1\n"
           "QueryForeground=1\n"
           "SortNickList=0\n"
           "Emoticons=0\n"
           "CTCPIgnore=1\n"
           "NoColorMode=1\n"
           "NoUserHost=1\n"
           "FlashToolBar=0\n"
           "FlashTrayIcon=1\n"
           "FlashChannelBar=1\n"
           "Color=2,7,22,6,4,8,27,4,4,16,16,6,5,16,22,3,29,5,11,23,4,3,11,4,2,29,8,13,13,5,13,11,14,10,21,16,23,2,2,"
           "2,2,1,1,1,1,1,1,1,1,1,1,1,16,16,1,1\n"
           "ChanAdmin=3\n"
           "ChanOwner=4\n"
           "ChanSop=5\n"
           "UserProfiles=1\n"
           "NoUserHost200=0\n"
           "ReconnectServer=1\n"
           "ReconnectSeconds=45\n"
           "ReconnectTries=5\n"
           "ReconnectTimeOut=90\n"
           "NoQueries=1\n"
           "WindowsStartUp=1\n"
           "BrowserBehaviour=2\n"
           "ChannelCaption=$channel ($users)\n"
           "CTRLKColorBox=1\n"
           "CheckBeforeClose=0\n"
           "SelectedTheme=Mine\n"
           "ExternalViewer=myviewer\n"
           "SSLAuthorityFile=/etc/velmora/ca.pem\n"
           "NotifyHighlight=0\nNotifyPrivate=0\nNotifyDccOffer=1\nSendTypingNotice=1\n"
           "[View Settings]\n"
           "ExtraFonts=1\n"
           "MultiLineEdit=1\n"
           "HideColorButton=1\n"
           "HideEmoticonButton=1\n"
           "EmoticonWindowDock=1\n"
           "ColorWindowDock=1\n"
           "MinTray=1\n"
           "MarkerLine=0\n"
           "SpellCheck=0\nSpellLanguage=de_DE\n"
           "[Log Settings]\n"
           "ConsoleLog=0\nChannelLog=0\nQueryLog=0\nDCCChatLog=0\nCombineLogs=1\nTrimLogs=500\nRestoreLines=250\n"
           "[Event Settings]\n"
           "ChannelJoin=0\nChannelPart=0\nChannelQuit=0\nChannelMode=0\nWhoisCurrent=0\nNoticeCurrent=0\n"
           "UserNoticeCurrent=0\nCTCPNoticeCurrent=0\n"
           "[Flood Protection]\n"
           "FloodEnable=1\nFloodLines=7\nFloodTime=9\nFloodIgnoreTime=120\nFloodHosts=1\nAntiFlood=1\nAntiFloodDelay=5\n"
           "[FloodExcludeList]\n"
           "n1=ChanServ\n"
           "n2=Some,Nick\n"
           "[Sound]\n"
           "PlayConsoleWavFile=1\nConsoleWavFile=/snd/console.wav\nPlayChannelWavFile=1\nChannelWavFile=/snd/channel.wav\n"
           "PlayQueryWavFile=1\nQueryWavFile=/snd/query.wav\nPlayBuddyWavFile=1\nBuddyWavFile=/snd/buddy.wav\n"
           "WaitForNextSound=20\n"
           "[TextHighlite]\n"
           "EnableHighlite=1\n"
           "NickHighlite=0\n"
           "n1=hello,4,1,\n"
           "n2=a" + esc + ",b,3,0,/snd/x" + esc + ",y.wav\n"
           "[Fonts]\n"
           "ConsoleFontName=Courier\nConsoleFontSize=10\nChannelFontName=Courier\nChannelFontSize=11\n"
           "QueryFontName=Courier\nQueryFontSize=12\nDccChatFontName=Courier\nDccChatFontSize=13\n"
           "InputBoxFontName=Courier\nInputBoxFontSize=14\nChannelBarFontName=Courier\nChannelBarFontSize=15\n"
           "NickListFontName=Courier\nNickListFontSize=16\nServerListFontName=Courier\nServerListFontSize=17\n"
           "TopicFontName=Courier\nTopicFontSize=18\n"
           "[Proxy Settings]\n"
           "UseProxy=1\nProxyServer=proxy.example\nProxyPort=3128\nProxyPassword=s3cret\nProxyUserName=me\nProxyType=3\n"
           "[DCC Options]\n"
           "RememberSendFolder=2\nRememberReceiveFolder=1\nReceiveFolder=" + receiveFolder.toUtf8() + "\n"
           "SendFolder=/srv/send/\nAutoAcceptDCCSend=1\nAutoAcceptDCCChat=1\nPacketSize=2048\nAutoDCCNickFolder=1\n"
           "IgnoreDCCFile=1\nIgnoreDCCChat=1\nDCCSendAutoClose=1\nDCCGetAutoClose=1\nDCCChatAutoClose=1\n"
           "DCCAutoGetRouterIP=0\nDCCUseRouter=1\nDCCPortHi=3000\nDCCPortLo=2000\nDCCRouterIP=10.0.0.1\n"
           "AutoAcceptFileExists=1\nDCCChatTimeout=60\nDCCSendTimeout=61\nDCCGetTimeout=62\n"
           "DCCIgnoreFileType=EXE,BAT\nDCCIgnoreType=AllExcept\nVirusScanner=\"/usr/bin/clamscan\" %file%\n"
           "[Away Settings]\n"
           "AwayMessage=/me is away ($awayreason)\nReturnMessage=\"back \"\nSendAwayMessage=0\nAwayMessageEnable=0\n"
           "MessageAwayPrivate=busy, sorry\nAutoAway=1\nAutoAwayTime=15\n"
           "[Color Themes]\n"
           "Mine=0,13,26,15,3,7,26,3,3,15,15,0,4,15,21,2,28,4,10,10,3,12,10,3,15,28,7,12,1,4,10,29,17,9,20,15,0,0,4,4,"
           "0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n";
}

TEST_F(SettingsKeyTableTest, EveryKeyAwayFromItsDefaultGoesThroughLoadAndSaveUnchanged)
{
    // A second temporary directory puts the receive folder outside the program folder, so the path
    // can't be mistaken for the default download folder.
    QTemporaryDir elsewhere;
    const QString receive = elsewhere.path() + QStringLiteral("/incoming/");
    const QByteArray original = everyKeyFile(receive);
    // The file must be in place before LoadRecords, which would otherwise fill the records with
    // defaults.
    folder.write(QStringLiteral("velmora.ini"), original);
    LoadRecords();
    // This is a copy, not a reference, so it still holds the loaded values after Save has worked
    // on the shared records.
    const GlobalSettings before = program().Settings;

    frmSettings dialog;
    // The dialog shows what the file holds, not the defaults.
    EXPECT_EQ(dialog.Control<QLineEdit>(QStringLiteral("txtDefaultQuitMessage"))->text(), QStringLiteral("True"));
    // The quotes around the stored value are gone in the dialog but the blank they protect
    // remains; Save has to put them back for the file comparison to hold.
    EXPECT_EQ(dialog.Control<QLineEdit>(QStringLiteral("txtReturnMessage"))->text(), QStringLiteral("back "));
    EXPECT_EQ(dialog.Control<QComboBox>(QStringLiteral("cmbBrowser"))->currentIndex(), 2);
    EXPECT_EQ(dialog.Control<QCheckBox>(QStringLiteral("chkNoQueries"))->checkState(), Qt::Checked);
    EXPECT_EQ(dialog.Control<QCheckBox>(QStringLiteral("chkSendTyping"))->checkState(), Qt::Checked);
    // A stored 2 is the third state of the box: RememberSendFolder=2 shows as partially checked,
    // not as checked.
    EXPECT_EQ(dialog.Control<QCheckBox>(QStringLiteral("chkRememberDCCSend"))->checkState(), Qt::PartiallyChecked);
    // ProxyType=3 selects this button.
    EXPECT_TRUE(dialog.Control<QRadioButton>(QStringLiteral("optSocks4"))->isChecked());
    EXPECT_TRUE(dialog.Control<QRadioButton>(QStringLiteral("optIgnoreAllBut"))->isChecked());
    EXPECT_EQ(dialog.Control<QListWidget>(QStringLiteral("lstThemes"))->currentItem()->text(), QStringLiteral("Mine"));
    // Row 1 is the n2 entry and column 3 its sound file, shown with the escape removed.
    EXPECT_EQ(dialog.Control<QTreeWidget>(QStringLiteral("lvHiLite"))->topLevelItem(1)->text(3),
              QStringLiteral("/snd/x,y.wav"));
    EXPECT_EQ(dialog.Control<QListWidget>(QStringLiteral("lstExclude"))->item(1)->text(), QStringLiteral("Some,Nick"));
    EXPECT_EQ(dialog.Control<QLineEdit>(QStringLiteral("txtProxyServerPassword"))->echoMode(), QLineEdit::Password);

    // An assertion that stops the test, since the comparisons below mean nothing if Save refused.
    ASSERT_TRUE(dialog.SaveSettings()) << prompts->last().toStdString();
    // Comparing the whole text also catches a key that Save adds, drops, moves or respells. The
    // conversion to std::string makes a mismatch print as readable text.
    EXPECT_EQ(folder.read(QStringLiteral("velmora.ini")).toStdString(), original.toStdString());
    // Records agree with the file: read back, they equal what the Save left in memory.
    EXPECT_EQ(program().Settings.DefaultQuitMessage, QStringLiteral("True"));
    EXPECT_EQ(program().Settings.TrimLogs, before.TrimLogs);
    EXPECT_EQ(program().Highlights.size(), 2);
    EXPECT_EQ(program().FloodExcludes, (QStringList{QStringLiteral("ChanServ"), QStringLiteral("Some,Nick")}));
    EXPECT_EQ(program().Fonts.TopicFontSize, 18);
    // The Color line holds 56 numbers, which fill slots 0 to 55, so slot 56 is the first one
    // beyond it; the 3 matches ChanAdmin=3.
    EXPECT_EQ(program().ColorSlots[56], 3);
    // Nothing of the start-up entry was touched: the stored switch agreed with the box.
    EXPECT_FALSE(QFileInfo::exists(AutostartDesktopEntryPath()));
}

TEST_F(SettingsKeyTableTest, MissingFileShowsTheDefaultsAndWritesTheDefaultThemes)
{
    // No file has been written to the folder at this point, so what the dialog shows comes from
    // defaults.
    LoadRecords();
    frmSettings dialog;
    const auto text = [&](const char *name) { return dialog.Control<QLineEdit>(QLatin1String(name))->text(); };
    EXPECT_EQ(text("txtAwayMessage"), QStringLiteral("/ame is now away - Reason : $awayreason"));
    EXPECT_EQ(text("txtReconnectSecs"), QStringLiteral("30"));
    EXPECT_EQ(text("txtReconnectTries"), QStringLiteral("30"));
    EXPECT_EQ(text("txtReconnectTimeout"), QStringLiteral("60"));
    // Both default folders are built from the program folder at run time and end with a slash.
    EXPECT_EQ(text("txtReceive"), folder.path() + QStringLiteral("download/"));
    EXPECT_EQ(text("txtSend"), folder.path() + QStringLiteral("download/"));
    EXPECT_EQ(text("txtDCCPortLo"), QStringLiteral("1024"));
    EXPECT_EQ(text("txtDCCPortHi"), QStringLiteral("5000"));
    for (const char *name : {"txtDccChatTimeout", "txtDCCSendTimeout", "txtDccGetTimeout"})
        EXPECT_EQ(text(name), QStringLiteral("120")) << name;
    EXPECT_TRUE(dialog.Control<QCheckBox>(QStringLiteral("chkAutoGet"))->isChecked());
    // With the router address fetched automatically, the field for typing one is disabled.
    EXPECT_FALSE(dialog.Control<QLineEdit>(QStringLiteral("txtDCCRouter"))->isEnabled());
    EXPECT_EQ(text("txtChannelCaption"), QStringLiteral("$channel [$users] [$modes] {$network}"));
    EXPECT_TRUE(dialog.Control<QCheckBox>(QStringLiteral("chkCheckClose"))->isChecked());

    QStringList themes;
    auto *list = dialog.Control<QListWidget>(QStringLiteral("lstThemes"));
    for (int i = 0; i < list->count(); ++i)
        themes << list->item(i)->text();
    // The list order is fixed: "Default" comes first, then the built-in themes in table order.
    EXPECT_EQ(themes, (QStringList{QStringLiteral("Default"), QStringLiteral("Dark"), QStringLiteral("Dark Blue"),
                                   QStringLiteral("Yellow"), QStringLiteral("Cool")}));
    // SaveSettings is never called here, so the theme was written during loading or while the
    // dialog was built. "Cool" is fifth in the list but index 3 in the table, because "Default"
    // has no row there.
    EXPECT_EQ(ReadINI(program().MainIniPath, QStringLiteral("Color Themes"), QStringLiteral("Cool"), QString()),
              QString::fromLatin1(Ini::DefaultColorThemes()[3].colors));
}

TEST_F(SettingsKeyTableTest, AUserThemeAloneIsListedAndNothingIsWritten)
{
    // One theme of the user's own is enough to keep the built-in ones from being added, even with
    // just two colour numbers in it.
    const QByteArray file = "[Color Themes]\nMine=1,2\n";
    folder.write(QStringLiteral("velmora.ini"), file);
    LoadRecords();
    frmSettings dialog;
    // The two entries are "Mine" and the "Default" entry that is listed without being stored.
    EXPECT_EQ(dialog.Control<QListWidget>(QStringLiteral("lstThemes"))->count(), 2);
    EXPECT_EQ(folder.read(QStringLiteral("velmora.ini")), file);
}

// Stored values the loader must convert or refuse: (file lines, control, expected shown state).
struct LoadCase {
    // The complete content of velmora.ini for this case, so keys not named here are missing from
    // the file.
    const char *lines;
    const char *control;
    // State as text, by control type: 0, 1 or 2 for a check box, 0 or 1 for a radio button, the
    // text of a line edit without the program folder, and the index of a combo box. CmbType is the
    // exception and gives its items joined by "|".
    QString expected;
};

TEST_F(SettingsKeyTableTest, OddStoredValuesLoadAsTheLoaderSays)
{
    QString log;
    // The lambda writes to the local log by reference, so it may stay installed only while log
    // exists. The earlier sink is kept so it can be put back.
    const ErrorLogSink previous = setErrorLogSink([&log](const QString &line) { log += line + QLatin1Char('\n'); });
    // Out-of-range choices fall back to index 0, as BrowserBehaviour=5 does, while three-state
    // boxes accept 2 but turn "yes" or an empty value into 0. Settings can also affect each other:
    // ReconnectSeconds=0 clears the reconnect box although ReconnectServer=1 is stored.
    const std::vector<LoadCase> cases{
        {"[Main Settings]\nBrowserBehaviour=5\n", "cmbBrowser", QStringLiteral("0")},
        {"[DCC Options]\nAutoAcceptFileExists=7\n", "cmbAutoDCC", QStringLiteral("0")},
        {"[DCC Options]\nPacketSize=1024\n", "cmbAutoDCC", QStringLiteral("0")}, // missing: "Overwrite"
        {"[DCC Options]\nDCCIgnoreType=all\n", "optIgnoreAllBut", QStringLiteral("1")},
        {"[DCC Options]\nReceiveFolder=\\\n", "txtReceive", QStringLiteral("download/")},
        {"[DCC Options]\nDCCIgnoreFileType=exe,com,bat\n", "CmbType", QStringLiteral("EXE|COM|BAT")},
        {"[Main Settings]\nNoQueries=\n", "chkNoQueries", QStringLiteral("0")},
        {"[Main Settings]\nNoQueries=2\n", "chkNoQueries", QStringLiteral("2")},
        {"[Main Settings]\nUserProfiles=2\n", "chkProfiles", QStringLiteral("2")},
        {"[Main Settings]\nUserProfiles=yes\n", "chkProfiles", QStringLiteral("0")},
        {"[Main Settings]\nWindowsStartUp=2\n", "chkStartup", QStringLiteral("2")},
        {"[Main Settings]\nWindowsStartUp=on\n", "chkStartup", QStringLiteral("0")},
        {"[Main Settings]\nReconnectSeconds=abc\nReconnectServer=1\n", "txtReconnectSecs", QStringLiteral("0")},
        {"[Main Settings]\nReconnectSeconds=0\nReconnectTries=5\nReconnectServer=1\n", "chkReconnect",
         QStringLiteral("0")},
        {"[Log Settings]\nTrimLogs=-5\n", "txtLogMaxSize", QStringLiteral("0")},
        {"[Proxy Settings]\nProxyType=0\n", "optProxy", QStringLiteral("0")},
    };
    for (const LoadCase &c : cases) {
        folder.write(QStringLiteral("velmora.ini"), c.lines);
        // The same path is rewritten for each case, so cached content has to be dropped or the
        // loader could answer from the previous case's file.
        IniFile::clearCache();
        LoadRecords();
        // Built inside the loop so that each case gets a dialog filled after its own load.
        frmSettings dialog;
        // The control type differs from case to case, so this lookup returns a plain QWidget and
        // the casts below find out what it is.
        QWidget *w = dialog.Control(QLatin1String(c.control));
        ASSERT_NE(w, nullptr) << c.control;
        // Stays empty if no cast matches, which fails the comparison because no case expects an
        // empty string.
        QString shown;
        if (auto *box = qobject_cast<QCheckBox *>(w))
            shown = box->checkState() == Qt::Checked ? QStringLiteral("1")
                    : box->checkState() == Qt::PartiallyChecked ? QStringLiteral("2")
                                                                : QStringLiteral("0");
        else if (auto *radio = qobject_cast<QRadioButton *>(w))
            shown = radio->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        else if (auto *line = qobject_cast<QLineEdit *>(w))
            shown = line->text().startsWith(folder.path()) ? line->text().mid(folder.path().size()) : line->text();
        else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            // The content matters for this box, not the selection: "exe,com,bat" must become three
            // upper-case items in stored order, giving "EXE|COM|BAT".
            if (QLatin1String(c.control) == QLatin1String("CmbType")) {
                QStringList items;
                for (int i = 0; i < combo->count(); ++i)
                    items << combo->itemText(i);
                shown = items.join(QLatin1Char('|'));
            } else {
                shown = QString::number(combo->currentIndex());
            }
        }
        EXPECT_EQ(shown, c.expected) << c.lines;
    }
    // A negative log size is also corrected in the record itself.
    EXPECT_EQ(program().Settings.TrimLogs, 0);
    // Each value that is no number failed its own step, in the error log.
    setErrorLogSink(previous);
    // Each entry is a key name followed by the refused value in quotes, so the empty NoQueries
    // value appears as a bare pair of quotes. The log covers all cases, so their order doesn't
    // matter.
    for (const char *bad : {"NoQueries \"\"", "UserProfiles \"yes\"", "WindowsStartUp \"on\""})
        EXPECT_TRUE(log.contains(QStringLiteral("Function: LoadSettings: Error Number:0 : Type mismatch: ") +
                                 QLatin1String(bad)))
            << bad << "\n" << log.toStdString();
}

TEST_F(SettingsKeyTableTest, EveryNumberRowHasARangeThatHoldsItsDefault)
{
    // Walks the table itself, so a number row added later is checked without changing this test.
    // The expectations don't stop the loop, and one run names every row that fails.
    for (const SettingGroupRows &group : SettingsKeyTable()) {
        for (const SettingRow &row : group.rows) {
            // Other conversions are skipped, as the caption and range checks apply to number rows.
            if (row.conv != SettingConv::Number && row.conv != SettingConv::RecordNumber)
                continue;
            EXPECT_STRNE(row.caption, "") << row.control;
            // An empty default is no number, so there is nothing to hold against the range.
            if (!QString::fromLatin1(row.key->defaultValue).isEmpty()) {
                EXPECT_TRUE(NumberInRange(row, QString::fromLatin1(row.key->defaultValue))) << row.control;
            }
        }
    }
}

} // namespace
