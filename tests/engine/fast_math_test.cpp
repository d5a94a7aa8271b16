/*
 * Checks three small DSP helpers against values that can be worked out by hand or with the
 * standard library: a tanh approximation, an interpolating circular delay line and a phase
 * counter.
 */
#include "engine/dsp/delay_line.h"
#include "engine/dsp/fast_math.h"
#include "engine/dsp/lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vireon::engine::dsp {
namespace {

TEST(FastTanh, MatchesTanhAcrossAndBeyondTheRange) {
    std::vector<float> xs;
    for (float x = -20.0f; x <= 20.0f; x += 0.001f) xs.push_back(x);
    std::vector<float> block = xs;
    fast_tanh_block(block.data(), static_cast<int>(block.size()));
    for (size_t i = 0; i < xs.size(); ++i) {
        const double exact = std::tanh(static_cast<double>(xs[i]));
        ASSERT_NEAR(fast_tanh(xs[i]), exact, 1e-6) << xs[i];
        ASSERT_NEAR(block[i], exact, 1e-6) << xs[i];
    }
    EXPECT_EQ(fast_tanh(0.0f), 0.0f);
    EXPECT_EQ(fast_tanh(-3.0f), -fast_tanh(3.0f));
}

TEST(FractionalDelayLine, InterpolatesAndWraps) {
    FractionalDelayLine line;
    line.resize(4);
    for (int i = 0; i < 4; ++i) line[i] = static_cast<float>(i + 1); // 1 2 3 4
    EXPECT_FLOAT_EQ(line.tap(1.25), 2.25f);
    EXPECT_FLOAT_EQ(line.tap(3.5), 2.5f); // between the last sample and the first
    EXPECT_FLOAT_EQ(line.tap(5.0), 2.0f); // integer part wraps modulo the length
    // Three frames behind index 1 is -2, which wraps to 2 in a line of four.
    EXPECT_DOUBLE_EQ(read_position(1, 3.0, 4), 2.0);
    line.clear();
    EXPECT_EQ(line.tap(2.0), 0.0f);
}

TEST(CyclePhase, KeepsMovingAfterManyCycles) {
    CyclePhase phase;
    phase.cycles = 999999.75;
    phase.advance(1e-5);
    EXPECT_GT(phase.cycles, 999999.75);
    phase.advance(0.5);
    // The sum is 1000000.25001, and taking off whole cycles keeps the fraction. A float could not
    // hold the first step: near a million its values are 0.0625 apart.
    EXPECT_LT(phase.cycles, 1.0); // reduced by a million
    EXPECT_NEAR(phase.fraction(), 0.25001, 1e-9);
}

} // namespace
} // namespace vireon::engine::dsp
