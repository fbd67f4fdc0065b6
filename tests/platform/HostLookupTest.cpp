// Name look-ups on the worker threads: the answer arrives on the event loop,
// once, and never after its context went or the look-up was aborted.
#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/HostLookup.h"
#include "support/WaitFor.h"

namespace {

TEST(HostLookup, NamesAndAddressesAreLookedUpOnTheEventLoop)
{
    QObject context;
    std::optional<HostLookupResult> byName;
    std::optional<HostLookupResult> byAddress;
    int calls = 0;
    HostLookup::Start(QStringLiteral("localhost"), &context, [&](const HostLookupResult &r) {
        ++calls;
        byName = r;
    });
    HostLookup::Start(QStringLiteral("127.0.0.1"), &context, [&](const HostLookupResult &r) {
        ++calls;
        byAddress = r;
    });
    // Nothing arrives inside Start: the answer always comes through the loop.
    EXPECT_EQ(calls, 0);
    // Either look-up may finish first, so the wait is for both.
    ASSERT_TRUE(waitFor([&] { return byName && byAddress; }, 10000));
    EXPECT_TRUE(byName->addresses.contains(IpAddress::FromV4(0x7f000001u))) << byName->addresses.size();
    EXPECT_EQ(byName->hostName, QStringLiteral("localhost"));
    EXPECT_EQ(byAddress->addresses, QList<IpAddress>{IpAddress::FromV4(0x7f000001u)});
    EXPECT_FALSE(byAddress->hostName.isEmpty());
    // A second answer to either look-up would show here as calls going from 2 to 3.
    spinEventLoop(50);
    EXPECT_EQ(calls, 2);
}

TEST(HostLookup, TextsThatAreNoNameFindNothing)
{
    // The last text has a NUL in the middle: cut off there, it would pass as the name "a".
    for (const QString &name : {QString(), QStringLiteral("two words"), QStringLiteral("a\u0000b")}) {
        const HostLookupResult r = HostLookup::Resolve(name);
        EXPECT_TRUE(r.addresses.isEmpty()) << name.toStdString();
    }
}

TEST(HostLookup, NoAnswerAfterAbortOrWhenTheContextIsGone)
{
    int late = 0;
    auto gone = std::make_unique<QObject>();
    HostLookup::Start(QStringLiteral("localhost"), gone.get(), [&](const HostLookupResult &) { ++late; });
    // The event loop has not run since Start, so no answer can have been delivered when the
    // context dies.
    gone.reset();
    QObject context;
    const int aborted =
        HostLookup::Start(QStringLiteral("localhost"), &context, [&](const HostLookupResult &) { ++late; });
    HostLookup::Abort(aborted);
    // An id already aborted and a negative number must both be accepted without effect.
    HostLookup::Abort(aborted);
    HostLookup::Abort(-5);
    // Later look-ups answered, and a while more: nothing came for the two.
    int answered = 0;
    for (int i = 0; i < 8; ++i)
        HostLookup::Start(QStringLiteral("localhost"), &context, [&](const HostLookupResult &) { ++answered; });
    ASSERT_TRUE(waitFor([&] { return answered == 8; }, 10000));
    spinEventLoop(100);
    EXPECT_EQ(late, 0);
}

TEST(HostLookup, AbortFromInsideTheAnswerIsHarmless)
{
    QObject context;
    int id = -1;
    int calls = 0;
    // The callback holds id by reference, and Start's return value is stored before the loop runs,
    // so Abort gets the id of the look-up being answered. An answer inside Start would pass -1.
    id = HostLookup::Start(QStringLiteral("127.0.0.1"), &context, [&](const HostLookupResult &) {
        ++calls;
        HostLookup::Abort(id);
    });
    ASSERT_TRUE(waitFor([&] { return calls == 1; }, 10000));
    spinEventLoop(50);
    EXPECT_EQ(calls, 1);
}

} // namespace
