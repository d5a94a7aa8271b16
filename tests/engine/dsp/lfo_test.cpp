/*
 * Checks the phase counters and waveform helpers that drive slow modulation: wrapping, restarting
 * and agreement with the library sine and cosine. Each object is advanced step by step and its
 * public state is read between steps.
 */
#include "engine/dsp/lfo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireon::engine::dsp {
namespace {

TEST(CyclePhase, KeepsMovingAfterManyCycles) {
    CyclePhase phase;
    phase.cycles = 999999.75;
    phase.advance(1e-5);
    EXPECT_GT(phase.cycles, 999999.75);
    // The first step stayed below a million; this one reaches 1000000.25001, which wraps to
    // 0.25001.
    phase.advance(0.5);
    EXPECT_LT(phase.cycles, 1.0); // reduced by a million
    EXPECT_NEAR(phase.fraction(), 0.25001, 1e-9);
    phase.reset();
    EXPECT_EQ(phase.fraction(), 0.0);
}

TEST(RadianPhase, StaysWithinOneTurn) {
    RadianPhase phase;
    // The last increment exceeds three turns, so subtracting a single turn per step would not be
    // enough.
    for (const float increment : {0.01f, 1.0f, kTwoPiF, 3.0f * kTwoPiF + 0.5f}) {
        for (int i = 0; i < 100; ++i) {
            phase.advance(increment);
            ASSERT_GE(phase.value, 0.0f);
            ASSERT_LT(phase.value, kTwoPiF);
        }
    }
    phase.reset();
    EXPECT_EQ(phase.value, 0.0f);
}

TEST(Rotor, FollowsSineAndCosineThroughABlock) {
    Rotor rotor;
    const double start = 0.3, increment = kTwoPi * 5.0 / 48000.0;
    rotor.start(start, increment);
    for (int i = 0; i < 4096; ++i) {
        // Read before advancing, so the pair at index i has taken exactly i steps and the first is
        // the start angle itself.
        ASSERT_NEAR(rotor.s, std::sin(start + i * increment), 1e-12);
        ASSERT_NEAR(rotor.c, std::cos(start + i * increment), 1e-12);
        rotor.advance();
    }
}

TEST(TriangleFromSine, ReachesTheCornersAndCrossesAtZero) {
    EXPECT_NEAR(triangle_from_sine(1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(triangle_from_sine(-1.0f), -1.0f, 1e-6f);
    EXPECT_EQ(triangle_from_sine(0.0f), 0.0f);
    // An eighth of a turn is halfway from the zero crossing to the peak, hence 0.5.
    EXPECT_NEAR(triangle_from_sine(std::sin(kPiF / 4.0f)), 0.5f, 1e-6f); // linear in phase
}

} // namespace
} // namespace vireon::engine::dsp
