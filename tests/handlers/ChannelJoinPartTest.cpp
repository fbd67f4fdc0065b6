// Joins, kicks, parts, removal from a channel, away replies and the member
// list replies (USERHOST batches, USERHOST answers).
#include "ChannelEventFixture.h"

#include "connection/server/clsQueue.h"
#include "windows/ChatWindowSupport.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/frmQuery.h"

namespace {

// Adds two readers to the shared channel fixture. The tests feed raw server lines through line()
// and then compare the channel window, the console, and the recorded script events and hooks.
struct JoinFixture : ChannelEventFixture {
    // Looks the window up by name on each call, so it reads whatever window the handler finds at
    // that moment. Without a window it returns an empty string, and an endsWith check fails
    // instead of dereferencing null.
    QString text(const char *channel = "#chat")
    {
        frmChannel *w = handler->ChannelWindow(QString::fromLatin1(channel));
        return w ? lastLine(w->ChatView()) : QString();
    }
    // Reads the fixture's window pointer, so a test must have joined #chat before it calls this.
    int blocks() { return window->ChatView()->Lines().Count(); }
};

} // namespace

TEST_F(JoinFixture, OwnJoinOpensOrReusesTheWindow)
{
    line(QStringLiteral(":ME!me@my.host JOIN #Chat"));
    frmChannel *w = handler->ChannelWindow(QStringLiteral("#chat"));
    ASSERT_TRUE(w) << "the own nick in another case is the own join";
    // The window keeps the spelling of the join line, while the lookup above finds it under
    // another letter case.
    EXPECT_EQ(w->ChannelName, QStringLiteral("#Chat"));
    // An own join brings its window to the front and makes this connection the current one; other
    // tests set ActiveWindow back to the console for this reason.
    EXPECT_EQ(program().ActiveWindow.data(), w);
    EXPECT_EQ(program().CurrentServerKey, Key);
    EXPECT_TRUE(text().endsWith(QStringLiteral("* You join channel #Chat")));
    EXPECT_EQ(scripts->events, QStringList{QStringLiteral("ONJOIN(ME|me@my.host|#Chat|2)")});
    EXPECT_EQ(scripts->hooks, QStringList{QStringLiteral("JOIN(ME|me@my.host|#Chat|2)")});

    // Joined again while the window is open: reused, no event.
    scripts->events.clear();
    // A third spelling of the same channel. The chat line repeats the spelling just received, but
    // the window must be the same object.
    line(QStringLiteral(":Me!me@my.host JOIN #CHAT"));
    EXPECT_EQ(handler->ChannelWindow(QStringLiteral("#chat")), w);
    // The console and one channel. If the registry told #Chat and #CHAT apart, there would be
    // three entries.
    EXPECT_EQ(program().OpenWindows->Count(), 2);
    EXPECT_TRUE(text().endsWith(QStringLiteral("* You join channel #CHAT")));
    EXPECT_TRUE(scripts->events.isEmpty());
}

TEST_F(JoinFixture, SavedGeometryOfTheNewWindow)
{
    Program &p = program();
    // Has to be on before the join, because the position is applied when the window is opened.
    p.Settings.SaveWindowPosition = true;
    // The new window is the second entry of OpenWindows (after the console).
    WriteINI(p.ChannelIniPath, QStringLiteral("Windows"), QStringLiteral("Window2"), QStringLiteral("1500,3000"));
    line(QStringLiteral(":Me!me@my.host JOIN #a"));
    frmChannel *a = handler->ChannelWindow(QStringLiteral("#a"));
    ASSERT_TRUE(a);
    const QRect g = ChatSupport::FrameOf(a)->geometry();
    // The saved pair is top, then left, in twips, while QPoint takes x first. At 15 twips per
    // pixel, "1500,3000" would give x 200 and y 100.
    const QPoint expected(qRound(3000 / ChatSupport::TwipsPerPixelX(a)), qRound(1500 / ChatSupport::TwipsPerPixelY(a)));
    EXPECT_EQ(g.topLeft(), expected) << "top and left from the two numbers given";
    // This window is the third entry, and no Window3 value was written, so it gets the default
    // height of 4170 twips, which is 278 pixels at 15 twips per pixel.
    line(QStringLiteral(":Me!me@my.host JOIN #b"));
    frmChannel *b = handler->ChannelWindow(QStringLiteral("#b"));
    ASSERT_TRUE(b);
    EXPECT_EQ(ChatSupport::FrameOf(b)->height(), qRound(4170 / ChatSupport::TwipsPerPixelY(b)))
        << "nothing saved: the default geometry";
}

TEST_F(JoinFixture, JoinsOfOthersAndWhereJoinLinesGo)
{
    ASSERT_TRUE(joinChat());
    // The own join made the channel window active, and an active window shows no level. With the
    // console in front, the level checks on the channel mean something.
    program().ActiveWindow = &console;
    // Drops the event of the own join, so that the exact list comparison below sees the newcomer's
    // event alone.
    scripts->events.clear();
    line(QStringLiteral(":newbie!nb@new.host JOIN #chat"));
    clsUser *u = window->Users().Find(QStringLiteral("newbie"));
    ASSERT_TRUE(u);
    // The part between "!" and "@" becomes the ident and the part after "@" the host mask, so a
    // join line already completes the member.
    EXPECT_EQ(u->Ident(), QStringLiteral("nb"));
    EXPECT_EQ(u->HostMask(), QStringLiteral("new.host"));
    EXPECT_TRUE(text().endsWith(QStringLiteral("* newbie (nb@new.host) has joined #chat")));
    EXPECT_EQ(window->EventTrigger(), 2);
    EXPECT_EQ(scripts->events, QStringList{QStringLiteral("ONJOIN(newbie|nb@new.host|#chat|2)")});

    // Join lines in the console; a hidden line still sets the level.
    program().Settings.ChannelJoin = false;
    // The fake hook host suppresses the lines of the hooks named here. Member changes, levels and
    // script events must go on regardless.
    scripts->hide = {QStringLiteral("JOIN")};
    line(QStringLiteral(":other!o@h JOIN #chat"));
    EXPECT_TRUE(console.lines.isEmpty());
    EXPECT_EQ(console.level, 2);
    scripts->hide.clear();
    line(QStringLiteral(":third!t@h JOIN #chat"));
    EXPECT_EQ(console.lines, QStringList{QStringLiteral("2:5:* third (t@h) has joined #chat")});

    // A channel without window: nothing added, the event still raised.
    scripts->events.clear();
    // The handler finds no window for #none, so there is no member list to change. The script
    // event does not depend on a window.
    line(QStringLiteral(":third!t@h JOIN #none"));
    EXPECT_EQ(scripts->events, QStringList{QStringLiteral("ONJOIN(third|t@h|#none|2)")});
}

TEST_F(JoinFixture, KicksOfOthersAndOfTheOwnNick)
{
    ASSERT_TRUE(joinChat());
    program().ActiveWindow = &console;
    scripts->events.clear();
    // With the line hidden, the removal of the member, level 4 and the event are shown to be
    // independent of the printed text.
    scripts->hide = {QStringLiteral("KICK")};
    const int before = blocks();
    line(QStringLiteral(":op!o@op.host KICK #chat plain :behave"));
    EXPECT_FALSE(window->Users().ItemExists(QStringLiteral("plain")));
    EXPECT_EQ(blocks(), before) << "the hook hid the line";
    EXPECT_EQ(window->EventTrigger(), 4);
    // The first field is the kicked nick, but the address after it belongs to the kicker. The
    // kicker's nick comes later, between the channel and the reason.
    EXPECT_EQ(scripts->hooks.last(), QStringLiteral("KICK(plain|o@op.host|#chat op behave|2)"));
    scripts->hide.clear();
    line(QStringLiteral(":op!o@op.host KICK #chat voice :you too"));
    EXPECT_TRUE(text().endsWith(QStringLiteral("* voice was kicked by op(o@op.host) Reason (you too)")));

    // A QPointer turns null when its object is destroyed, so the window can still be asked about
    // after the own kick has closed it.
    QPointer<frmChannel> w = window;
    line(QStringLiteral(":op!o@op.host KICK #chat Me :out"));
    // The own kick closes the channel window, so its message goes to the console, where it can
    // still be read.
    EXPECT_EQ(console.lines.last(), QStringLiteral("2:6:* You were kicked from #chat by op(o@op.host) Reason (out)"));
    EXPECT_EQ(console.level, 1);
    EXPECT_FALSE(handler->ChannelWindow(QStringLiteral("#chat")));
    // A deletion requested with deleteLater waits for an event loop, and none runs here. This call
    // carries out such deletions now, before the pointer is looked at.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Either outcome is accepted: the window is gone, or it still exists with DoPart off. A PART
    // after a kick would name a channel the user is no longer in.
    EXPECT_TRUE(w.isNull() || !w->DoPart) << "closed without a PART";
    EXPECT_EQ(scripts->events, (QStringList{QStringLiteral("ONKICK(plain|o@op.host|#chat|op|behave|2)"),
                                            QStringLiteral("ONKICK(voice|o@op.host|#chat|op|you too|2)"),
                                            QStringLiteral("ONKICK(Me|o@op.host|#chat|op|out|2)")}));
}

TEST_F(JoinFixture, PartsOfOthersAndOfTheOwnNick)
{
    ASSERT_TRUE(joinChat());
    program().ActiveWindow = &console;
    scripts->events.clear();
    line(QStringLiteral(":plain!p@h PART #chat :see you"));
    EXPECT_TRUE(text().endsWith(QStringLiteral("* plain (p@h) has left #chat (see you)")));
    EXPECT_FALSE(window->Users().ItemExists(QStringLiteral("plain")));
    EXPECT_EQ(window->EventTrigger(), 3);
    // A part without a reason shows no parentheses. In the script event the channel name then
    // fills the field where the reason stands otherwise, which is why #chat appears twice below.
    line(QStringLiteral(":voice!v@h PART #chat"));
    EXPECT_TRUE(text().endsWith(QStringLiteral("* voice (v@h) has left #chat")));
    // Moves part lines to the console. The member must leave the channel's list all the same, as
    // the check on op shows.
    program().Settings.ChannelPart = false;
    line(QStringLiteral(":op!o@h PART #chat :bye"));
    EXPECT_EQ(console.lines.last(), QStringLiteral("2:4:* op (o@h) has left #chat (bye)"));
    EXPECT_FALSE(window->Users().ItemExists(QStringLiteral("op")));
    EXPECT_EQ(scripts->events, (QStringList{QStringLiteral("ONPART(plain|p@h|#chat|see you|2)"),
                                            QStringLiteral("ONPART(voice|v@h|#chat|#chat|2)"),
                                            QStringLiteral("ONPART(op|o@h|#chat|bye|2)")}));

    // A part the window did not send: the window stays, its members go,
    // and closing it later parts nothing.
    line(QStringLiteral(":Me!me@my.host PART #chat"));
    // ChannelPart is still off from above, so the own part is reported in the console too.
    EXPECT_EQ(console.lines.last(), QStringLiteral("2:4:* You part channel #chat"));
    EXPECT_EQ(console.level, 3);
    // An ASSERT, since the checks that follow use the window pointer and would read a dead object
    // if the part had closed it.
    ASSERT_EQ(handler->ChannelWindow(QStringLiteral("#chat")), window);
    EXPECT_EQ(window->Users().Count(), 0);
    // Marks the member list as not received, in step with the emptied list, until a new names
    // reply has come in.
    EXPECT_FALSE(window->HaveNamesList);
    EXPECT_FALSE(window->DoPart);
    // Back in: the list refills from the names reply and a close parts again.
    line(QStringLiteral(":Me!me@my.host JOIN #chat"));
    // The reused window has to get DoPart back on the join, or closing it later would leave the
    // user in the channel.
    EXPECT_TRUE(window->DoPart);
    // Two names make two members. A higher count would mean that members from before the part had
    // survived.
    line(QStringLiteral(":irc.test 353 Me = #chat :@op Me"));
    EXPECT_EQ(window->Users().Count(), 2);
}

TEST_F(JoinFixture, RemovedFromAChannelAndAwayReplies)
{
    ASSERT_TRUE(joinChat());
    QString channel = QStringLiteral("#chat"), reason = QStringLiteral("Cannot join channel (+k)");
    // Called directly rather than through a server line. The first call finds a window and closes
    // it, the second finds none, and both write the same console line.
    handler->ChannelClose(channel, reason);
    EXPECT_EQ(console.lines.last(), QStringLiteral("2:11:* You were removed from #chat : Cannot join channel (+k)"));
    EXPECT_EQ(console.level, 1);
    EXPECT_FALSE(handler->ChannelWindow(QStringLiteral("#chat")));
    handler->ChannelClose(channel, reason);
    EXPECT_EQ(console.lines.size(), 2) << "without a window only the console line";

    Program &p = program();
    // Set explicitly, so that the first away reply goes to the console with level 4 whichever
    // connection is current.
    p.Settings.WhoisCurrent = false;
    QString nick = QStringLiteral("bob"), away = QStringLiteral("lunch");
    handler->ChannelUserAway(nick, away);
    EXPECT_EQ(console.lines.last(), QStringLiteral("2:14:* bob is away: lunch"));
    EXPECT_EQ(console.level, 4);
    // With WhoisCurrent, another connection being the current one: this
    // connection's console, level 1.
    p.Settings.WhoisCurrent = true;
    p.CurrentServerKey = 7;
    // The call before left level 4 behind. Starting from zero shows that the 1 comes from this
    // reply.
    console.level = 0;
    handler->ChannelUserAway(nick, away);
    // Two lines from the removals and two from the away replies.
    EXPECT_EQ(console.lines.size(), 4);
    EXPECT_EQ(console.level, 1);
}

// Each case joins a channel, sends the names and the end of names, and counts the USERHOST lines
// left in the send queue.
TEST_F(JoinFixture, EndOfNamesAsksForAddressesByChannelSize)
{
    struct Case {
        int members;
        // Null writes nothing to the INI file, so the value written by the case before stays
        // there: the third case runs with "1" from the second.
        const char *noUserHost200;
        int queued;   // USERHOST lines waiting
        bool who;
    };
    // The limit lies between 199 and 200 members. From 200 on, "1" keeps the queue empty and "0"
    // fills it with five nicks per line, rounded up: 200 / 5 is 40, and 203 needs 40 full lines
    // and one with three nicks.
    const Case cases[] = {{199, "1", 0, true}, {200, "1", 0, false}, {200, nullptr, 0, false},
                          {200, "0", 40, false}, {203, "0", 41, false}};
    int n = 0;
    for (const Case &c : cases) {
        // A channel of its own for each case, so that no members are carried over from the case
        // before.
        const QString channel = QStringLiteral("#big%1").arg(n++);
        if (c.noUserHost200)
            WriteINI(program().MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("NoUserHost200"),
                     QString::fromLatin1(c.noUserHost200));
        line(QStringLiteral(":Me!me@my.host JOIN ") + channel);
        QStringList names;
        for (int i = 0; i < c.members; ++i)
            names << QStringLiteral("n%1").arg(i);
        // All names arrive in one reply. The size is judged when the 366 line ends the list, so
        // the order of these two lines matters.
        line(QStringLiteral(":irc.test 353 Me = %1 :%2").arg(channel, names.join(QLatin1Char(' '))));
        line(QStringLiteral(":irc.test 366 Me %1 :End").arg(channel));
        TimedSendQueue &q = ProgramSendQueue();
        EXPECT_EQ(q.ItemCount(&server()), c.queued) << channel.toStdString();
        EXPECT_TRUE(handler->ChannelWindow(channel)->HaveNamesList);
        // Empties this connection's queue, or the next case would count the lines of this one as
        // well.
        q.DropConnection(&server());
    }
}

TEST_F(JoinFixture, UserhostRepliesCompleteChannelsAndQueries)
{
    ASSERT_TRUE(joinChat());
    line(QStringLiteral(":Me!me@my.host JOIN #two"));
    // The same nick is spelled Plain here, PLAIN in the query and plain in the reply, so each
    // lookup has to ignore letter case.
    line(QStringLiteral(":irc.test 353 Me = #two :Plain"));
    auto *query = new frmQuery();
    query->setServer(&server());
    query->setUser_Name(QStringLiteral("PLAIN"));
    ASSERT_TRUE(query->Register(WindowKey::Query(Key, QStringLiteral("PLAIN"))));

    line(QStringLiteral(":irc.test 302 Me :plain=+pi@plain.host"));
    for (const char *c : {"#chat", "#two"}) {
        clsUser *u = handler->ChannelWindow(QString::fromLatin1(c))->Users().Find(QStringLiteral("plain"));
        EXPECT_EQ(u->Ident() + QLatin1Char('@') + u->HostMask(), QStringLiteral("pi@plain.host")) << c;
    }
    EXPECT_EQ(query->host_name(), QStringLiteral("pi@plain.host"));
    // A reply that completed a member or a query is used up silently. The console line further
    // down appears because nobody matches no window.
    EXPECT_TRUE(console.lines.isEmpty());

    line(QStringLiteral(":irc.test 302 Me :nobody=+n@where"));
    EXPECT_EQ(console.lines, QStringList{QStringLiteral("2:11:* Userhost for nobody = n@where")});
    EXPECT_EQ(console.level, 5);
}

TEST_F(JoinFixture, NamesEntriesTakeTheirFirstFlagOnly)
{
    // Has to come before the names reply, whose entries are read by this table. It leaves out "~",
    // so that sign counts as part of the nick in ~carol.
    line(QStringLiteral(":irc.test 005 Me PREFIX=(ohv)@%+ :are supported"));
    // The double and the trailing blanks are deliberate: splitting at each blank yields empty
    // entries, which must not become members.
    ASSERT_TRUE(joinChat(QStringLiteral("@+alice  +@bob ~carol ^5E4A6F65 .dan ")));
    struct Case {
        const char *nick;
        bool opped, voiced, owner, ircx;
    };
    const Case cases[] = {
        {"alice", true, false, false, false}, // "+" goes in the table walk
        {"bob", false, true, false, false},   // "@" goes as the one fixed character
        {"~carol", false, false, true, false}, // "~" is not in this table: it stays
        {"^Joe", false, false, false, false},
        {"dan", false, false, false, true},
    };
    for (const Case &c : cases) {
        const clsUser *u = window->Users().Find(QString::fromLatin1(c.nick));
        // Stops the test here, because the lines below dereference the pointer.
        ASSERT_TRUE(u) << c.nick;
        EXPECT_EQ(u->Opped, c.opped) << c.nick;
        EXPECT_EQ(u->Voiced, c.voiced) << c.nick;
        EXPECT_EQ(u->owner, c.owner) << c.nick;
        EXPECT_EQ(u->OwnerIRCx, c.ircx) << c.nick;
    }
    // Me is not among the names given, so the exact count also shows that the own join by itself
    // adds no member.
    EXPECT_EQ(window->Users().Count(), int(std::size(cases))) << "no empty member from the blanks";
}
