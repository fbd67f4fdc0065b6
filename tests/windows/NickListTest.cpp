// The shared nick list as the active channel keeps it: row texts with rank
// prefixes, colours by rank, bold IRC operators and rank order, through joins,
// rank changes, renames and removals.
#include <QCoreApplication>
#include <algorithm>

#include "ChatWindowFixture.h"
#include "windows/NickRank.h"

namespace {
//                                    nick    ident  ircop  op    voice  half   sop    admin  owner  ircx
const ChannelFixture::Member Members[] = {
    {"zed", "z", false, false, false, false, false, false, false, false},
    {"Amy", "a", false, false, true, false, false, false, false, false},
    {"bob", "b", false, true, true, false, false, false, false, false},
    {"Carl", "c", true, false, false, false, false, false, false, false},
    {"dave", "", false, false, false, true, false, false, false, false},
    {"eve", "e", false, false, false, false, false, false, true, false},
    {"Fay", "f", false, false, false, false, false, false, false, true},
    {"gus", "g", false, false, false, false, false, true, false, false},
    {"hal", "h", true, false, false, false, true, false, false, false},
    {"abe", "x", false, false, false, false, false, false, false, false},
};

// Each entry reads row text, host, colour slot, then 1 for bold. hal is a super-operator and IRC
// operator, so "! ", 58 and 1. bob has op and voice but shows just the higher "@", in 27. dave has
// no ident, so his host field is empty. Members without a rank sort by nick ignoring case, which
// puts abe before Carl.
const QStringList RankOrder = {
    QStringLiteral("! hal|h@host.example|58|1"), QStringLiteral("~ eve|e@host.example|57|0"),
    QStringLiteral(". Fay|f@host.example|57|0"), QStringLiteral("& gus|g@host.example|56|0"),
    QStringLiteral("@ bob|b@host.example|27|0"), QStringLiteral("% dave||26|0"),
    QStringLiteral("+ Amy|a@host.example|25|0"), QStringLiteral("abe|x@host.example|24|0"),
    QStringLiteral("Carl|c@host.example|24|1"),  QStringLiteral("zed|z@host.example|24|0"),
};
} // namespace

// Activates the channel first, so that each join files its own row. The result must be the full
// rank order although Members is listed in no order.
TEST_F(ChannelFixture, JoinsToTheActiveChannelSortIntoRankOrder)
{
    window->Activated();
    for (const Member &m : Members)
        add(*window, m);
    EXPECT_EQ(rows(), RankOrder);
    EXPECT_EQ(sharedNickList().Caption(), QStringLiteral("#test:10"));
    // The mode string carries both of bob's ranks, unlike his row text, and the lookup ignores
    // letter case. An unranked member and an absent nick both give an empty string, so callers
    // can't tell them apart by it.
    EXPECT_EQ(window->NickNameMode(QStringLiteral("BOB")), QStringLiteral("@+"));
    EXPECT_EQ(window->NickNameMode(QStringLiteral("zed")), QString());
    EXPECT_EQ(window->NickNameMode(QStringLiteral("nobody")), QString());
}

// Joins to a channel that is not active reach its own user list but not the shared rows.
// Activating it must then build the rows from those records.
TEST_F(ChannelFixture, AnInactiveChannelKeepsRecordsOnlyUntilActivated)
{
    auto other = open(QStringLiteral("#other"));
    window->Activated();
    add(*window, Members[0]);
    for (const Member &m : Members)
        add(*other, m);
    // Ten joins to the other channel leave the panel with the single row of the active one.
    EXPECT_EQ(texts(), QStringList{QStringLiteral("zed")});
    EXPECT_EQ(other->Users().Count(), 10);

    other->Activated();
    EXPECT_EQ(rows(), RankOrder) << "a rebuild gives the order single joins give";
    EXPECT_FALSE(program().NickListRefreshing);
    EXPECT_FALSE(sharedNickList().UpdatesLocked());
}

// Passing false as the last argument of add stores the record without a row, so ten members give
// zero rows until RefreshNickList is called.
TEST_F(ChannelFixture, NamesRepliesAddNoRowsUntilTheNextRebuild)
{
    window->Activated();
    for (const Member &m : Members)
        add(*window, m, false);
    EXPECT_EQ(model().rowCount(), 0);
    window->RefreshNickList();
    EXPECT_EQ(rows(), RankOrder);
}

// The end of a member list rebuilds the rows once per turn of the event
// loop: a burst of joins, each new window taking the panel, rebuilds only
// for the window shown at the end, and anyone reading the rows before then
// reads them rebuilt.
TEST_F(ChannelFixture, RebuildsAskedForSoonHappenOnceForTheWindowShownLast)
{
    int resets = 0;
    QObject::connect(&model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    auto other = open(QStringLiteral("#other"));
    window->Activated();
    for (const Member &m : Members)
        add(*window, m, false);
    window->RefreshNickListSoon();
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("10"))) << "the title counts the members at once";
    // Activation rebuilds straight away, so the reset count is read after it. What is then checked
    // is whether the first window's pending rebuild adds another reset.
    other->Activated(); // the next join's window takes the panel and rebuilds it
    int before = resets;
    QCoreApplication::processEvents();
    EXPECT_EQ(resets, before) << "the first window's ask is dropped";
    // The new window has no members yet. Had the dropped request run, ten rows would be here.
    EXPECT_TRUE(texts().isEmpty());

    add(*other, Members[0], false);
    // Two requests in one turn must merge into a single model reset.
    other->RefreshNickListSoon();
    other->RefreshNickListSoon();
    before = resets;
    QCoreApplication::processEvents();
    EXPECT_EQ(resets - before, 1);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("zed")});

    // Asked for, then read before the event loop turns.
    add(*other, Members[1], false);
    other->RefreshNickListSoon();
    // This read itself triggers the pending rebuild, and so must come before the reset count is
    // taken. The turn that follows then has nothing left to do.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("+ Amy"), QStringLiteral("zed")}));
    before = resets;
    QCoreApplication::processEvents();
    EXPECT_EQ(resets, before) << "a rebuild done on a read is not done again";

    // A window gone before the turn rebuilds nothing (and is not touched).
    add(*other, Members[2], false);
    other->RefreshNickListSoon();
    // Destroys the window with its request still pending. The count is read afterwards, so that a
    // reset caused by the destruction is not taken for a late rebuild.
    other.reset();
    before = resets;
    QCoreApplication::processEvents();
    EXPECT_EQ(resets, before);
}

// A second add under the same nick must not overwrite the record. The repeat has the IRC operator
// flag set and no op, so an overwrite would show as bold, a lost "@" or the nick in capitals.
TEST_F(ChannelFixture, AddingAPresentNickInAnyCaseChangesNothing)
{
    window->Activated();
    add(*window, Members[2]); // bob: op + voice
    window->AddUser(QStringLiteral("BOB"), QString(), QString(), true, false, false, false, false, false, false, false);
    EXPECT_EQ(rows(), QStringList{QStringLiteral("@ bob|b@host.example|27|0")});
    EXPECT_EQ(window->Users().Item(QStringLiteral("bob"))->Nick_Name, QStringLiteral("bob"));
}

// Edits flags directly on the records and then calls RefreshUser, which brings the row's text,
// colour, bold and place into line with them.
TEST_F(ChannelFixture, RankChangesMoveTheRowAndRecolourIt)
{
    window->Activated();
    for (const Member &m : Members)
        add(*window, m);
    clsUser *bob = window->Users().Find(QStringLiteral("bob"));
    // bob keeps his voice, so losing op drops him to "+" in slot 25 and not to the unranked rows.
    bob->Opped = false;
    window->RefreshUser(QStringLiteral("bob"));
    clsUser *zed = window->Users().Find(QStringLiteral("ZED"));
    zed->Opped = true;
    zed->ISIRCOP = true;
    window->RefreshUser(QStringLiteral("ZED"));

    QStringList expected = RankOrder;
    expected.removeOne(QStringLiteral("@ bob|b@host.example|27|0"));
    expected.removeOne(QStringLiteral("zed|z@host.example|24|0"));
    // The indexes count from the list with both old rows taken out. zed goes in at 4, after gus
    // and before dave. With zed in place, Amy is at 6, so bob follows her at 7 as the last voiced
    // member.
    expected.insert(4, QStringLiteral("@ zed|z@host.example|27|1"));
    expected.insert(7, QStringLiteral("+ bob|b@host.example|25|0"));
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(model().rowCount(), 10) << "one row per member";
}

// A rename to a different nick moves the record to the end of the user list, while a change of
// letter case leaves it where it was. The row keeps its rank in both cases.
TEST_F(ChannelFixture, RenamesKeepRankAndMoveTheRecordToTheEnd)
{
    window->Activated();
    for (const Member &m : Members)
        add(*window, m);

    window->ChangeUserNick(QStringLiteral("Fay"), QStringLiteral("Ann"));
    EXPECT_FALSE(window->Users().ItemExists(QStringLiteral("Fay")));
    // Numbers count from 1, so the last of ten members is 10, and 0 means not found.
    EXPECT_EQ(window->NickNameNumber(QStringLiteral("Ann")), 10) << "re-keyed at the end";
    EXPECT_EQ(window->NickNameMode(QStringLiteral("Ann")), QStringLiteral("."));
    // Ann is the sole member with the "." rank, so her row stays at index 2 whatever her nick is.
    EXPECT_EQ(model().Text(2), QStringLiteral(". Ann"));
    EXPECT_EQ(model().ColorSlot(2), 57);
    EXPECT_EQ(model().RowOf(QStringLiteral("Fay")), -1);
    EXPECT_EQ(model().rowCount(), 10);
    // The row shows the record the channel now lists, not the one it left.
    clsUser *ann = window->Users().Find(QStringLiteral("Ann"));
    // No refresh follows this change. The row must read its host from the live record, which fails
    // if it still points at the record from before the rename.
    ann->setAddress(QStringLiteral("n"), QStringLiteral("new.example"));
    EXPECT_EQ(model().Host(2), QStringLiteral("n@new.example"));

    // Letter case only: the record keeps its key and place.
    const int before = window->NickNameNumber(QStringLiteral("zed"));
    window->ChangeUserNick(QStringLiteral("zed"), QStringLiteral("Zed"));
    // NickNameNumber tells letter cases apart, so the old spelling gives 0. Users().Item ignores
    // case and still finds the record.
    EXPECT_EQ(window->NickNameNumber(QStringLiteral("zed")), 0);
    EXPECT_EQ(window->NickNameNumber(QStringLiteral("Zed")), before);
    EXPECT_EQ(window->Users().Item(QStringLiteral("zed"))->CollectionKey(), QStringLiteral("Zed"));
    EXPECT_EQ(model().Text(model().rowCount() - 1), QStringLiteral("Zed"));
    EXPECT_EQ(model().rowCount(), 10);

    // A rename onto the same letter case, or of an absent nick, does nothing.
    window->ChangeUserNick(QStringLiteral("Zed"), QStringLiteral("Zed"));
    window->ChangeUserNick(QStringLiteral("nobody"), QStringLiteral("somebody"));
    EXPECT_EQ(window->Users().Count(), 10);
    EXPECT_FALSE(window->Users().ItemExists(QStringLiteral("somebody")));
}

// Rows are filed under their members' nicks: renames across a list of many
// blocks, to nicks that sort far away, in letter case only and back, keep one
// row per member in rank order, each found under its nick.
TEST_F(ChannelFixture, RenamesInALargeListKeepEveryRowFindable)
{
    window->Activated();
    // Hides the Members array of the same name inside this test.
    constexpr int Members = 1500;
    // Nicks are padded to four digits so that text order matches number order. Every seventh
    // member is an operator and every fifth is voiced. m0035 is both and sorts as an operator.
    for (int i = 0; i < Members; ++i)
        window->AddUser(QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("h"), QStringLiteral("i"),
                        false, i % 7 == 0, i % 5 == 0, false, false, false, false, false, true);
    // Compares the whole list with its expected state. A failed ASSERT leaves just this lambda, so
    // the test goes on to its next stage, and the trace names the stage that failed.
    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(model().rowCount(), Members);
        QStringList shown = texts();
        for (int r = 0; r < shown.size(); ++r)
            ASSERT_EQ(model().RowOf(shown[r].section(QLatin1Char(' '), -1)), r) << shown[r].toStdString();
        // Rank order: operators, voiced, the rest; by nick ignoring case.
        QStringList sorted = shown;
        // A lower rank number sorts first. Rows of equal rank share a prefix, so comparing whole
        // texts comes down to comparing nicks.
        std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
            const int ra = NickRank::RankOfText(a), rb = NickRank::RankOfText(b);
            return ra != rb ? ra < rb : QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
        EXPECT_EQ(shown, sorted);
    };
    check("joined");
    // Steps of 37 pick 41 members spread over the list. m0037 becomes am0037, which sorts ahead of
    // the "m" nicks of its rank, and then AM0037, a change of letter case alone.
    for (int i = 0; i < Members; i += 37) {
        const QString from = QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0'));
        window->ChangeUserNick(from, QStringLiteral("a") + from);
        window->ChangeUserNick(QStringLiteral("a") + from, QStringLiteral("A") + from.toUpper());
    }
    check("renamed");
    EXPECT_EQ(model().Text(model().RowOf(QStringLiteral("am0037"))), QStringLiteral("AM0037"));
    EXPECT_EQ(model().RowOf(QStringLiteral("m0037")), -1);
    for (int i = 0; i < Members; i += 37) {
        const QString from = QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0'));
        window->ChangeUserNick(QStringLiteral("A") + from.toUpper(), from);
    }
    check("renamed back");
    EXPECT_EQ(model().RowOf(QStringLiteral("am0037")), -1);

    // Members keep their keys through the renames: each is found in any
    // letter case and leaves with its own row, whatever left before it.
    for (int i = 0; i < Members; i += 37)
        window->ChangeUserNick(QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')),
                               QStringLiteral("M%1").arg(i, 4, 10, QLatin1Char('0')));
    int left = Members;
    for (int step = 0; step < Members; ++step) {
        // 811 shares no factor with 1500, so the steps visit each member exactly once in scattered
        // order: 0, 811, 122, 933 and so on.
        const int i = (step * 811) % Members;
        const QString nick = QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(window->Users().Find(nick.toUpper())) << nick.toStdString();
        // Even members leave by their upper-case nick and odd ones by the lower-case form, so
        // removal must ignore case whichever spelling is stored.
        window->RemoveUser(i % 2 ? nick : nick.toUpper());
        --left;
        ASSERT_FALSE(window->Users().ItemExists(nick)) << nick.toStdString();
        ASSERT_EQ(model().RowOf(nick), -1) << nick.toStdString();
        ASSERT_EQ(model().rowCount(), left);
        ASSERT_EQ(window->Users().Count(), left);
    }
}

// Two channels hold the same ten nicks, so a removal that touched the rows by nick alone would
// show up in the wrong channel.
TEST_F(ChannelFixture, RemovalsOfTheActiveAndOfAnotherChannel)
{
    auto other = open(QStringLiteral("#other"));
    window->Activated();
    for (const Member &m : Members) {
        add(*window, m);
        add(*other, m);
    }
    window->RemoveUser(QStringLiteral("FAY"));
    window->RemoveUser(QStringLiteral("nobody"));
    EXPECT_EQ(model().RowOf(QStringLiteral("Fay")), -1);
    EXPECT_EQ(model().rowCount(), 9);
    EXPECT_EQ(sharedNickList().Caption(), QStringLiteral("#test:9"));

    // The other channel is not active. Its count falls to 9, while the rows and caption still
    // describe #test, which has 9 through losing Fay.
    other->RemoveUser(QStringLiteral("bob"));
    EXPECT_EQ(other->Users().Count(), 9);
    EXPECT_EQ(model().rowCount(), 9);
    EXPECT_EQ(sharedNickList().Caption(), QStringLiteral("#test:9"));

    // The same nicks in the channel shown next: each channel's removals and
    // renames touch only its own rows.
    other->Activated();
    ASSERT_EQ(model().rowCount(), 9);
    EXPECT_GE(model().RowOf(QStringLiteral("Fay")), 0);
    EXPECT_EQ(model().RowOf(QStringLiteral("bob")), -1);
    // #test is now in the background. Removing its zed and renaming its Amy must leave the rows of
    // #other alone, where the nick is still spelt "Amy".
    window->RemoveUser(QStringLiteral("zed"));
    window->ChangeUserNick(QStringLiteral("Amy"), QStringLiteral("amy"));
    EXPECT_EQ(model().rowCount(), 9);
    EXPECT_EQ(model().Text(model().RowOf(QStringLiteral("zed"))), QStringLiteral("zed"));
    EXPECT_EQ(model().Text(model().RowOf(QStringLiteral("amy"))), QStringLiteral("+ Amy"));
    other->RemoveUser(QStringLiteral("ZED"));
    EXPECT_EQ(model().RowOf(QStringLiteral("zed")), -1);
    EXPECT_EQ(model().rowCount(), 8);

    window->Activated();
    // Ten members less Fay and zed. The rebuild also picks up the rename made while the channel
    // was in the background.
    EXPECT_EQ(model().rowCount(), 8);
    EXPECT_EQ(model().RowOf(QStringLiteral("zed")), -1);
    EXPECT_EQ(model().Text(model().RowOf(QStringLiteral("AMY"))), QStringLiteral("+ amy"));
    EXPECT_GE(model().RowOf(QStringLiteral("bob")), 0);
}

// With sorting off the rows carry no rank prefix, so colour alone shows rank: bob has no "@" but
// keeps slot 27. NoUserHost empties the host field.
TEST_F(ChannelFixture, SortingOffShowsBareNicksInJoinOrderColouredByFlags)
{
    program().Settings.SortNickList = false;
    program().Settings.NoUserHost = true;
    window->Activated();
    for (const Member &m : Members)
        add(*window, m);
    EXPECT_EQ(rows(), (QStringList{
                          QStringLiteral("zed||24|0"), QStringLiteral("Amy||25|0"), QStringLiteral("bob||27|0"),
                          QStringLiteral("Carl||24|1"), QStringLiteral("dave||26|0"), QStringLiteral("eve||57|0"),
                          QStringLiteral("Fay||57|0"), QStringLiteral("gus||56|0"), QStringLiteral("hal||58|1"),
                          QStringLiteral("abe||24|0"),
                      }));
    clsUser *zed = window->Users().Find(QStringLiteral("zed"));
    zed->Voiced = true;
    window->RefreshUser(QStringLiteral("zed"));
    // zed joined first, yet after the refresh his row is the last one, because unsorted rows are
    // put back at the end.
    EXPECT_EQ(model().Text(model().rowCount() - 1), QStringLiteral("zed"));
    EXPECT_EQ(model().ColorSlot(model().rowCount() - 1), 25);
}

// Owner and super-operator prefixes come from the server's table by mode
// letter, whatever order the server announced them in.
TEST_F(ChannelFixture, OwnerAndSuperOpPrefixesAreLookedUpByModeLetter)
{
    struct Case {
        const char16_t *prefix;
        const char *owner;
        const char *superOp;
    };
    // Letters and symbols pair up by position. In "(ohvaq)@%+!*" the q is fifth and so is "*",
    // which makes the owner's row "* eve". The last table has no q, and the owner then falls back
    // to "~".
    const Case cases[] = {
        {u"(qaohv)~&@%+", "~ eve", "! hal"},
        {u"(ohvaq)@%+!*", "* eve", "! hal"},
        {u"(ov)@+", "~ eve", "! hal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.prefix).toStdString());
        server.Tables().setPrefixes(QString::fromUtf16(c.prefix));
        auto w = open(QStringLiteral("#p"));
        w->Activated();
        add(*w, Members[5]); // eve: owner
        add(*w, Members[8]); // hal: super-op
        EXPECT_TRUE(texts().contains(QString::fromLatin1(c.owner))) << texts().join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(texts().contains(QString::fromLatin1(c.superOp))) << texts().join(QLatin1Char(',')).toStdString();
        // The window goes before the next turn opens #p again under another prefix table.
        w.reset();
    }
}

// The caption doubles "&", since a single one would mark a shortcut letter, and ShownCaption gives
// back the plain name. An empty channel shows no count, not ":0".
TEST_F(ChannelFixture, RebuildOfAnEmptyChannelShowsItsBareName)
{
    auto amp = open(QStringLiteral("#rock&roll"));
    amp->Activated();
    EXPECT_EQ(sharedNickList().Caption(), QStringLiteral("#rock&&roll"));
    EXPECT_EQ(sharedNickList().ShownCaption(), QStringLiteral("#rock&roll"));
    add(*amp, Members[0]);
    EXPECT_EQ(sharedNickList().Caption(), QStringLiteral("#rock&&roll:1"));
}

// A rebuild raises a program-wide flag and locks the list's updates. Both must be released even
// when it stops early, or later rebuilds would be refused.
TEST_F(ChannelFixture, RebuildReleasesItsFlagAndLockOnEveryWayOut)
{
    window->Activated();
    add(*window, Members[0]);
    // Without a connection the rebuild stops part-way.
    window->setServer(nullptr);
    auto bare = std::make_unique<frmChannel>();
    bare->ChannelName = QStringLiteral("#bare");
    bare->Activated();
    add(*bare, Members[1], false);
    bare->RefreshNickList();
    EXPECT_FALSE(program().NickListRefreshing);
    EXPECT_FALSE(sharedNickList().UpdatesLocked());

    // While a rebuild runs, another one does nothing.
    window->setServer(&server);
    window->Activated();
    const QStringList before = texts();
    // Raised by hand to stand for a rebuild in progress. Activation has to come first because it
    // rebuilds too. Amy is then stored without a row, so a rebuild that ran regardless would show
    // her.
    program().NickListRefreshing = true;
    add(*window, Members[1], false);
    window->RefreshNickList();
    EXPECT_EQ(texts(), before);
    program().NickListRefreshing = false;
}

TEST_F(ChannelFixture, ClosingTheActiveChannelEmptiesTheList)
{
    window->Activated();
    add(*window, Members[0]);
    ASSERT_EQ(model().rowCount(), 1);
    window->close();
    // The window deletes itself on close, so the smart pointer must give it up or it would be
    // deleted twice. The deferred delete event is then delivered by hand, because no event loop is
    // running here to do it.
    window.release(); // deleted on close
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_TRUE(program().ActiveWindow.isNull());
    EXPECT_FALSE(program().OpenWindows->Contains(WindowKey(3, WindowKind::Channel, QStringLiteral("#test"))));
}
