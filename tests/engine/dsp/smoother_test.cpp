#include "engine/dsp/smoother.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireon::engine::dsp {
namespace {

TEST(Smoother, FirstTargetAfterResetIsTakenAtOnce) {
    Smoother s(0.01f);
    s.set_target(0.7f);
    EXPECT_EQ(s.process(), 0.7f);
    s.set_target(0.2f);
    EXPECT_GT(s.process(), 0.2f); // gliding now
    s.reset();
    s.set_target(0.4f);
    EXPECT_EQ(s.value(), 0.4f);
    EXPECT_EQ(s.process(), 0.4f);
}

TEST(Smoother, ResetToAValueGlidesFromIt) {
    Smoother s(0.5f);
    s.reset(1.0f);
    s.set_target(0.0f);
    EXPECT_EQ(s.process(), 0.5f);
    EXPECT_EQ(s.process(), 0.25f);
    EXPECT_EQ(s.target(), 0.0f);
}

TEST(Smoother, TimeConstantCoversSixtyThreePercent) {
    const double fs = 48000.0;
    Smoother s;
    s.prepare(0.01, fs);
    s.reset(0.0f);
    s.set_target(1.0f);
    float previous = 0.0f;
    for (int i = 0; i < 480; ++i) {
        const float v = s.process();
        ASSERT_GT(v, previous);
        previous = v;
    }
    EXPECT_NEAR(s.value(), 1.0 - std::exp(-1.0), 1e-4);
    // Float steps stall once a step rounds to nothing: within half an ulp
    // divided by the step, and never past the target.
    s.process(480 * 30);
    EXPECT_NEAR(s.value(), 1.0f, 0.5f * 1.2e-7f / s.step());
    EXPECT_LE(s.value(), 1.0f);
}

// Effects that glide once per frame and effects that glide once per block
// must land on the same value, bit for bit, as the loop they replaced.
TEST(Smoother, MatchesTheHandWrittenGlideBitForBit) {
    const float step = 0.002f, target = 0.83f;
    float byHand = 0.1f;
    for (int i = 0; i < 1000; ++i) byHand += (target - byHand) * step;

    Smoother perFrame(step), perBlock(step);
    perFrame.reset(0.1f);
    perBlock.reset(0.1f);
    perFrame.set_target(target);
    perBlock.set_target(target);
    for (int i = 0; i < 1000; ++i) perFrame.process();
    perBlock.process(600);
    perBlock.process(400);
    EXPECT_EQ(perFrame.value(), byHand);
    EXPECT_EQ(perBlock.value(), byHand);
}

TEST(Smoother, StepOfOneFollowsAtOnce) {
    Smoother s;
    s.prepare(0.0, 48000.0);
    EXPECT_EQ(s.step(), 1.0f);
    s.reset(0.0f);
    s.set_target(0.3f);
    EXPECT_EQ(s.process(), 0.3f);
}

} // namespace
} // namespace vireon::engine::dsp
