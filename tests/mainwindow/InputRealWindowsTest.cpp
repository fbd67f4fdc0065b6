// The input line on the program's own chat windows: members of a frmChannel,
// the partner of a frmQuery, and the chat view a find searches in each kind.
#include <QTest>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/AddText.h"
#include "InputTestSupport.h"
#include "support/TempProgramFolder.h"
#include "windows/FindBar.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"

namespace {

// Drives an InputLine, bound to a single-line box and no multi-line one, against the program's
// real channel, query and console windows. Each test makes a window, stores it as the program's
// ActiveWindow and then presses keys in the box: Tab shows which names that window offers, Ctrl+F
// which chat view is searched. SetUp has to fill the shared program state before a key is pressed,
// and connection 1 is current until a test changes CurrentServerKey.
class InputRealWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program &p = resetProgram();
        p.ProgramFolder = folder.path();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.Commands = std::make_shared<RecordingInterpreter>();
        p.Prompts = prompts;
        p.Connections = std::make_shared<colServerList>();
        p.Connections->Add(1);
        p.CurrentServerKey = 1;
        edit = new QLineEdit(&area);
        line = std::make_unique<InputLine>(edit, nullptr);
        // The default host's window readers, with a host that records focus calls.
        line->setHost(std::make_shared<RecordingHost>());
    }
    void TearDown() override
    {
        // The InputLine goes first, while the box and the program state it worked with still
        // exist.
        line.reset();
        resetProgram();
    }
    QString tab(const QString &typed)
    {
        // Clearing makes each call a new completion. To step to the next match of the same word, a
        // test presses Tab on the box itself.
        edit->clear();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Tab);
        return edit->text();
    }
    // Ctrl+F in the input line, then the text typed into the find bar it
    // opened: where the current match of that view stands.
    std::pair<int, int> findIn(ChatView *view, const QString &text)
    {
        QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);
        FindBar *bar = FindBar::Of(view);
        // isHidden reads the bar's own show state; isVisible would also need the chat window on
        // screen, and the tests don't show it.
        if (!bar || bar->isHidden())
            return {-1, -1};
        bar->Text()->setText(text);
        const int current = bar->State().Current();
        if (current < 0)
            return {-1, -1};
        const FindMatch m = bar->State().Matches().at(current);
        // The end is one past the last matched character: "find" in "some text to find" gives 13
        // and 17.
        return {int(m.start), int(m.start + m.length)};
    }

    TempProgramFolder folder;
    QWidget area;
    QLineEdit *edit = nullptr;
    std::shared_ptr<QueuePrompter> prompts = std::make_shared<QueuePrompter>();
    std::unique_ptr<InputLine> line;
};

TEST_F(InputRealWindows, ChannelMembersAndView)
{
    frmChannel channel;
    channel.ChannelName = QStringLiteral("#chat");
    for (const char *nick : {"Alice", "albert", "Bob"})
        channel.Users().Add(QString::fromLatin1(nick)).Nick_Name = QString::fromLatin1(nick);
    program().ActiveWindow = &channel;
    EXPECT_EQ(tab(QStringLiteral("al")), QStringLiteral("Alice"));
    // The box now holds "Alice", yet this Tab goes on from the typed "al" to its next match,
    // whatever the case of the letters.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), QStringLiteral("albert"));
    EXPECT_EQ(tab(QStringLiteral("join #")), QStringLiteral("join #chat"));

    AddTextToRTB(channel.ChatView(), QStringLiteral("some text to find"), 1, true);
    EXPECT_EQ(findIn(channel.ChatView(), QStringLiteral("find")), std::make_pair(13, 17));
}

TEST_F(InputRealWindows, QueryPartnerAndView)
{
    frmQuery query;
    query.setUser_Name(QStringLiteral("Henry"));
    program().ActiveWindow = &query;
    // The word at the caret is completed and "hi " stays in front of it.
    EXPECT_EQ(tab(QStringLiteral("hi he")), QStringLiteral("hi Henry"));
    AddTextToRTB(query.ChatView(), QStringLiteral("hello"), 1, true);
    EXPECT_EQ(findIn(query.ChatView(), QStringLiteral("ll")), std::make_pair(2, 4));
}

TEST_F(InputRealWindows, ConsoleSearchesTheCurrentConnectionsView)
{
    frmConsole console;
    console.AddServer(QStringLiteral("one"), 1);
    console.AddServer(QStringLiteral("two"), 2);
    ChatView *first = console.View(console.RTBBoxFromKey(1));
    ChatView *second = console.View(console.RTBBoxFromKey(2));
    ASSERT_TRUE(first && second && first != second);
    AddTextToRTB(first, QStringLiteral("xx needle"), 1, true);
    AddTextToRTB(second, QStringLiteral("needle"), 1, true);
    program().ActiveWindow = &console;
    program().Connections->Add(2);
    program().CurrentServerKey = 2;
    // The word stands at 0 in this view and at 3 in the other, so the position also tells which
    // view was searched.
    EXPECT_EQ(findIn(second, QStringLiteral("needle")), std::make_pair(0, 6));
    program().CurrentServerKey = 1;
    EXPECT_EQ(findIn(first, QStringLiteral("needle")), std::make_pair(3, 9));
}

} // namespace
