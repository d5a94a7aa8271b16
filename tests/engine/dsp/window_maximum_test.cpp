#include "engine/dsp/window_maximum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vireon::engine::dsp {
namespace {

// Against a brute-force maximum over random streams: windows of several
// lengths, values with many ties.
TEST(WindowMaximum, MatchesTheBruteForceMaximum) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 20);
    for (const int window : {1, 2, 5, 64}) {
        WindowMaximum maximum;
        maximum.prepare(window);
        std::vector<float> stream;
        for (int64_t p = 0; p < 2000; ++p) {
            stream.push_back(static_cast<float>(level(random)) * 0.05f);
            maximum.push(p, stream.back());
            maximum.expire_before(p - window + 1);
            const auto first = stream.end() - std::min<int64_t>(window, p + 1);
            ASSERT_EQ(maximum.maximum(), *std::max_element(first, stream.end()))
                << "window " << window << " position " << p;
        }
    }
}

TEST(WindowMaximum, ResetEmptiesAndFallingRunsFillTheCapacity) {
    WindowMaximum maximum;
    maximum.prepare(4);
    EXPECT_EQ(maximum.maximum(), 0.0f);
    // A falling run keeps every value; the oldest leaves as the window moves.
    for (int p = 0; p < 4; ++p) maximum.push(p, 4.0f - static_cast<float>(p));
    EXPECT_EQ(maximum.maximum(), 4.0f);
    maximum.expire_before(2);
    EXPECT_EQ(maximum.maximum(), 2.0f);
    maximum.reset();
    EXPECT_EQ(maximum.maximum(), 0.0f);
    maximum.push(10, 0.5f);
    EXPECT_EQ(maximum.maximum(), 0.5f);
}

} // namespace
} // namespace vireon::engine::dsp
