// The colour a stored run takes under the colour slots as they are now: the
// colour most of its slots agree on, on a tie the lowest slot's.
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "core/ChatLineStore.h"

TEST(ChatColorNow, TheMostSlotsWinAndATieGoesToTheLowestSlot)
{
    const struct {
        const char *name;
        std::vector<std::pair<int, int>> held; // slot, colour it holds now
        int written;                            // the run's own colour
        int now;
    } cases[] = {
        {"tie, lowest slot first", {{3, 5}, {11, 7}, {20, 7}, {30, 5}}, 2, 5},
        {"tie, the lowest slot holds the later colour", {{3, 7}, {11, 5}}, 2, 7},
        {"majority over the lowest slot", {{3, 7}, {11, 5}, {20, 5}}, 2, 5},
        {"one slot", {{58, 9}}, 2, 9},
        {"a slot beyond the palette does not count", {{3, 40}, {11, 6}}, 2, 6},
        {"no slot with a palette colour", {{3, -1}}, 4, 4},
        {"no slot: the colour code's own", {}, 13, 13},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ColorSlotArray now{};
        quint64 mask = 0;
        for (const auto &[slot, colour] : c.held) {
            now[size_t(slot)] = qint16(colour);
            mask |= quint64(1) << slot;
        }
        EXPECT_EQ(ChatLineStore::ColorNow(mask, c.written, now), c.now);
    }
}
