#include "engine/dsp/delay_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vireon::engine::dsp {
namespace {

TEST(FractionalDelayLine, InterpolatesAndWraps) {
    FractionalDelayLine line;
    line.prepare(4);
    for (int i = 0; i < 4; ++i) line[i] = static_cast<float>(i + 1); // 1 2 3 4
    EXPECT_FLOAT_EQ(line.tap(1.25), 2.25f);
    EXPECT_FLOAT_EQ(line.tap(3.5), 2.5f); // between the last sample and the first
    EXPECT_FLOAT_EQ(line.tap(5.0), 2.0f); // integer part wraps modulo the length
    EXPECT_DOUBLE_EQ(read_position(1, 3.0, 4), 2.0);
    line.reset();
    EXPECT_EQ(line.length(), 4);
    EXPECT_EQ(line.tap(2.0), 0.0f);
}

// A ramp through the line read `delay` samples back, across several wraps.
struct DelayCase {
    int length;
    double delay;
};

class StereoDelayLineDelays : public ::testing::TestWithParam<DelayCase> {};

TEST_P(StereoDelayLineDelays, ReadsThePastAtFractionalDelays) {
    const DelayCase c = GetParam();
    StereoDelayLine lines;
    lines.prepare(c.length);
    for (int n = 0; n < 5 * c.length; ++n) {
        const double r = lines.position(c.delay);
        const float left = lines.tap_left(r), right = lines.tap_right(r);
        // The ramp n reads back as n - delay once the line holds that far.
        if (n >= c.delay + 1) {
            ASSERT_NEAR(left, n - c.delay, 1e-3) << n;
            ASSERT_NEAR(right, -(n - c.delay), 1e-3) << n;
        }
        lines.write(static_cast<float>(n), static_cast<float>(-n));
        lines.advance();
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, StereoDelayLineDelays,
                         ::testing::Values(DelayCase{8, 1.0}, DelayCase{8, 7.0}, DelayCase{8, 2.25},
                                           DelayCase{100, 42.5}, DelayCase{100, kMinimumTapDelay}));

TEST(StereoDelayLine, ResetSilencesAndRewinds) {
    StereoDelayLine lines;
    lines.prepare(16);
    for (int n = 0; n < 21; ++n) {
        lines.write(1.0f, 1.0f);
        lines.advance();
    }
    lines.reset();
    EXPECT_EQ(lines.length(), 16);
    for (double d = 1.0; d < 16.0; d += 0.5) {
        EXPECT_EQ(lines.tap_left(lines.position(d)), 0.0f);
        EXPECT_EQ(lines.tap_right(lines.position(d)), 0.0f);
    }
    // The write index starts over: a delay of 3 reads what was written 3 frames ago.
    for (int n = 0; n < 3; ++n) {
        lines.write(static_cast<float>(n + 1), 0.0f);
        lines.advance();
    }
    EXPECT_EQ(lines.tap_left(lines.position(3.0)), 1.0f);
}

TEST(StereoDelayLine, BeforePrepareIsEmpty) {
    StereoDelayLine lines;
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(lines.length(), 0);
}

} // namespace
} // namespace vireon::engine::dsp
