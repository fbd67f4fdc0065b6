// The list window: the channel list fed by the handler (captions, reuse,
// hidden channels, rows after a close), the URL and trigger lists and their
// capture, the saved list file with its filters, sorting and the row actions.
#include <QCoreApplication>
#include <cstdio>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

#include "auxwindows/ListRowModel.h"
#include "auxwindows/frmList.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "core/Services.h"
#include "handlers/ListWindowLink.h"
#include "handlers/clsServerHandler.h"
#include "servers/QtPrinters.h"
#include "support/ScriptedPeer.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

// Stands in for the user: every message box gets the value in `answer` and is recorded as "title:
// text", so a test can check both the question and the title. `answer` starts as Yes, and a test
// that needs a refusal sets it to No first. InputBox hands back an empty optional.
struct ScriptedPrompter : Prompter {
    int MessageBox(const QString &text, int, const QString &title) override
    {
        asked << title + QStringLiteral(": ") + text;
        return answer;
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
    QStringList asked;
    int answer = Yes;
};

// Turns each script event into one string, its name and arguments joined by "|": HIDDENHOST with
// the argument 3 is stored as "HIDDENHOST|3". HasProcedure answers true for any name, so a caller
// that asks before raising an event still raises it.
struct EventRecorder : ScriptHost {
    bool RunScript(bool, const QString &name, const ScriptArgs &args) override
    {
        QStringList parts{name};
        for (const QVariant &a : args)
            parts << a.toString();
        events << parts.join(QLatin1Char('|'));
        return true;
    }
    QString RunScriptValue(const QString &, ScriptArgs &) override { return QString(); }
    QString RunRawHook(const QString &, const QString &, const QString &, const QString &, qint16) override
    {
        return QString();
    }
    bool HasProcedure(const QString &) const override { return true; }
    QStringList events;
};

class ListWindowTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    // Held both here and by program(), so what was asked or sent stays readable for the whole test
    // and is released with the fixture.
    std::shared_ptr<ScriptedPrompter> prompts = std::make_shared<ScriptedPrompter>();
    std::shared_ptr<RecordingCommands> commands = std::make_shared<RecordingCommands>();
    // A plain pointer taken from the collection's entry for connection 3. It keeps nothing alive,
    // so it must not be used once TearDown has reset Connections.
    clsServerHandler *handler = nullptr;
    QStringList opened;
    UrlOpenerHook previousOpener;

    void SetUp() override
    {
        Program &p = program();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.Connections = std::make_shared<colServerList>();
        // Has to run before Add(3) below: the static_cast there is unchecked and relies on the
        // collection producing clsServerHandler objects.
        InstallServerHandlers(*p.Connections);
        InstallListWindows();
        p.Prompts = prompts;
        p.Commands = commands;
        handler = static_cast<clsServerHandler *>(p.Connections->Add(3).get());
        handler->Server()->setServerSetting(1, QStringLiteral("S"));
        // Opening an address only records it and reports success, so no browser starts. The lambda
        // captures the fixture, which is why the earlier hook must be put back before the fixture
        // dies.
        previousOpener = setUrlOpenerHook([this](const QUrl &url) {
            opened << url.toString();
            return true;
        });
    }
    // Undoes SetUp on the program object, which outlives each test. The windows are deleted while
    // the connections still exist, because a list window holds a pointer to its clsServer;
    // resetting Connections first would leave that pointer dangling during their destruction.
    void TearDown() override
    {
        setUrlOpenerHook(previousOpener);
        Program &p = program();
        for (ChildWindow *w : p.OpenWindows->Windows())
            delete w->Object();
        p.Connections.reset();
        p.OpenWindows.reset();
        p.Prompts.reset();
        p.Commands.reset();
        p.MakeListWindow = nullptr;
    }

    void start() { handler->ServerChannelListStart(); }
    // Feeds one channel line to the handler as if the server had sent it. The arguments are copied
    // into locals, so nothing the handler does to its parameters reaches the caller's strings; the
    // last two parameters are passed empty.
    void row(const QString &channel, const QString &users, const QString &topic = QString())
    {
        QString c = channel, u = users, t = topic, m, l;
        handler->ServerChannelList(c, u, t, m, l);
    }
    void end() { handler->ServerChannelListEnd(); }
    // Looks the window up afresh on each call, so the result follows closing and reopening. Type 1
    // is the channel list, 2 the URL list and 3 the trigger list. Null means that no such window
    // is open, or that it is not a frmList.
    frmList *list(int type = 1) { return dynamic_cast<frmList *>(FindListWindow(3, type)); }
    // Flushes first because the model takes rows in batches, and rows still waiting could be
    // missing from Rows(). Column 0 is the channel; column 1 is the user count, or the captured
    // text in the URL and trigger lists; column 2 is the topic.
    QStringList rows(frmList *w, int column = 0)
    {
        w->Model().Flush();
        QStringList out;
        for (const ListRow &r : w->Model().Rows())
            out << r.column(column);
        return out;
    }
};

} // namespace

TEST_F(ListWindowTest, AListingOpensTheWindowAndCountsItsRows)
{
    QStringList captions;
    start();
    frmList *w = list();
    ASSERT_TRUE(w);
    captions << w->Caption();
    // The literals are split because a hex escape takes in every hex digit after it: "\x02bold"
    // would read the b as part of the number, and "\x034red" the 4. The topic holds bold codes and
    // a colour code with the number 4, and all of them, the 4 included, must be gone from "bold
    // red".
    row(QStringLiteral("#zeta"), QStringLiteral("5"), QStringLiteral("\x02" "bold\x02 \x03" "4red"));
    captions << w->Caption();
    // A row named "*" is not a channel and is not counted, so the caption goes from 1 to 2 with
    // #alpha, not to 3.
    row(QStringLiteral("*"), QStringLiteral("9"));
    row(QStringLiteral("#alpha"), QStringLiteral("12"));
    captions << w->Caption();
    end();
    captions << w->Caption();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Channel List for S"), QStringLiteral("Channel List for {S} - 1"),
                                     QStringLiteral("Channel List for {S} - 2"),
                                     QStringLiteral("Channel List for {S} - Total 2")}));
    EXPECT_EQ(rows(w), (QStringList{QStringLiteral("#alpha"), QStringLiteral("#zeta")})) << "kept in channel order";
    EXPECT_EQ(rows(w, 2), (QStringList{QString(), QStringLiteral("bold red")})) << "codes removed from the topic";
    EXPECT_EQ(w->TotalChannels(), 2);
    EXPECT_EQ(w->Model().Columns(), (QStringList{QStringLiteral("Channel"), QStringLiteral("Users"), QStringLiteral("Topic")}));
    EXPECT_EQ(w->Facts().totalChannels, 2);
    // Runs pending events before the comparison, so a title change still in the queue has reached
    // the widget.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->windowTitle(), w->Caption());

    // A second listing reuses the window from an empty list.
    start();
    EXPECT_EQ(list(), w);
    EXPECT_EQ(w->TotalChannels(), 0);
    EXPECT_EQ(w->Model().Columns().size(), 3);
    row(QStringLiteral("#new"), QStringLiteral("1"));
    EXPECT_EQ(rows(w), QStringList{QStringLiteral("#new")});
    EXPECT_EQ(w->Caption(), QStringLiteral("Channel List for {S} - 1"));
}

TEST_F(ListWindowTest, RowsWithoutAStartOpenTheWindowAndEndWithoutOneChangesNothing)
{
    end();
    EXPECT_FALSE(list());
    row(QStringLiteral("#x"), QStringLiteral("3")); // an IRCX listing has no start event
    frmList *w = list();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Caption(), QStringLiteral("Channel List for {S} - 1"));

    // Rows after the user closed the window open a fresh one.
    w->close();
    // Carries out the deletion that close() left pending; Qt holds deferred deletes back until
    // control returns to an event loop, and this test runs none. From here on `w` dangles, so the
    // test goes through list() again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(list());
    row(QStringLiteral("#y"), QStringLiteral("4"));
    ASSERT_TRUE(list());
    EXPECT_EQ(rows(list()), QStringList{QStringLiteral("#y")});
    EXPECT_EQ(list()->TotalChannels(), 1);
}

TEST_F(ListWindowTest, DetectorsOpenOneWindowPerKindAndCaptureChannelText)
{
    handler->Server()->setServerSetting(1, QString());
    handler->UrlDetector();
    handler->TriggerDetector();
    frmList *urls = list(2), *triggers = list(3);
    ASSERT_TRUE(urls && triggers);
    EXPECT_EQ(urls->Caption(), QStringLiteral("URL Detector {}"));
    EXPECT_EQ(triggers->Caption(), QStringLiteral("!Trigger Detector {}"));
    EXPECT_EQ(urls->Model().Columns(), (QStringList{QStringLiteral("Channel"), QStringLiteral("URL")}));
    // isVisibleTo asks whether the button would show if its window did, so the check holds even
    // when the window itself is not on screen.
    EXPECT_FALSE(urls->Button(QStringLiteral("Export"))->isVisibleTo(urls));
    EXPECT_TRUE(urls->Button(QStringLiteral("Clear"))->isVisibleTo(urls));

    struct Case {
        const char *message;
        QStringList urls;
        QStringList triggers;
    };
    const Case cases[] = {
        {"see WWW.Example.org/Path and http://a.b/C", {"WWW.Example.org/Path", "http://a.b/C"}, {}},
        {"HTTPS://secure.example/x ftp.site.org", {"HTTPS://secure.example/x", "ftp.site.org"}, {}},
        {"httpsx://no.example http:/no.example", {}, {}},
        {"!play some song www.x.org", {"www.x.org"}, {"!play some song www.x.org"}},
        {"!nospace", {}, {}},
        {"nowww.here", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        urls->ClearRows();
        triggers->ClearRows();
        CaptureChannelMessage(3, QStringLiteral("#c"), QString::fromLatin1(c.message));
        EXPECT_EQ(rows(urls, 1), c.urls);
        EXPECT_EQ(rows(triggers, 1), c.triggers);
    }
    CaptureChannelMessage(3, QStringLiteral("#c"), QStringLiteral("www.kept.org"));
    EXPECT_EQ(rows(urls), QStringList{QStringLiteral("#c")});
    // The channel handlers' capture interface reaches the same rows.
    auto *capture = dynamic_cast<CaptureList *>(FindListWindow(3, 3)->Window());
    ASSERT_TRUE(capture);
    capture->AddCaptureRow(QStringLiteral("#d"), QStringLiteral("!song please"));
    EXPECT_EQ(rows(triggers, 1), QStringList{QStringLiteral("!song please")});

    // Asking again empties the open window; another connection has its own.
    handler->UrlDetector();
    EXPECT_EQ(list(2), urls);
    EXPECT_EQ(urls->RowCount(), 0);
    // Connection 4 has no list window, and its message must not fall into the one belonging to
    // connection 3.
    CaptureChannelMessage(4, QStringLiteral("#c"), QStringLiteral("www.other.org"));
    EXPECT_EQ(urls->RowCount(), 0);
}

TEST_F(ListWindowTest, ExportImportAndFilters)
{
    // The file name comes from this host, with the dot turned into an underscore: irc.host is
    // saved as irc_host.txt.
    handler->Server()->setServerSetting(0, QStringLiteral("irc.host"));
    start();
    row(QStringLiteral("#a"), QStringLiteral("3"), QStringLiteral("small"));
    row(QStringLiteral("#chat"), QStringLiteral("50"), QString());
    row(QStringLiteral("#CHATTER"), QStringLiteral("70000"), QStringLiteral("big one"));
    frmList *w = list();

    // Not complete yet: asks, and No writes nothing.
    prompts->answer = Prompter::No;
    w->Export();
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("logs/irc_host.txt"))));
    end();
    prompts->answer = Prompter::Yes;
    // Drops the question asked for the incomplete list, so the check below sees that a finished
    // listing is exported with the closing notice alone.
    prompts->asked.clear();
    w->Export();
    EXPECT_EQ(prompts->asked, QStringList{QStringLiteral("Velmora5: Channel List Exported - irc_host.txt")});
    // Each saved line is channel, users and topic separated by single spaces and ended by CR LF.
    // An empty topic still leaves its space, as in "#chat 50 ", and the filters read this format
    // back.
    EXPECT_EQ(folder.read(QStringLiteral("logs/irc_host.txt")),
              QByteArray("#a 3 small\r\n#chat 50 \r\n#CHATTER 70000 big one\r\n"));
    EXPECT_EQ(w->ServerChannels, QStringLiteral("irc_host.txt"));
    EXPECT_TRUE(w->Button(QStringLiteral("Filter"))->isEnabled());

    struct Case {
        const char *filter;
        QStringList channels;
        const char *boxAfter;
    };
    // The saved rows have 3, 50 and 70000 users. ">50" keeps #chat with exactly 50, so the limit
    // itself counts, and 70000 shows that counts beyond 16 bits survive. ">0", "<-3" and a bare
    // "<" match nothing. Text is searched without the "#" and "*" around it, and the box is
    // rewritten to match: "#chat*" becomes "chat".
    const Case cases[] = {
        {"<51", {"#a", "#chat"}, "<51"},
        {">50", {"#CHATTER", "#chat"}, ">50"},
        {">0", {}, ">0"},
        {"<-3", {}, "<-3"},
        {"<", {}, "<"},
        {"chat", {"#chat"}, "chat"},
        {"#chat*", {"#chat"}, "chat"},
        {"   ", {"#CHATTER", "#a", "#chat"}, "   "},
        // Only blanks reload the whole list; a tab is text to look for.
        {"\t", {}, "\t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        w->FilterBox()->setText(QString::fromLatin1(c.filter));
        w->Filter();
        QStringList got = rows(w);
        // Makes the comparison independent of the window's row order. Capitals sort before small
        // letters here, hence #CHATTER ahead of #a in the expected lists.
        got.sort(Qt::CaseSensitive);
        EXPECT_EQ(got, c.channels);
        EXPECT_EQ(w->FilterBox()->text(), QString::fromLatin1(c.boxAfter));
        EXPECT_EQ(w->Caption(), QStringLiteral("Channel List for {S} - Total ") + QString::number(c.channels.size()));
    }
    // The window may now hold only part of the list; with the button off, a click cannot write
    // that part over the full file.
    EXPECT_FALSE(w->Button(QStringLiteral("Export"))->isEnabled());

    // A damaged line costs only itself.
    folder.write(QStringLiteral("logs/irc_host.txt"), "#ok 5 fine\r\nbroken\r\n#bad x topic\r\n#ok2 7 \r\n");
    w->FilterBox()->clear();
    w->Filter();
    EXPECT_EQ(rows(w), (QStringList{QStringLiteral("#ok"), QStringLiteral("#ok2")}));
}

TEST_F(ListWindowTest, HeaderClicksSortByNumberAndRowActions)
{
    start();
    row(QStringLiteral("#b"), QStringLiteral("20"));
    row(QStringLiteral("#a"), QStringLiteral("100"));
    row(QStringLiteral("#c"), QStringLiteral("3"));
    frmList *w = list();
    // The first click on the users column puts the largest count first, the second turns the order
    // round.
    w->HeaderClicked(1);
    EXPECT_EQ(rows(w, 1), (QStringList{QStringLiteral("100"), QStringLiteral("20"), QStringLiteral("3")}));
    w->HeaderClicked(1);
    EXPECT_EQ(rows(w, 1), (QStringList{QStringLiteral("3"), QStringLiteral("20"), QStringLiteral("100")}));
    // All three topics are empty and compare equal, so sorting by topic must leave the order of
    // the previous sort untouched.
    w->HeaderClicked(2);
    EXPECT_EQ(rows(w, 1), (QStringList{QStringLiteral("3"), QStringLiteral("20"), QStringLiteral("100")}));
    row(QStringLiteral("#d"), QStringLiteral("50"));
    EXPECT_EQ(rows(w, 1).last(), QStringLiteral("50")) << "later rows are appended until the kind is set again";

    // Trigger list: the "!" message goes to its channel as data, then the
    // row goes; URL list: opens the address, then the row goes.
    handler->TriggerDetector();
    CaptureChannelMessage(3, QStringLiteral("#music"), QStringLiteral("!play $me //run x"));
    frmList *t = list(3);
    t->RowDoubleClicked(0);
    EXPECT_EQ(commands->lines, QStringList{QStringLiteral("3:/msg #music !play $me //run x")});
    // The flag recorded beside the command is true for this text, which came from a channel; "$me"
    // and "//run x" stand in the line exactly as received.
    EXPECT_EQ(commands->networkText, QList<bool>{true});
    EXPECT_EQ(t->RowCount(), 0);
    handler->UrlDetector();
    CaptureChannelMessage(3, QStringLiteral("#c"), QStringLiteral("www.Example.org/A"));
    list(2)->RowDoubleClicked(0);
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://www.example.org/A")});
    EXPECT_EQ(list(2)->RowCount(), 0);
}

TEST_F(ListWindowTest, TwentyThousandRowsArriveInBatches)
{
    start();
    frmList *w = list();
    int resets = 0, inserts = 0;
    QObject::connect(&w->Model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&w->Model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 20000; ++i)
        row(QStringLiteral("#c%1").arg((i * 7919) % 20000), QString::number(i % 500), QStringLiteral("topic"));
    QCoreApplication::processEvents();
    const qint64 ms = clock.elapsed();
    RecordProperty("rows_20k_ms", int(ms));
    EXPECT_EQ(w->RowCount(), 20000);
    EXPECT_EQ(w->Model().rowCount(), 20000);
    // Allows at most 20 change signals for the 20000 rows, an average of at least 1000 rows per
    // signal.
    EXPECT_LE(resets + inserts, 20000 / 1000) << "rows go in batches, not one by one";
    const std::vector<ListRow> &all = w->Model().Rows();
    // Compares each row with its neighbour, ignoring case. ASSERT ends the test at the first pair
    // out of order instead of reporting thousands.
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_LE(all[i - 1].text.compare(all[i].text, Qt::CaseInsensitive), 0) << i;
}

TEST_F(ListWindowTest, AScriptedServerListsTwentyThousandChannelsAndHidesTheHost)
{
    ScriptedPeer peer;
    // Builds a complete LIST reply: 321 opens it, each 322 carries a channel, its user count and
    // topic, and 323 ends it. Bold codes surround the first word of each topic so that their
    // removal is tested on this path too.
    QByteArray listing = ":irc.peer 321 velma Channel :Users  Name\r\n";
    for (int i = 0; i < 20000; ++i)
        listing += ":irc.peer 322 velma #chan" + QByteArray::number(i) + ' ' + QByteArray::number(i % 300) +
                   " :\x02topic\x02 number " + QByteArray::number(i) + "\r\n";
    listing += ":irc.peer 323 velma :End of LIST\r\n";
    // The peer works through these steps in order. The 396 reply announces the displayed host and
    // leads to the HIDDENHOST event awaited below; the listing is held back until the client has
    // sent LIST.
    peer.waitForLine(QStringLiteral("USER .*"))
        .sendLine(":irc.peer 001 velma :Welcome")
        .sendLine(":irc.peer 396 velma cloaked.example :is now your displayed host")
        .waitForLine(QStringLiteral("LIST"))
        .send(listing);
    ASSERT_TRUE(peer.listen());

    auto scripts = std::make_shared<EventRecorder>();
    program().Scripts = scripts;
    program().Settings.NoticeCurrent = false;
    clsServer &s = *handler->Server();
    s.setServerSetting(0, peer.host());
    s.setServerSetting(4, QString::number(peer.port()));
    s.setServerSetting(5, QStringLiteral("velma"));
    s.setServerSetting(8, QStringLiteral("Velma"));
    s.setServerSetting(9, QStringLiteral("velma"));
    s.setIdentPort(0);
    s.setStopReconnect(true);
    s.SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return scripts->events.contains(QStringLiteral("HIDDENHOST|3")); }, 5000))
        << peer.failure().toStdString();

    QElapsedTimer clock;
    clock.start();
    // Not the same method as SetConnectedState(true) above: the two names differ only in the case
    // of the first letter.
    s.setConnectedState(3);
    s.SendRaw(QStringLiteral("LIST"));
    // list() is null until the listing opens the window, so it is tested before its caption is
    // read. "Total" appears only once the end of the list has been handled.
    ASSERT_TRUE(waitFor([&] { return list() && list()->Caption().contains(QStringLiteral("Total")); }, 20000))
        << peer.failure().toStdString();
    QCoreApplication::processEvents();
    RecordProperty("list_20k_ms", int(clock.elapsed()));
    std::printf("20,000-channel listing through the connection: %lld ms\n", static_cast<long long>(clock.elapsed()));
    frmList *w = list();
    // The name is now irc.peer, the one in the prefix of the peer's lines, and no longer the "S"
    // given in SetUp.
    EXPECT_EQ(w->Caption(), QStringLiteral("Channel List for {irc.peer} - Total 20000"));
    EXPECT_EQ(w->Model().rowCount(), 20000);
    EXPECT_EQ(w->Model().Row(0).sub2, QStringLiteral("topic number 0"));
    // Disconnects while the local peer still exists. Scripts is reset here because TearDown does
    // not touch it, and the recorder would otherwise stay in place for later tests.
    s.SetConnectedState(false);
    program().Scripts.reset();
}

TEST_F(ListWindowTest, ASavedListLoadsIntoANewWindowOnlyWhenNoneIsOpen)
{
    folder.write(QStringLiteral("logs/Net.txt"), "#one 4 hello\r\n#two 9 \r\n");
    folder.write(QStringLiteral("logs/Other.txt"), "#three 1 x\r\n");
    OpenSavedChannelList(*handler->Server(), 3, QStringLiteral("Net"), QStringLiteral("Net.txt"));
    frmList *w = list();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ListType(), 1);
    EXPECT_EQ(rows(w), (QStringList{QStringLiteral("#one"), QStringLiteral("#two")}));
    EXPECT_EQ(w->ServerChannels, QStringLiteral("Net.txt"));
    EXPECT_EQ(w->Server(), handler->Server());
    EXPECT_EQ(w->Caption(), QStringLiteral("Channel List for {S} - Total 2"));

    // The connection's open list window is neither refilled nor re-captioned.
    OpenSavedChannelList(*handler->Server(), 3, QStringLiteral("Other"), QStringLiteral("Other.txt"));
    EXPECT_EQ(list(), w);
    EXPECT_EQ(rows(w), (QStringList{QStringLiteral("#one"), QStringLiteral("#two")}));
    EXPECT_EQ(w->ServerChannels, QStringLiteral("Net.txt"));

    // A file gone in the meantime leaves an empty window that says it is loading.
    delete w;
    ASSERT_EQ(list(), nullptr);
    OpenSavedChannelList(*handler->Server(), 3, QStringLiteral("Gone"), QStringLiteral("Gone.txt"));
    w = list();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Model().Count(), 0);
    // The name passed to the call appears only in this loading caption; once a file has been read,
    // the caption shows the server name in braces and the row total, as for Net.txt above.
    EXPECT_EQ(w->Caption(), QStringLiteral("Channel List for Gone - Loading.."));
    EXPECT_EQ(w->ServerChannels, QStringLiteral("Gone.txt"));
}
