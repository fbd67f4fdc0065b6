// The channel window's state: the mode table beside the connection's, the
// mode text, the caption template, the topic, the saved geometry and the
// activity contract.
#include <QScrollBar>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTextEdit>

#include "core/ChatView.h"
#include "ChatWindowFixture.h"
#include "core/IniHelpers.h"
#include "windows/MainWindowLink.h"

namespace {
// Counts DrawBar and ActivityChanged in one number, so a test notices a repaint whichever of the
// two calls the window uses to ask for it.
struct CountingBar : QObject, WindowBarView {
    int bars = 0;
    void DrawBar() override { ++bars; }
    void ActivityChanged() override { ++bars; }
    // Draws at once, so nothing is ever pending.
    void FlushBar() override {}
};
} // namespace

TEST_F(ChannelFixture, ModeStringTable)
{
    // The table follows the connection's: b e I k l i m n p s t.
    ASSERT_EQ(window->ModeCount(), 10);
    // Flags are set by table index, so the letter is looked up in the connection's table and not
    // counted by hand here.
    auto indexOf = [&](char c) { return server.ChannelModeIndexByChar(QString(QLatin1Char(c))); };
    struct Case {
        const char *name;
        const char *on;
        const char *key;
        qint32 limit;
        const char *expected;
    };
    // The letters come out in table order, not in the order they were set: "ntk" gives "+knt"
    // because k stands before n in the table. A limit follows after a space even when no flag is
    // on, so a limit of 10 alone gives "+ 10".
    const Case cases[] = {
        {"nothing", "", "", 0, ""},
        {"flags", "nt", "", 0, "+nt"},
        {"key is never shown", "ntk", "secret", 0, "+knt"},
        {"key '*' is left out", "nt", "*", 0, "+nt"},
        {"limit alone", "", "", 10, "+ 10"},
        {"all", "ntkl", "secret", 25, "+klnt 25"},
    };
    // A new window is opened for each case, because flags, key and limit left from the case before
    // would show up in the text.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto w = open(QStringLiteral("#m"));
        for (const char *p = c.on; *p; ++p)
            w->SetModeOn(indexOf(*p), true);
        w->strKey = QString::fromLatin1(c.key);
        w->intLimit = c.limit;
        EXPECT_EQ(w->ModeString(), QString::fromLatin1(c.expected));
    }
}

TEST_F(ChannelFixture, ModeTableFollowsTheConnection)
{
    // No table yet: nothing to show, nothing to set.
    clsServer bare;
    auto w = std::make_unique<frmChannel>();
    w->setServer(&bare);
    // ModeCount is 0 both without a table and with a table of one letter, as the steps below show.
    // HasModeTable is what tells the two apart.
    EXPECT_FALSE(w->HasModeTable());
    EXPECT_EQ(w->ModeCount(), 0);
    EXPECT_EQ(w->ModeChar(0), QString());
    // Setting a flag without a table is ignored, and the mode text stays empty.
    w->SetModeOn(0, true);
    EXPECT_EQ(w->ModeString(), QString());

    // One mode is a table.
    bare.Tables().setChannelModeGroups(u",,,n");
    // The connection is set again after its table has changed, and the window then has n at index
    // 0.
    w->setServer(&bare);
    ASSERT_TRUE(w->HasModeTable());
    EXPECT_EQ(w->ModeCount(), 0);
    EXPECT_EQ(w->ModeChar(0), QStringLiteral("n"));
    w->SetModeOn(0, true);
    EXPECT_EQ(w->ModeString(), QStringLiteral("+n"));

    // The connection meets a new letter: the window grows, keeping its flags.
    const int r = bare.ChannelModeIndexByChar(QStringLiteral("r"));
    // Looking up a letter the table lacks adds it at the end: n has index 0, so r gets 1. The
    // window is not told; it takes up the new letter when SetModeOn is called with that index.
    ASSERT_EQ(r, 1);
    w->SetModeOn(r, true);
    EXPECT_EQ(w->ModeCount(), 1);
    EXPECT_TRUE(w->ModeOn(0));
    EXPECT_EQ(w->ModeString(), QStringLiteral("+nr"));
    // Indexes outside the table, below it as well as far above it, change nothing, so a bad index
    // neither sets a flag nor grows the text.
    w->SetModeOn(-1, false);
    w->SetModeOn(40, true);
    EXPECT_EQ(w->ModeString(), QStringLiteral("+nr"));

    // One entry holds exactly one character: a longer text is cut to its first, and an empty text
    // is stored as a space.
    w->SetModeChar(1, QStringLiteral("xyz"));
    EXPECT_EQ(w->ModeChar(1), QStringLiteral("x"));
    w->SetModeChar(1, QString());
    EXPECT_EQ(w->ModeChar(1), QStringLiteral(" "));
    w->ClearModes();
    EXPECT_EQ(w->ModeString(), QString());
}

TEST_F(ChannelFixture, CaptionTemplate)
{
    // Setting 1 fills $server, 4 fills $port and 9 fills $nick. Setting 2, written for each case
    // below, is the network. $servernumber comes from the collection key 3 that the fixture sets.
    server.setServerSetting(1, QStringLiteral("irc.example.net"));
    server.setServerSetting(4, QStringLiteral("6667"));
    server.setServerSetting(9, QStringLiteral("me"));
    struct Case {
        const char *name;
        const char *tmpl; // null: the default template
        const char *channel;
        const char *network;
        const char *expected;
    };
    // The default template shows the server name in the braces when the network is empty.
    // $servernumber has to be matched before its beginning $server, or the third case would start
    // with the server name. In "$users$" the placeholder becomes 2 and the last dollar stays. A
    // channel named "#$nick$port" must come through as it is, so replaced text is not scanned a
    // second time.
    const Case cases[] = {
        {"default, no network", nullptr, "#test", "", "#test [2] [+nt] {irc.example.net}"},
        {"default, network", nullptr, "#test", "ExampleNet", "#test [2] [+nt] {ExampleNet}"},
        {"every placeholder", "$servernumber/$server:$port $nick $channel", "#test", "", "3/irc.example.net:6667 me #test"},
        {"values are not expanded again", "$channel {$network}", "#$nick$port", "$server", "#$nick$port {$server}"},
        {"unknown and bare dollars stay", "$chan $ $users$", "#test", "", "$chan $ 2$"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A null template writes nullopt in place of a value, which leaves the window with its
        // default caption.
        if (c.tmpl)
            WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("ChannelCaption"),
                     QString::fromLatin1(c.tmpl));
        else
            WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("ChannelCaption"),
                     std::nullopt);
        server.setServerSetting(2, QString::fromLatin1(c.network));
        auto w = open(QString::fromLatin1(c.channel));
        w->SetModeOn(server.ChannelModeIndexByChar(QStringLiteral("n")), true);
        w->SetModeOn(server.ChannelModeIndexByChar(QStringLiteral("t")), true);
        // The last argument is the refresh flag and is off here, so the title is checked after the
        // explicit UpdateChannel below. The two members are the 2 in the expected captions.
        w->AddUser(QStringLiteral("a"), {}, {}, false, false, false, false, false, false, false, false, false);
        w->AddUser(QStringLiteral("b"), {}, {}, false, false, false, false, false, false, false, false, false);
        w->UpdateChannel();
        EXPECT_EQ(w->windowTitle(), QString::fromLatin1(c.expected));
    }
    // Without a connection the connection's placeholders stay.
    EXPECT_EQ(frmChannel::ExpandCaption(QStringLiteral("$channel $nick $network"), QStringLiteral("#x"), 0, {}, nullptr),
              QStringLiteral("#x $nick $network"));
}

TEST_F(ChannelFixture, TopicAndMemberTexts)
{
    // Without a topic, Topic returns a placeholder text and not an empty string, so callers need
    // HasTopic to learn whether there is one.
    EXPECT_EQ(window->Topic(), QStringLiteral("<No Topic>"));
    EXPECT_FALSE(window->HasTopic());
    EXPECT_EQ(window->TopicText(), QStringLiteral("Topic: <No Topic>"));
    window->setTopic(QStringLiteral("Hello there"));
    EXPECT_TRUE(window->HasTopic());
    EXPECT_EQ(window->Topic(), QStringLiteral("Hello there"));
    EXPECT_EQ(window->TopicText(), QStringLiteral("Topic: Hello there"));
    // A new topic is shown from its first line, with the box not scrolled down to the end of the
    // text.
    EXPECT_EQ(window->TopicBox()->verticalScrollBar()->value(), 0);

    EXPECT_EQ(window->AllNicks(), QString());
    // The nicks are added out of order on purpose: AllNicks keeps the order of adding even though
    // the fixture turns sorting of the nick list on.
    for (const char *n : {"b", "a", "c"})
        window->AddUser(QString::fromLatin1(n), {}, {}, false, false, false, false, false, false, false, false);
    EXPECT_EQ(window->AllNicks(), QStringLiteral("b a c"));
    // Set by hand so that the check below proves ClearUsers resets it together with the members.
    window->HaveNamesList = true;
    window->ClearUsers();
    EXPECT_FALSE(window->HaveNamesList);
    EXPECT_EQ(window->Users().Count(), 0);
}

TEST_F(ChannelFixture, ActivityContract)
{
    CountingBar bar;
    program().WindowBar = &bar;
    CountingBar *host = &bar;
    struct Case {
        int current;
        int offered;
        int expected;
    };
    // Among the low levels the smaller number wins: 1 stays when 2 or 4 is offered, and 2 gives
    // way to 1. Level 5 replaces 1 and is not replaced by it, 6 replaces 3, and 0 clears level 4.
    const Case cases[] = {{1, 2, 1}, {1, 4, 1}, {1, 5, 5}, {2, 1, 1}, {4, 0, 0}, {5, 1, 5}, {3, 6, 6}};
    for (const Case &c : cases) {
        auto w = open(QStringLiteral("#lvl"));
        w->setEventTrigger(c.current);
        // Read after the starting level is set, so the repaint which that caused is not counted
        // with the offered one.
        const int bars = host->bars;
        w->setEventTrigger(c.offered);
        EXPECT_EQ(w->EventTrigger(), c.expected) << c.current << " offered " << c.offered;
        EXPECT_EQ(host->bars, bars + (c.expected != c.current ? 1 : 0)) << "a repaint only for a new level";
    }
    // Once the window is active, an offered level leaves it at 0. A colour still gets through:
    // setEventColor(9) stores 9 and raises the level to 6, and the next offered level takes it
    // back to 0.
    window->Activated();
    const int bars = host->bars;
    window->setEventTrigger(1);
    EXPECT_EQ(window->EventTrigger(), 0);
    EXPECT_EQ(host->bars, bars) << "the active window does not repaint the bar";
    window->setEventColor(9);
    EXPECT_EQ(window->EventTrigger(), 6);
    EXPECT_EQ(window->EventColor(), 9);
    window->setEventTrigger(2);
    EXPECT_EQ(window->EventTrigger(), 0);
}

TEST_F(ChannelFixture, GeometryIsSavedSignedInTwipsUnderTheBarPosition)
{
    program().Settings.SaveWindowPosition = true;
    struct Case {
        const char *name;
        QRect geometry;
        int pos;
        bool maximized;
        const char *expected; // null: nothing written
    };
    // The stored order is top, left, height, width at 15 twips per pixel: y 20 gives 300, x 10
    // gives 150, height 200 gives 3000 and width 300 gives 4500. Off the top left, y -8 gives -120
    // and x -40 gives -600, so the sign has to survive. Position 0 and a maximised window write
    // nothing.
    const Case cases[] = {
        {"normal", QRect(10, 20, 300, 200), 3, false, "300,150,3000,4500"},
        {"off the top left", QRect(-40, -8, 300, 200), 2, false, "-120,-600,3000,4500"},
        {"no bar position", QRect(10, 20, 300, 200), 0, false, nullptr},
        {"maximised", QRect(10, 20, 300, 200), 4, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The window is deleted through a deferred delete after close, so the unique_ptr must give
        // it up or it would be deleted twice.
        auto *w = open(QStringLiteral("#geo")).release();
        w->setGeometry(c.geometry);
        w->setWindowPos(c.pos);
        if (c.maximized)
            w->showMaximized();
        w->close();
        // No event loop runs in the test, so the deferred delete has to be carried out by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QString key = QStringLiteral("Window") + QString::number(c.pos);
        const QString stored = ReadINI(program().ChannelIniPath, QStringLiteral("Windows"), key, QStringLiteral("none"));
        EXPECT_EQ(stored, c.expected ? QString::fromLatin1(c.expected) : QStringLiteral("none"));
        WriteINI(program().ChannelIniPath, QStringLiteral("Windows"), key, std::nullopt);
    }
}

TEST_F(ChannelFixture, TopicDoubleClickAsksForTheChannelInformation)
{
    // Stands in for the main window and keeps the channel name it was asked to show, which is all
    // this test looks at.
    struct InfoHost : MainWindowLink {
        void ConnectionStateChanged(int) override {}
        QString shown;
        void ShowChannelInfo(clsServer *s, const QString &channel) override { shown = channel; }
    };
    auto host = std::make_shared<InfoHost>();
    program().MainWindow = host;
    window->show();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    // A text edit gets its mouse events through its viewport, so the double click is sent there
    // and not to the box itself.
    QCoreApplication::sendEvent(window->TopicBox()->viewport(), &dbl);
    EXPECT_EQ(host->shown, QStringLiteral("#test"));
}
