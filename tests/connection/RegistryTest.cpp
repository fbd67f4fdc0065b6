// The connection registry: keys, lookups, order, and releasing connections
// while they are walked or while they raise their own events.
#include <gtest/gtest.h>

#include "connection/ServerObjectSupport.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "support/ScriptedPeer.h"
#include "support/ServerEventSignals.h"

namespace {

// Reads the keys from the controllers themselves, in the order NewEnum hands them out, so
// comparing the result checks order as well as membership.
QList<qint16> keysOf(const colServerList &list)
{
    QList<qint16> keys;
    for (const auto &c : list.NewEnum())
        keys << c->CollectionKey();
    return keys;
}

TEST(Registry, NextFreeKeyIsTheSmallestUnused)
{
    // The first gap counts, not the highest key: {1, 3} gives 2 and {2, 1, 5} gives 3. The order
    // of adding does not matter either, as {3, 2} still gives 1.
    struct Case {
        QList<qint16> open;
        qint16 next;
    } cases[] = {
        {{}, 1}, {{1}, 2}, {{1, 3}, 2}, {{1, 2, 3}, 4}, {{3, 2}, 1}, {{2, 1, 5}, 3},
    };
    for (const Case &c : cases) {
        colServerList list;
        for (qint16 k : c.open)
            list.Add(k);
        EXPECT_EQ(list.NextFreeKey(), c.next);
    }
}

TEST(Registry, AddSetsTheKeyOnControllerAndConnection)
{
    colServerList list;
    auto c = list.Add(4);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->CollectionKey(), 4);
    EXPECT_EQ(c->Server()->CollectionKey(), 4);
    EXPECT_EQ(list.Server(4), c->Server());
    EXPECT_TRUE(list.ItemExists(4));
    EXPECT_EQ(list.Count(), 1);
}

TEST(Registry, MissingKeysGiveNothingAndRemovingOneIsAnError)
{
    colServerList list;
    list.Add(1);
    EXPECT_FALSE(list.ItemExists(7));
    EXPECT_EQ(list.Item(7), nullptr);
    EXPECT_EQ(list.Server(7), nullptr);
    // EXPECT_THROW would not look at the error number, so the catch does. ADD_FAILURE does not end
    // the test, so the count below is checked either way.
    try {
        list.Remove(7);
        ADD_FAILURE() << "removing an absent key succeeded";
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.number(), 5);
    }
    EXPECT_EQ(list.Count(), 1);
}

TEST(Registry, AddingAPresentKeyFailsAndKeepsTheOldConnection)
{
    colServerList list;
    auto old = list.Add(2);
    // `old` holds the controller too, so this pointer would stay valid to compare even if the
    // failed Add had dropped the entry.
    clsServer *oldServer = old->Server();
    EXPECT_THROW(list.Add(2), RuntimeError);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Server(2), oldServer);
}

TEST(Registry, EnumerationKeepsTheOrderOfAdding)
{
    colServerList list;
    for (qint16 k : {3, 1, 2})
        list.Add(k);
    EXPECT_EQ(keysOf(list), (QList<qint16>{3, 1, 2}));
    // A key that comes back goes to the end, not to its former place: 3, 1, 2 becomes 3, 2 and
    // then 3, 2, 1.
    list.Remove(1);
    list.Add(1);
    EXPECT_EQ(keysOf(list), (QList<qint16>{3, 2, 1}));
}

TEST(Registry, RemovingWhileWalkingIsSafe)
{
    colServerList list;
    for (qint16 k : {1, 2, 3, 4})
        list.Add(k);
    QList<qint16> seen;
    for (const auto &c : list.NewEnum()) {
        seen << c->CollectionKey();
        // Key 3 is removed in the turn of key 1 but is still walked, so its own turn finds it
        // gone; without this check Remove would throw there.
        if (list.ItemExists(c->CollectionKey()))
            list.Remove(c->CollectionKey());
        // c is read here after its own removal, so the walk has to keep the controllers alive by
        // itself.
        if (c->CollectionKey() == 1)
            list.Remove(3); // one not walked yet
    }
    EXPECT_EQ(seen, (QList<qint16>{1, 2, 3, 4}));
    EXPECT_EQ(list.Count(), 0);
}

TEST(Registry, RemovingReleasesTheControllerOnceNobodyHoldsIt)
{
    colServerList list;
    // The pointer Add returns dies with this statement, which leaves the list as the only holder.
    QPointer<ServerController> weak = list.Add(1).get();
    list.Remove(1);
    EXPECT_TRUE(weak.isNull());

    auto held = list.Add(2);
    QPointer<ServerController> weak2 = held.get();
    list.Remove(2);
    EXPECT_FALSE(weak2.isNull()); // somebody still holds it
    held.reset();
    EXPECT_TRUE(weak2.isNull());
}

// A receiver of the connection's own close event removes the connection; the
// connection finishes its handler before it goes.
TEST(Registry, ConnectionRemovedByItsOwnEventFinishesFirst)
{
    ServerTestFolder folder;
    ScriptedPeer peer;
    expectRegistration(peer).close();
    ASSERT_TRUE(peer.listen());
    colServerList list;
    auto c = list.Add(1);
    clsServer *s = c->Server();
    QPointer<ServerController> weak = c.get();
    // Held any longer, this reference would keep the controller alive and `weak` would not become
    // null.
    c.reset();
    fillServer(*s, peer.host(), peer.port());
    bool removed = false;
    ServerEventSignals events(*s);
    QObject::connect(&events, &ServerEventSignals::SocketClosed, [&] {
        list.Remove(1);
        removed = true;
    });
    s->SetConnectedState(true);
    ASSERT_TRUE(waitFor([&] { return removed; }, 5000));
    EXPECT_FALSE(list.ItemExists(1));
    // The release may come in a later turn of the event loop than the removal, so it is waited
    // for.
    ASSERT_TRUE(waitFor([&] { return weak.isNull(); }, 2000));
}

class CountingController : public ServerController {
public:
    CountingController() : m_server(std::make_unique<clsServer>()) { ++made; }
    clsServer *Server() const override { return m_server.get(); }
    static inline int made = 0;

private:
    std::unique_ptr<clsServer> m_server;
};

TEST(Registry, InstalledFactoryMakesTheControllers)
{
    colServerList list;
    // The count is static and outlives a test, so it starts from zero here.
    CountingController::made = 0;
    list.setFactory([] { return std::make_unique<CountingController>(); });
    auto c = list.Add(5);
    EXPECT_EQ(CountingController::made, 1);
    EXPECT_NE(dynamic_cast<CountingController *>(c.get()), nullptr);
    EXPECT_EQ(c->Server()->CollectionKey(), 5);
}

} // namespace
