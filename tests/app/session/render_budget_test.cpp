/*
 * Checks which held renders are given up to meet a byte budget, how much room is left for cells in
 * sight, and which cells a window covers. The functions take plain values, so the tests need no
 * controller.
 */
#include "app/session/render_budget.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vireon::app::session {
namespace {

using Indexes = std::vector<std::size_t>;

TEST(RenderBudgetTest, RendersOutOfSightGoFirstEachLeastRecentlyUsedFirst) {
    const std::vector<HeldRender> held = {
        {100, false, true, 1},  // 0: in sight, oldest
        {100, false, false, 5}, // 1
        {100, false, false, 3}, // 2
        {100, true, false, 0},  // 3: plays
        {100, false, true, 2},  // 4: in sight
    };
    // The five hold 500 bytes. A budget of 499 drops slot 2, whose use 3 is older than slot 1's 5;
    // 200 also takes slot 0, the older of the two in sight. Slot 3 stays even at 0.
    const struct {
        std::int64_t budget;
        Indexes released;
    } cases[] = {
        {500, {}},           {499, {2}},        {300, {2, 1}}, {200, {2, 1, 0}},
        {100, {2, 1, 0, 4}}, {0, {2, 1, 0, 4}}, // the render that plays stays over the budget
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        EXPECT_EQ(renders_to_release(held, c.budget), c.released);
    }
}

TEST(RenderBudgetTest, EqualUsesGoInSlotOrderAndSizesCount) {
    // 400 bytes in total: dropping slot 2 leaves 350, still over 320, so slot 0 goes too and 300
    // remain.
    const std::vector<HeldRender> held = {
        {50, false, false, 4}, {300, false, false, 4}, {50, false, false, 2}};
    // The oldest is too small to make room alone: the next in line follows.
    EXPECT_EQ(renders_to_release(held, 320), (Indexes{2, 0}));
    EXPECT_EQ(renders_to_release(held, 200), (Indexes{2, 0, 1}));
}

TEST(RenderBudgetTest, RoomForShownCountsPinnedShownAndWaitingRenders) {
    const std::vector<HeldRender> held = {
        {100, true, false, 0}, {40, false, true, 0}, {1000, false, false, 0}};
    // 500 - 100 - 40 = 360; the 1000 bytes out of sight don't count.
    EXPECT_EQ(room_for_shown(held, 0, 500), 360);
    EXPECT_EQ(room_for_shown(held, 60, 500), 300);
    // Not cut off at zero: 100 - 140 = -40.
    EXPECT_EQ(room_for_shown(held, 0, 100), -40);
    EXPECT_EQ(room_for_shown({}, 0, 500), 500);
}

TEST(RenderBudgetTest, TheWindowHoldsItsCellsOnly) {
    // Covers tracks 1 to 2 and scenes 2 to 4.
    const CellWindow window{1, 2, 2, 3};
    const struct {
        int track, scene;
        bool inside;
    } cells[] = {{1, 2, true},  {2, 4, true},  {0, 2, false},
                 {3, 2, false}, {1, 1, false}, {1, 5, false}};
    for (const auto& c : cells) {
        SCOPED_TRACE(::testing::Message() << c.track << "," << c.scene);
        EXPECT_EQ(window.contains(c.track, c.scene), c.inside);
    }
    EXPECT_FALSE(window.empty());
    // One count of zero is enough to make a window empty.
    EXPECT_TRUE((CellWindow{1, 2, 0, 3}).empty());
    EXPECT_FALSE((CellWindow{}).contains(0, 0));
}

} // namespace
} // namespace vireon::app::session
