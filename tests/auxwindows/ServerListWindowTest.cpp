// The full server list window on a ServerList.ini in the test's folder:
// networks, the unsaved-changes question, Add, Save and the double-click.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "auxwindows/frmServerList.h"
#include "core/Program.h"
#include "core/Services.h"
#include "support/TempProgramFolder.h"

namespace {

// Stands in for the person at the message boxes. Each question is kept in asked as "title|text",
// and the replies are taken from the front of answers, so a test queues its replies before the
// step that asks.
class Answers : public Prompter {
public:
    int MessageBox(const QString &text, int, const QString &title) override
    {
        asked << title + u'|' + text;
        // An empty queue answers Yes. A question the test did not expect therefore lets the window
        // go on, and only a check of asked reveals it.
        return answers.isEmpty() ? Prompter::Yes : answers.takeFirst();
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
    QStringList asked;
    QList<int> answers;
};

// Keeps command lines instead of running them. Key and line are joined, as in "3|/server -c
// a2.alpha.example:16660", so one comparison checks both the connection and the text.
class Recorder : public CommandInterpreter {
public:
    void ParseCommands(const QString &line, int key, const CommandContext &context) override
    {
        lines << QString::number(key) + u'|' + line;
        // Each call overwrites the flag, so it tells only about the last line recorded.
        fromNetwork = context.networkText;
    }
    QStringList lines;
    bool fromNetwork = false;
};

// SetUp installs the recorders and writes the list but opens no window. A test can therefore still
// change the file or CurrentServerKey before it calls open().
class ServerListWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        program().Prompts = answers;
        program().Commands = commands;
        // The rows are chosen for their edge cases: a comment line, one network spelled Alpha and
        // ALPHA, a port range, and a network name of only two letters.
        folder.write(QStringLiteral("ServerList.ini"), "; servers I keep\r\n"
                                                       "AlphaSERVER:a1.alpha.example:6667GROUP:Alpha\r\n"
                                                       "OtherSERVER:o.other.example:7000GROUP:Other\r\n"
                                                       "Alpha 2SERVER:a2.alpha.example:16660-16669GROUP:ALPHA\r\n"
                                                       "EuSERVER:eu.example:6667GROUP:EU\r\n");
    }
    frmServerList *open(frmServerList::PickFunction pick = {})
    {
        frmServerList *w = frmServerList::ShowList(nullptr, std::move(pick));
        QCoreApplication::processEvents();
        // processEvents() does not reliably carry out deleteLater(), so the deferred deletes are
        // sent by hand. A window that closed itself earlier is then gone before the test goes on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return w;
    }
    // Instance() is null once a window has closed itself, so only one still open is deleted here.
    // Without this it would live on into the next test.
    void TearDown() override
    {
        if (frmServerList *w = frmServerList::Instance())
            delete w;
    }
    // Reads one column from top to bottom, so comparing the result checks the number and order of
    // rows as well as their text. Column 0 is the name, 1 the address and 2 the port.
    static QStringList column(QTreeWidget *list, int c)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(c);
        return out;
    }
    static QStringList networks(QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // The name must be the objectName of a line edit in the window, because the result of
    // findChild is used without a null check.
    void type(frmServerList *w, const char *name, const QString &text)
    {
        w->findChild<QLineEdit *>(QLatin1String(name))->setText(text);
    }

    TempProgramFolder folder;
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
    std::shared_ptr<Recorder> commands = std::make_shared<Recorder>();
};

} // namespace

TEST_F(ServerListWindow, ShowsNetworksOnceAndTheFirstNetworksServers)
{
    frmServerList *w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Full Server List"));
    // Letter case does not make two networks; two-letter networks count.
    EXPECT_EQ(networks(w->lstNetworks()), (QStringList{"Alpha", "EU", "Other"}));
    EXPECT_EQ(w->CurrentNetwork(), QStringLiteral("Alpha"));
    EXPECT_EQ(column(w->lvServers(), 1), (QStringList{"a1.alpha.example", "a2.alpha.example"}));
    // The range 16660-16669 in the file is shown as its first port only.
    EXPECT_EQ(column(w->lvServers(), 2), (QStringList{"6667", "16660"}));
    // isVisibleTo(w) tells whether the box would show if the window did, so the check does not
    // depend on the window being on screen.
    EXPECT_TRUE(w->findChild<QCheckBox *>(QStringLiteral("chkCurrent"))->isVisibleTo(w));
}

TEST_F(ServerListWindow, UnsavedChangesAskBeforeAnotherNetwork)
{
    frmServerList *w = open();
    w->lvServers()->setCurrentItem(w->lvServers()->topLevelItem(0));
    // Edit() works on the current row, so the row has to be selected first. The Add() that follows
    // then changes that row instead of appending one, and leaves the change unsaved.
    w->Edit();
    type(w, "txtServerName", QStringLiteral("Renamed"));
    w->Add();
    EXPECT_TRUE(w->UnsavedChanges());
    EXPECT_EQ(column(w->lvServers(), 0).first(), QStringLiteral("Renamed"));

    answers->answers = {Prompter::No};
    // Row 2 is Other, as the networks are sorted Alpha, EU, Other.
    w->lstNetworks()->setCurrentRow(2);
    // Exactly one question: moving the highlight back to Alpha after the No must not ask a second
    // time.
    ASSERT_EQ(answers->asked.size(), 1);
    EXPECT_EQ(answers->asked[0],
              QStringLiteral("Change IRC Networks|You have made changes, but not saved, do you wish to Continue"));
    EXPECT_EQ(w->CurrentNetwork(), QStringLiteral("Alpha"));
    EXPECT_EQ(w->lstNetworks()->currentRow(), 0);
    EXPECT_EQ(column(w->lvServers(), 0).first(), QStringLiteral("Renamed"));

    answers->answers = {Prompter::Yes};
    w->lstNetworks()->setCurrentRow(2);
    EXPECT_EQ(w->CurrentNetwork(), QStringLiteral("Other"));
    EXPECT_FALSE(w->UnsavedChanges());
    // The edit never reached the file.
    EXPECT_TRUE(folder.read(QStringLiteral("ServerList.ini")).contains("AlphaSERVER:a1"));
}

// A click on another network answered No: the highlight stays on (or comes
// back to) the network being edited, and the next click asks again.
TEST_F(ServerListWindow, AnsweringNoToAClickKeepsTheEditedNetworkHighlighted)
{
    frmServerList *w = open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->lvServers()->setCurrentItem(w->lvServers()->topLevelItem(0));
    w->Remove();
    ASSERT_TRUE(w->UnsavedChanges());
    QListWidget *list = w->lstNetworks();
    // Both replies are queued because an empty queue would answer Yes, and the second click would
    // then leave Alpha.
    answers->answers = {Prompter::No, Prompter::No};
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
        QCoreApplication::processEvents();
        EXPECT_EQ(answers->asked.size(), attempt + 1);
        EXPECT_EQ(w->CurrentNetwork(), QStringLiteral("Alpha"));
        EXPECT_EQ(list->currentRow(), 0);
        // Qt keeps the current row and the selection separately, so a correct currentRow() alone
        // would not prove that Alpha is the highlighted item.
        ASSERT_EQ(list->selectedItems().size(), 1);
        EXPECT_EQ(list->selectedItems().first()->text(), QStringLiteral("Alpha"));
    }
}

TEST_F(ServerListWindow, SaveRewritesOnlyTheShownNetwork)
{
    frmServerList *w = open();
    w->lvServers()->setCurrentItem(w->lvServers()->topLevelItem(0));
    w->Remove();
    ASSERT_TRUE(w->Save());
    // The rows of the shown network are taken out and written again at the end, while the comment
    // and the other networks keep their places. Alpha 2 thus moves last, with its range cut to
    // 16660 and its group spelled Alpha instead of ALPHA.
    EXPECT_EQ(folder.read(QStringLiteral("ServerList.ini")),
              QByteArray("; servers I keep\r\n"
                         "OtherSERVER:o.other.example:7000GROUP:Other\r\n"
                         "EuSERVER:eu.example:6667GROUP:EU\r\n"
                         "Alpha 2SERVER:a2.alpha.example:16660GROUP:Alpha\r\n"));
    EXPECT_FALSE(w->UnsavedChanges());

    // Emptied and saved, a network leaves the file and the list.
    w->lvServers()->setCurrentItem(w->lvServers()->topLevelItem(0));
    w->Remove();
    ASSERT_TRUE(w->Save());
    EXPECT_EQ(networks(w->lstNetworks()), (QStringList{"EU", "Other"}));
    EXPECT_FALSE(folder.read(QStringLiteral("ServerList.ini")).contains("Alpha"));
}

TEST_F(ServerListWindow, AddToANewNetworkSelectsIt)
{
    frmServerList *w = open();
    type(w, "txtServerName", QStringLiteral("New"));
    type(w, "txtServerAddress", QStringLiteral("irc.new.example"));
    type(w, "txtNetwork", QStringLiteral("NewNet"));
    w->Add();
    EXPECT_EQ(w->CurrentNetwork(), QStringLiteral("NewNet"));
    EXPECT_EQ(w->lstNetworks()->currentItem()->text(), QStringLiteral("NewNet"));
    // The test never typed into txtPort, so 6667 is the port a server gets when none is given.
    EXPECT_EQ(column(w->lvServers(), 2), QStringList{"6667"});
    EXPECT_TRUE(folder.read(QStringLiteral("ServerList.ini")).endsWith("NewSERVER:irc.new.example:6667GROUP:NewNet\r\n"));
    EXPECT_TRUE(w->findChild<QLineEdit *>(QStringLiteral("txtServerName"))->text().isEmpty());

    // A server the file could not hold is refused, and nothing is written.
    const QByteArray before = folder.read(QStringLiteral("ServerList.ini"));
    type(w, "txtServerName", QStringLiteral("Bad"));
    type(w, "txtServerAddress", QStringLiteral("irc.bad.example"));
    type(w, "txtNetwork", QStringLiteral("NewNet"));
    // 99999 is above 65535, the highest TCP port.
    type(w, "txtPort", QStringLiteral("99999"));
    w->Add();
    EXPECT_EQ(answers->asked.size(), 1);
    EXPECT_EQ(folder.read(QStringLiteral("ServerList.ini")), before);
}

TEST_F(ServerListWindow, DoubleClickConnectsOrPicks)
{
    program().CurrentServerKey = 3;
    frmServerList *w = open();
    w->ServerChosen(5); // no such row
    EXPECT_TRUE(commands->lines.isEmpty());
    w->findChild<QCheckBox *>(QStringLiteral("chkCurrent"))->setChecked(true);
    w->ServerChosen(1);
    // The leading 3 is CurrentServerKey, and -c is there because chkCurrent is checked; the TLS
    // test leaves the box alone and gets a plain /server line.
    EXPECT_EQ(commands->lines, QStringList{"3|/server -c a2.alpha.example:16660"});
    EXPECT_TRUE(commands->fromNetwork);
    // The chosen window goes away by a deferred delete, which has to be delivered before
    // Instance() can be null. The old w must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmServerList::Instance(), nullptr);

    QString picked;
    w = open([&](const QString &address, const QString &port) { picked = address + u':' + port; });
    EXPECT_FALSE(w->findChild<QCheckBox *>(QStringLiteral("chkCurrent"))->isVisibleTo(w));
    const QRect row = w->lvServers()->visualItemRect(w->lvServers()->topLevelItem(0));
    // A double-click is a press, a release and the double-click event.
    QTest::mouseClick(w->lvServers()->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(w->lvServers()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(picked, QStringLiteral("a1.alpha.example:6667"));
    // Still the one line from the first window: with a pick function the address goes to the
    // caller and no command is run.
    EXPECT_EQ(commands->lines.size(), 1);
}

// A "+port" row is shown, added, saved and connected to as TLS.
TEST_F(ServerListWindow, TlsRowsKeepTheirPlusEverywhere)
{
    // Replaces the list from SetUp, which works only because no window has read it yet.
    folder.write(QStringLiteral("ServerList.ini"), "SecureSERVER:s.tls.example:+6697GROUP:Tls\r\n"
                                                   "PlainSERVER:p.tls.example:6667GROUP:Tls\r\n");
    program().CurrentServerKey = 2;
    frmServerList *w = open();
    EXPECT_EQ(column(w->lvServers(), 2), (QStringList{"+6697", "6667"}));
    type(w, "txtServerName", QStringLiteral("Second"));
    type(w, "txtServerAddress", QStringLiteral("s2.tls.example"));
    type(w, "txtNetwork", QStringLiteral("Tls"));
    // The blanks around the port are deliberate: the row must show "+7000" without them.
    type(w, "txtPort", QStringLiteral(" +7000 "));
    w->Add();
    EXPECT_TRUE(answers->asked.isEmpty()) << answers->asked.join(u'\n').toStdString();
    EXPECT_EQ(column(w->lvServers(), 2), (QStringList{"+6697", "6667", "+7000"}));
    // Saving the shown network writes the rows back as they were.
    w->lvServers()->setCurrentItem(w->lvServers()->topLevelItem(1));
    w->Remove();
    ASSERT_TRUE(w->Save());
    EXPECT_EQ(folder.read(QStringLiteral("ServerList.ini")),
              QByteArray("SecureSERVER:s.tls.example:+6697GROUP:Tls\r\n"
                         "SecondSERVER:s2.tls.example:+7000GROUP:Tls\r\n"));
    w->ServerChosen(0);
    EXPECT_EQ(commands->lines, QStringList{"2|/server s.tls.example:+6697"});

    // The server editor's pick takes the row's TLS as its own.
    QString picked;
    w = open([&](const QString &address, const QString &port) { picked = address + u':' + port; });
    // Row 1 is now Second, since Plain was removed and the list saved before this window was
    // opened.
    w->ServerChosen(1);
    EXPECT_EQ(picked, QStringLiteral("s2.tls.example:+7000"));
}
