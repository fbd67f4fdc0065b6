// The server editor through the main window: adding, editing while another
// row is selected, opening twice, cancelling, Clear, the auto-join question,
// long lists and commas through a save and a new start, the openers, and the
// error log's step when opening fails.
#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QRegularExpression>
#include <QTreeWidget>

#include "ServerEditFixture.h"
#include "auxwindows/frmServerList.h"
#include "core/ErrorLog.h"
#include "servers/ServersFile.h"
#include "servers/colServerSetting.h"
#include "mainwindow/MenuBar.h"
#include "windows/gnTab.h"

namespace {

// Uses a leading ';' for an unticked row, so that text and tick are compared together.
QStringList texts(const QList<ServerListRow> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << (r.Checked ? QString() : QStringLiteral(";")) + r.Text;
    return out;
}

} // namespace

using ServerEdit = ServerEditFixture;

// The two entries already present make the new one number 3. Keys in the file and rows given to
// SelectRow count from 1, while topLevelItem and Item count from 0, so the same entry is found at
// index 2 there.
TEST_F(ServerEdit, AddFromTheFavouriteListWritesTheEntryAndItsRow)
{
    writeServers();
    load();
    QTest::mouseClick(window->ServerButton(QStringLiteral("cmdAdd")), Qt::LeftButton);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->windowTitle(), QStringLiteral("Server Editor - Add New Server"));
    EXPECT_EQ(box("txtNickname")->text(), QStringLiteral("Defaulty"));
    EXPECT_FALSE(editor()->isModal());

    box("txtServerName")->setText(QStringLiteral(" irc.new.example "));
    box("txtNickname")->setText(QStringLiteral("newbie "));
    // The answer has to be queued before the click, because the question comes up while Save is
    // still running.
    answers->answers = {Prompter::No};
    click("cmdSave");
    EXPECT_EQ(answers->asked, QStringList{"Add Autojoin Channels|Do you wish to add any Channel to automatically "
                                          "join when the server connects?"});
    // Lets the closed editor go away before Instance-style checks look for it.
    settle();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(ReadINI(program().ServersIniPath, "ServerList", "List"), "3");
    EXPECT_EQ(key(3, "ServerName"), "irc.new.example");
    EXPECT_EQ(key(3, "Nickname"), "newbie");
    // The alternative nickname was never typed: it is the trimmed nickname with "_" added.
    EXPECT_EQ(key(3, "AltNickName"), "newbie_");
    EXPECT_EQ(key(3, "Port"), "6667");
    ASSERT_EQ(window->RowCount(), 3);
    EXPECT_EQ(window->lvServers()->topLevelItem(2)->text(0), "newbie");
    EXPECT_EQ(window->lvServers()->topLevelItem(2)->text(1), "irc.new.example");
    EXPECT_EQ(program().FavoriteServers->Item(2)->Nick_Name(), "newbie");
}

// Only a usable port is split off. Brackets around an IPv6 address are dropped with it, so
// "[2001:db8::1]:6697" gives "2001:db8::1" and "6697". A port above 65535 or an empty one leaves
// the text whole, unlike the proxy host box, which splits at a trailing colon.
TEST_F(ServerEdit, HostAndPortTypedInTheServerBoxAreSplit)
{
    writeServers();
    load();
    QTest::mouseClick(window->ServerButton(QStringLiteral("cmdAdd")), Qt::LeftButton);
    ASSERT_NE(editor(), nullptr);
    struct Case {
        const char *typed, *host, *port;
    };
    const Case cases[] = {
        {"127.0.0.1:34001", "127.0.0.1", "34001"},
        {" [2001:db8::1]:6697 ", "2001:db8::1", "6697"},
        {"2001:db8::1", "2001:db8::1", "6667"}, // a bare IPv6 address has no port
        {"irc.example.net:99999", "irc.example.net:99999", "6667"},
        {"irc.example.net:", "irc.example.net:", "6667"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        box("txtServerName")->setText(QLatin1String(c.typed));
        // Restored each round, so "6667" afterwards shows that the case left the port alone.
        box("txtPort")->setText(QStringLiteral("6667"));
        // setText does not emit editingFinished, so the signal is raised by hand.
        Q_EMIT box("txtServerName")->editingFinished(); // the user leaves the box
        // Outer blanks are ignored here, so this check does not settle whether leaving the box
        // trims them.
        EXPECT_EQ(box("txtServerName")->text().trimmed(), QLatin1String(c.host));
        EXPECT_EQ(box("txtPort")->text(), QLatin1String(c.port));
    }
    // Save straight from the box splits too.
    box("txtServerName")->setText(QStringLiteral("127.0.0.1:34002"));
    box("txtNickname")->setText(QStringLiteral("newbie"));
    answers->answers = {Prompter::No};
    click("cmdSave");
    settle();
    EXPECT_EQ(key(3, "ServerName"), "127.0.0.1");
    EXPECT_EQ(key(3, "Port"), "34002");
}

// A bad port can come from either box. "irc.example.org:70000" is not split, so Save has to notice
// the port still inside the server text, while 70000 and 0 in the port box fall just outside the
// range on either side.
TEST_F(ServerEdit, APortNoConnectionCouldUseIsRefusedOnSave)
{
    writeServers();
    load();
    struct Case {
        const char *server, *port;
    };
    for (const Case &c : {Case{"irc.example.org:70000", "6667"}, Case{"irc.example.org:x", "6667"},
                          Case{"irc.example.org", "70000"}, Case{"irc.example.org", "0"}}) {
        SCOPED_TRACE(std::string(c.server) + " " + c.port);
        window->AddServerEntry();
        ASSERT_NE(editor(), nullptr);
        box("txtServerName")->setText(QLatin1String(c.server));
        box("txtPort")->setText(QLatin1String(c.port));
        box("txtNickname")->setText(QStringLiteral("newbie"));
        // Cleared each round, so the size of 1 below counts only this round's message.
        answers->asked.clear();
        answers->answers = {Prompter::Ok};
        click("cmdSave");
        settle();
        ASSERT_EQ(answers->asked.size(), 1);
        EXPECT_TRUE(answers->asked[0].contains(QStringLiteral("port from 1 to 65535")));
        EXPECT_TRUE(editor()->isVisible());
        // "?" stands for a value that is not in the file, so nothing was written for a third
        // entry.
        EXPECT_EQ(key(3, "ServerName"), "?");
        // The refused save leaves the editor open with its text. It is closed here so that the
        // next round starts from a new one.
        editor()->close();
        settle();
    }
}

// Answering Yes stops the save and leads to the auto-join page, but the trimming and defaults have
// already been put into the boxes by then. The second Save, made from that page, is the one that
// writes the entry.
TEST_F(ServerEdit, AutoJoinQuestionAnsweredYesShowsThePageAndSavesNothing)
{
    writeServers();
    load();
    window->AddServerEntry();
    box("txtServerName")->setText(QStringLiteral(" irc.new.example "));
    box("txtNickname")->setText(QStringLiteral(" newbie"));
    // The emptied boxes must come back filled with defaults, while the ones with stray blanks must
    // come back trimmed.
    box("txtPort")->setText(QString());
    box("txtAltNick")->setText(QString());
    box("txtAwayNick")->setText(QStringLiteral("gone "));
    box("txtIdentUser")->setText(QString());
    box("txtQuitMessage")->setText(QString());
    answers->answers = {Prompter::Yes};
    click("cmdSave");
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->ServerTab()->SelectedTab(), "Extra");
    EXPECT_EQ(editor()->OptionsTab()->SelectedTab(), "AutoJoin");
    // The list still counts two entries, so nothing was written before the question was answered.
    EXPECT_EQ(ReadINI(program().ServersIniPath, "ServerList", "List"), "2");
    // The boxes already show the defaults and the trimming.
    const QList<std::pair<const char *, QString>> shown = {
        {"txtServerName", "irc.new.example"}, {"txtNickname", "newbie"}, {"txtPort", "6667"},
        {"txtAltNick", "newbie_"},            {"txtAwayNick", "gone"},   {"txtIdentUser", "velmora5"},
        {"txtQuitMessage", "$randquit"},
    };
    for (const auto &[name, text] : shown)
        EXPECT_EQ(box(name)->text(), text) << name;

    // On that page Save no longer asks, with or without channels.
    click("cmdSave");
    settle();
    // Still the one question from the first Save, so the second went through without asking.
    EXPECT_EQ(answers->asked.size(), 1);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(key(3, "ServerName"), "irc.new.example");
}

TEST_F(ServerEdit, MissingNicknameSavesNothingAndConnectsNothing)
{
    writeServers();
    load();
    // With a row selected, Connect has an existing entry it could wrongly start. The connection
    // count of 0 below rules that out.
    window->SelectRow(1);
    window->AddServerEntry();
    box("txtServerName")->setText(QStringLiteral("irc.new.example"));
    // A nickname made only of blanks counts as missing.
    box("txtNickname")->setText(QStringLiteral("   "));
    click("cmdSave");
    click("cmdConnect");
    settle();
    ASSERT_NE(editor(), nullptr);
    // No question was asked, so the nickname is checked before the auto-join question can come up.
    EXPECT_TRUE(answers->asked.isEmpty());
    EXPECT_EQ(box("txtServerName")->text(), "irc.new.example");
    EXPECT_EQ(program().Connections->Count(), 0);
    EXPECT_EQ(ReadINI(program().ServersIniPath, "ServerList", "List"), "2");
}

// The editor keeps the entry it was opened for. Save and Clear must go to that entry and not look
// up the selected row again, or the change of selection below would send both to entry 2.
TEST_F(ServerEdit, EditSavesItsOwnEntryWhileAnotherRowIsSelected)
{
    writeServers();
    load();
    window->SelectRow(1);
    window->EditSelectedServer();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->windowTitle(), "Server Editor - irc.one.example");
    EXPECT_EQ(box("txtNickname")->text(), "alpha");

    window->SelectRow(2);
    // Clear acts on the edited entry too.
    click("cmdClear");
    EXPECT_EQ(answers->asked, QStringList{QApplication::applicationName() +
                                          "|Last Good Server Erased, will start back at #1"});
    EXPECT_EQ(key(1, "LastGoodServer"), "?");
    // The second entry keeps its value, although its row was the selected one when Clear was
    // clicked.
    EXPECT_EQ(key(2, "LastGoodServer"), "2");

    box("txtNickname")->setText(QStringLiteral("alpha2"));
    click("cmdSave");
    settle();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(key(1, "Nickname"), "alpha2");
    EXPECT_EQ(key(2, "Nickname"), "beta");
    EXPECT_EQ(window->lvServers()->topLevelItem(0)->text(0), "alpha2");
    EXPECT_EQ(window->lvServers()->topLevelItem(1)->text(0), "beta");
    // The main window's selection is left as the user made it.
    EXPECT_EQ(window->SelectedRow(), 2);
}

// There is one editor window for all entries. Opening the same entry again needs no question, but
// moving to another entry with unsaved text asks first: No keeps entry and text, and Yes refills
// the same window.
TEST_F(ServerEdit, OpenedTwiceRaisesOrRefillsAfterAsking)
{
    writeServers();
    load();
    window->SelectRow(1);
    window->EditSelectedServer();
    frmServerEdit *first = editor();
    window->EditSelectedServer();
    EXPECT_EQ(editor(), first);
    EXPECT_TRUE(answers->asked.isEmpty());

    // Without this change there would be nothing to lose, and so no reason to ask.
    box("txtQuitMessage")->setText(QStringLiteral("typed, not saved"));
    window->SelectRow(2);
    answers->answers = {Prompter::No};
    window->EditSelectedServer();
    ASSERT_EQ(answers->asked.size(), 1);
    EXPECT_EQ(editor(), first);
    EXPECT_EQ(box("txtNickname")->text(), "alpha");
    EXPECT_EQ(box("txtQuitMessage")->text(), "typed, not saved");

    // The typed text is still unsaved after the No, so the same call needs an answer again.
    answers->answers = {Prompter::Yes};
    window->EditSelectedServer();
    EXPECT_EQ(editor(), first);
    EXPECT_EQ(box("txtNickname")->text(), "beta");
    // The lists are the second entry's alone.
    EXPECT_EQ(texts(editor()->Page(ServerEditListPage::Kind::Ignore)->Rows()), QStringList{"c"});
    click("cmdSave");
    settle();
    // Had the first entry's rows stayed in the list when the window was refilled, this would also
    // contain "a" and "b".
    EXPECT_EQ(key(2, "IgnoreList"), "c");
    EXPECT_EQ(key(1, "IgnoreList"), "a,b");
}

TEST_F(ServerEdit, CancelAndTheCloseBoxSaveNothing)
{
    writeServers();
    load();
    // Read after load(), so anything written at start is already included. Comparing the bytes
    // also catches a save that writes the same values in another form.
    const QByteArray before = folder.read(QStringLiteral("servers.ini"));
    window->SelectRow(1);
    window->EditSelectedServer();
    box("txtNickname")->setText(QStringLiteral("changed"));
    click("cmdCancel");
    settle();
    EXPECT_EQ(editor(), nullptr);
    window->EditSelectedServer();
    box("txtNickname")->setText(QStringLiteral("changed"));
    editor()->close();
    settle();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(folder.read(QStringLiteral("servers.ini")), before);
    // The entry in memory must be unchanged too, not only the file.
    EXPECT_EQ(program().FavoriteServers->Item(0)->Nick_Name(), "alpha");
}

// Separators inside the values are the difficulty here: commas in passwords, nicknames and
// commands, and a ';' at the start of a buddy name. Each must come back as part of the text and
// not as a list break or an unticked mark.
TEST_F(ServerEdit, LongListsAndCommasSurviveASaveAndANewStart)
{
    writeServers();
    load();
    window->SelectRow(1);
    window->EditSelectedServer();
    QList<AutoJoinRow> channels;
    QList<ServerListRow> ignores, buddies;
    for (int i = 0; i < 200; ++i) {
        // Every third row has a password with a comma and every fifth is unticked, so the
        // combinations all occur: row 0 has both, row 3 only the password, row 5 only the missing
        // tick, and row 1 neither.
        channels.append({QStringLiteral("#channel-number-%1").arg(i), i % 3 ? QString() : QStringLiteral("key,%1").arg(i),
                         i % 5 != 0});
        ignores.append({QStringLiteral("ignored,nick%1").arg(i), i % 2 == 0});
        // These rows are ticked, and the ';' belongs to the name itself.
        buddies.append({QStringLiteral(";buddy%1").arg(i), true});
    }
    editor()->Page(ServerEditListPage::Kind::AutoJoin)->SetAutoJoinRows(channels);
    editor()->Page(ServerEditListPage::Kind::Ignore)->SetRows(ignores);
    editor()->Page(ServerEditListPage::Kind::Buddy)->SetRows(buddies);
    QStringList perform{QStringLiteral("/msg nickserv identify a,b,c"), QStringLiteral("/join #a,#b")};
    for (int i = 0; i < 100; ++i)
        perform << QStringLiteral("/echo line %1, with a comma").arg(i);
    editor()->findChild<QPlainTextEdit *>(QStringLiteral("txtAutoPerform"))->setPlainText(perform.join("\r\n"));
    click("cmdSave");
    settle();
    ASSERT_EQ(editor(), nullptr);
    // Makes sure the list really is long: 200 names of at least 17 characters come to 3400 or
    // more.
    EXPECT_GT(key(1, "AutoJoinList").size(), 254);

    // A new start reads the file again.
    window->QueryUnload(false);
    window.reset();
    // A new, empty collection, so the entries checked below can only come from the file and not
    // from memory left by the first window.
    program().FavoriteServers = std::make_shared<colServerSetting>();
    load();
    window->SelectRow(1);
    window->EditSelectedServer();
    ASSERT_NE(editor(), nullptr);
    const QList<AutoJoinRow> back = editor()->Page(ServerEditListPage::Kind::AutoJoin)->AutoJoinRows();
    // An ASSERT because the loop below uses one index for both lists.
    ASSERT_EQ(back.size(), channels.size());
    for (int i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].Channel, channels[i].Channel);
        EXPECT_EQ(back[i].Password, channels[i].Password);
        EXPECT_EQ(back[i].Checked, channels[i].Checked);
    }
    EXPECT_EQ(texts(editor()->Page(ServerEditListPage::Kind::Ignore)->Rows()), texts(ignores));
    EXPECT_EQ(texts(editor()->Page(ServerEditListPage::Kind::Buddy)->Rows()), texts(buddies));
    const QString performBack = editor()->findChild<QPlainTextEdit *>(QStringLiteral("txtAutoPerform"))->toPlainText();
    // Splitting at runs of line breaks and skipping empty parts makes the comparison independent
    // of whether lines end in "\r\n" or "\n".
    EXPECT_EQ(performBack.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts), perform);
    const auto entry = program().FavoriteServers->Item(0);
    EXPECT_EQ(entry->AutoPerformListItem(0), "/msg nickserv identify a,b,c");
}

// Adding and editing share the step that opens the editor, so a failure in either is logged as
// step 5 of Edit. The number in the message tells the two apart.
TEST_F(ServerEdit, AFailingEditOrAddIsLoggedWithItsStep)
{
    writeServers();
    // Opening the editor fails: the last step of both.
    QList<bool> opened;
    MainWindowHooks hooks = MainWindowMenuHooks();
    // Replaces only the opener and keeps the other usual hooks. The request is recorded before the
    // throw, so the first failure reads "call 1" and the second "call 2".
    hooks.ShowServerEditor = [&opened](const ServerEditorRequest &request) {
        opened << request.NewServer;
        throw RuntimeError(5, QStringLiteral("Invalid procedure call %1").arg(opened.size()));
    };
    QDir().mkpath(folder.file(QStringLiteral("logs")));
    // The window is built here because the hooks are handed over in its constructor.
    window = std::make_unique<frmMain>(QStringList(), hooks);
    window->Load();
    window->lvServers()->clearSelection();
    // Clearing the selection leaves the current item in place, so that is reset as well. The
    // ASSERT confirms that SelectedRow then reports 0, meaning no row.
    window->lvServers()->setCurrentItem(nullptr);
    ASSERT_EQ(window->SelectedRow(), 0);
    window->EditSelectedServer();
    EXPECT_TRUE(opened.isEmpty());
    window->AddServerEntry();
    // Add is over: Edit without a row is nothing again.
    window->EditSelectedServer();
    window->SelectRow(2);
    window->EditSelectedServer();
    // Two openings from four calls: one add and one edit. The two edits without a row never
    // reached the opener.
    EXPECT_EQ(opened, (QList<bool>{true, false}));
    // The log has to be flushed before the file is read, or lines still waiting to be written
    // could be missed.
    FlushErrorLog();
    const QString log = QString::fromUtf8(folder.read(QStringLiteral("logs/errors.txt")));
    EXPECT_TRUE(log.contains(QLatin1String("Module: frmMain Function: Edit:5 Error Number:5 : Invalid procedure call 1")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Module: frmMain Function: Edit:5 Error Number:5 : Invalid procedure call 2")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("cmdAdd_Click"))) << log.toStdString();
}

// The same editor and the same server list are reached by several routes, and each route sets its
// own mode: /addfave opens the editor modally, unlike the Add button, and the list either fills
// the editor or is there for connecting.
TEST_F(ServerEdit, OpenersOfTheMenusAndAddfave)
{
    writeServers();
    load();
    // /addfave with a server and port: a new entry, shown modally.
    ParseCommands(QStringLiteral("/addfave irc.fave.example:7001"), 0);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->windowTitle(), "Server Editor - New Server (irc.fave.example)");
    EXPECT_EQ(box("txtServerName")->text(), "irc.fave.example");
    EXPECT_EQ(box("txtPort")->text(), "7001");
    EXPECT_EQ(box("txtNickname")->text(), "Defaulty");
    EXPECT_TRUE(editor()->isModal());
    EXPECT_TRUE(editor()->NewServer());
    click("cmdCancel");
    settle();

    // The full server list from the editor is in pick mode and fills it.
    folder.write(QStringLiteral("ServerList.ini"), "PickedSERVER:picked.example:16667GROUP:Net\r\n");
    window->AddServerEntry();
    click("cmdAddServer");
    frmServerList *list = frmServerList::Instance();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->bAddServer());
    // Picks the first row of the file written above. Its server part "picked.example:16667" is
    // divided between the two boxes of the open editor.
    list->ServerChosen(0);
    EXPECT_EQ(box("txtServerName")->text(), "picked.example");
    EXPECT_EQ(box("txtPort")->text(), "16667");
    click("cmdCancel");
    settle();

    // The main menu's "Show Full Server List..." opens it for connecting.
    frmMainMenus::Of(*window)->Bar()->Item(QStringLiteral("mnuShowFullList"))->trigger();
    list = frmServerList::Instance();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->bAddServer());
    // The list is still open at this point, so it is deleted here to keep its shared instance from
    // reaching the next test.
    delete list;
}
