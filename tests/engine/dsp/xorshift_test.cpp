/*
 * Pins the generator's output for two seeds, checks that its bipolar floats nearly fill -1 to 1,
 * and checks that equal seeds give equal streams.
 */
#include "engine/dsp/xorshift.h"

#include <gtest/gtest.h>

namespace vireon::engine::dsp {
namespace {

TEST(Xorshift32, KnownSequenceAndRange) {
    Xorshift32 rng; // Marsaglia's seed
    EXPECT_EQ(rng.next(), 723471715u);
    Xorshift32 lfo{12345u};
    EXPECT_NEAR(lfo.next_bipolar(), 0.5539f, 1e-4f);
    Xorshift32 wide;
    float lowest = 1.0f, highest = -1.0f;
    for (int i = 0; i < 100000; ++i) {
        const float v = wide.next_bipolar();
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_GE(lowest, -1.0f);
    EXPECT_LT(lowest, -0.999f);
    // 1.0f + 1e-7f rounds to the float just above 1, so exactly 1 still passes.
    EXPECT_LT(highest, 1.0f + 1e-7f);
    EXPECT_GT(highest, 0.999f);
}

TEST(Xorshift32, SameSeedSameSequence) {
    Xorshift32 a{99u}, b{99u};
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a.next(), b.next());
}

} // namespace
} // namespace vireon::engine::dsp
