// The find bar on real chat views: it searches as the text is typed,
// highlights every match and the current one apart, steps with Enter, F3
// and their Shift forms, goes round, matches case on request, says "no
// match", closes with Escape, finds restored lines too, keeps the view still
// while a match is shown, and searches a full view without stalling.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/AddText.h"
#include "core/ChatLogFlush.h"
#include "core/ChatView.h"
#include "servers/QtPrinters.h"
#include "core/CurrentTime.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "support/LoopProbe.h"
#include "support/TempProgramFolder.h"
#include "support/TimeBound.h"
#include "windows/ChatWindowSupport.h"
#include "windows/FindBar.h"
#include "windows/frmChannel.h"

namespace {

struct ViewWindow : QWidget {
    ChatView *view = new ChatView(ChatViewRole::Channel, this);
    ViewWindow()
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(view);
        resize(500, 240);
    }
};

struct FindBarTest : ::testing::Test {
    TempProgramFolder folder;
    void SetUp() override
    {
        program().MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        program().Settings.UseTimeStamp = false;
    }
    void TearDown() override { FlushAllChatLogs(); }

    static QList<ChatView::Highlight> highlights(ChatView *view) { return view->ShownHighlights(); }
    static QString highlighted(ChatView *view, int i)
    {
        const FindMatch m = highlights(view).at(i).match;
        return view->Lines().TextBetween(m.start, m.start + m.length);
    }
    static QColor colourOf(ChatView *view, int i) { return highlights(view).at(i).background; }
    static void key(FindBar *bar, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(bar->Text(), k, m);
    }
};

} // namespace

TEST_F(FindBarTest, TypingSearchesAndTheKeysStepRoundTheMatches)
{
    ViewWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (const char *line : {"<bob> hello", "<ann> hi Bob", "<cat> nothing here", "<bob> bye"})
        AddTextToRTB(w.view, QLatin1String(line), 1, false);

    FindBar *bar = FindBar::Open(w.view);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(FindBar::Of(w.view), bar);
    QTest::keyClicks(bar->Text(), QStringLiteral("bob"));
    EXPECT_EQ(bar->StatusLabel()->text(), QStringLiteral("3 of 3"));
    ASSERT_EQ(highlights(w.view).size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(highlighted(w.view, i).toLower(), QStringLiteral("bob"));
    // The current match (the newest) stands apart from the others.
    EXPECT_NE(colourOf(w.view, 2), colourOf(w.view, 0));
    EXPECT_EQ(colourOf(w.view, 1), colourOf(w.view, 0));

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *status;
        int current;
    };
    const Step steps[] = {
        {Qt::Key_Return, Qt::NoModifier, "1 of 3 (wrapped)", 0}, {Qt::Key_Enter, Qt::NoModifier, "2 of 3", 1},
        {Qt::Key_F3, Qt::NoModifier, "3 of 3", 2},                {Qt::Key_F3, Qt::ShiftModifier, "2 of 3", 1},
        {Qt::Key_Return, Qt::ShiftModifier, "1 of 3", 0},         {Qt::Key_Return, Qt::ShiftModifier, "3 of 3 (wrapped)", 2},
    };
    for (const Step &s : steps) {
        key(bar, s.key, s.mods);
        EXPECT_EQ(bar->StatusLabel()->text(), QLatin1String(s.status));
        const QColor current = colourOf(w.view, s.current);
        EXPECT_NE(current, colourOf(w.view, (s.current + 1) % 3)) << s.status;
    }
    // The bar's buttons do the same.
    bar->findChild<QWidget *>(QStringLiteral("cmdFindNext"))->setFocus();
    QTest::mouseClick(bar->findChild<QWidget *>(QStringLiteral("cmdFindNext")), Qt::LeftButton);
    EXPECT_EQ(bar->StatusLabel()->text(), QStringLiteral("1 of 3 (wrapped)"));

    // Match case: "Bob" drops out.
    bar->MatchCase()->setChecked(true);
    EXPECT_EQ(bar->StatusLabel()->text(), QStringLiteral("1 of 2"));
    EXPECT_EQ(highlights(w.view).size(), 2);

    // No match: said in the bar, nothing highlighted.
    bar->Text()->setText(QStringLiteral("zebra"));
    EXPECT_EQ(bar->StatusLabel()->text(), QStringLiteral("no match"));
    EXPECT_TRUE(highlights(w.view).isEmpty());

    // Escape closes it and clears the highlights.
    bar->Text()->setText(QStringLiteral("bob"));
    EXPECT_FALSE(highlights(w.view).isEmpty());
    key(bar, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(highlights(w.view).isEmpty());
    // Opened again, it searches again with the same text.
    FindBar::Open(w.view);
    EXPECT_EQ(bar->StatusLabel()->text(), QStringLiteral("2 of 2"));
    // Typing in the bar never reaches the view (which would pass it to the
    // input box).
    EXPECT_EQ(w.view->toPlainText().count(QStringLiteral("bob")), 2);
}

// The current match is brought into view; while it is shown, new lines do
// not scroll the view away from it.
TEST_F(FindBarTest, TheCurrentMatchIsScrolledToAndHeldThere)
{
    ViewWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 300; ++i)
        AddTextToRTB(w.view, i == 20 ? QStringLiteral("line 20 the needle") : QStringLiteral("line %1").arg(i), 1, false);
    w.view->ScrollToEnd();
    QCoreApplication::processEvents();
    QScrollBar *bar = w.view->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());

    FindBar *find = FindBar::Open(w.view);
    find->Text()->setText(QStringLiteral("needle"));
    ASSERT_EQ(find->StatusLabel()->text(), QStringLiteral("1 of 1"));
    const QRect shown = w.view->CursorRect(highlights(w.view).first().match.start);
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), w.view->viewport()->height());
    const int held = bar->value();
    EXPECT_LT(held, bar->maximum());

    AddTextToRTB(w.view, QStringLiteral("a new line"), 1, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), held);
    // Closed: the view follows new text again.
    find->Close();
    AddTextToRTB(w.view, QStringLiteral("another line"), 1, false);
    w.view->ScrollToEnd();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// A channel opened after a restart shows lines from its log: the bar finds
// them as it finds the new ones.
TEST_F(FindBarTest, RestoredLinesAreFoundToo)
{
    Program &p = program();
    p.OpenWindows = std::make_shared<WindowRegistry>();
    p.Connections = std::make_shared<colServerList>();
    p.Settings.ChannelLog = true;
    p.Connections->Add(3);
    clsServer *server = p.Connections->Server(3);
    server->setServerSetting(0, QStringLiteral("irc.example.net"));
    server->setServerSetting(1, QStringLiteral("irc.example.net"));
    server->setGotNetworkInfo(true);
    const QString log = ChatLogPath(ChatSupport::LogTargetOf(ChatLogKind::Channel, server, QStringLiteral("#find"),
                                                             QString(), false),
                                    p.Settings, CurrentLocalTime().date(), folder.path());
    QDir().mkpath(log.section(QLatin1Char('/'), 0, -2));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Session Start: Mon Dec 14 09:00:00 2026\r\n[09:00] <ann> the old walrus\r\n[09:01] <ann> more\r\n");
    file.close();

    {
        frmChannel w;
        w.setServer(server);
        w.ChannelName = QStringLiteral("#find");
        w.AddText(QStringLiteral("<bob> a new walrus"), 1);
        w.show();
        FindBar *bar = FindBar::Open(w.ChatView());
        bar->Text()->setText(QStringLiteral("walrus"));
        EXPECT_EQ(bar->StatusLabel()->text(), QStringLiteral("2 of 2"));
        key(bar, Qt::Key_F3, Qt::ShiftModifier);
        EXPECT_EQ(highlights(w.ChatView()).size(), 2);
        EXPECT_EQ(bar->StatusLabel()->text(), QStringLiteral("1 of 2"));
        const ChatLineStore &lines = w.ChatView()->Lines();
        const QString first = lines.At(lines.LineAt(highlights(w.ChatView()).first().match.start)).text;
        EXPECT_TRUE(first.contains(QStringLiteral("the old walrus"))) << first.toStdString();
    }
    p.Connections.reset();
    p.OpenWindows.reset();
}

// A full view (the 30,000 characters it keeps) and a needle found about a
// thousand times: a keystroke's search and highlighting take milliseconds.
TEST_F(FindBarTest, AFullViewIsSearchedWithoutStalling)
{
    ViewWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    int n = 0;
    while (w.view->TextLength() < ChatView::TrimLimit - 80)
        AddTextToRTB(w.view, QStringLiteral("<nick%1> a line of chat text, about as long as most are %1").arg(n++), 1, false);
    ASSERT_GT(w.view->TextLength(), 29000);
    FindBar *bar = FindBar::Open(w.view);
    QCoreApplication::processEvents();
    qint64 best = -1;
    for (int round = 0; round < 5; ++round) {
        bar->Text()->clear();
        // Its CPU time: a busy machine stretches the wall-clock time.
        const qint64 cpuBefore = ThreadCpuMs();
        QTest::keyClick(bar->Text(), Qt::Key_T); // "t": in every line, several times
        const qint64 took = ThreadCpuMs() - cpuBefore;
        best = best < 0 ? took : std::min(best, took);
    }
    EXPECT_GT(bar->State().Matches().size(), 1000);
    // What the screen holds is highlighted (the rest as it scrolls into view).
    EXPECT_FALSE(highlights(w.view).isEmpty());
    EXPECT_LT(highlights(w.view).size(), bar->State().Matches().size());
    const int scrolledFrom = w.view->verticalScrollBar()->value();
    w.view->verticalScrollBar()->setValue(0);
    ASSERT_NE(scrolledFrom, 0);
    ASSERT_FALSE(highlights(w.view).isEmpty());
    EXPECT_LT(highlights(w.view).first().match.start, 200);
    std::printf("find in a %d-character view, %lld matches\n", w.view->TextLength(),
                static_cast<long long>(bar->State().Matches().size()));
    EXPECT_TRUE(TookLessThan("a find as a letter is typed, the best of five (CPU time)", best, QuietFigureMs(1, 2), 50));
}
