#include "engine/dsp/dynamics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireon::engine::dsp {
namespace {

TEST(FollowPeak, JumpsUpAndFallsByTheReleaseStep) {
    const double fs = 48000.0;
    const auto release = static_cast<float>(smoothing_coefficient(0.01, fs));
    float envelope = follow_peak(0.0f, 0.8f, release);
    EXPECT_EQ(envelope, 0.8f);
    // One time constant of silence leaves e^-1 of the peak.
    for (int i = 0; i < 480; ++i) envelope = follow_peak(envelope, 0.0f, release);
    EXPECT_NEAR(envelope, 0.8 * std::exp(-1.0), 1e-4);
    EXPECT_EQ(follow_peak(envelope, envelope * 2.0f, release), envelope * 2.0f);
}

TEST(FollowAttackRelease, RisesWithTheAttackAndFallsWithTheRelease) {
    const double fs = 48000.0;
    const auto attack = static_cast<float>(smoothing_coefficient(0.001, fs)); // 48 samples
    const auto release = static_cast<float>(smoothing_coefficient(0.1, fs));  // 4800 samples
    float envelope = 0.0f;
    for (int i = 0; i < 48; ++i) envelope = follow_attack_release(envelope, 1.0f, attack, release);
    EXPECT_NEAR(envelope, 1.0 - std::exp(-1.0), 1e-4);
    for (int i = 0; i < 48 * 20; ++i)
        envelope = follow_attack_release(envelope, 1.0f, attack, release);
    const float top = envelope;
    for (int i = 0; i < 4800; ++i)
        envelope = follow_attack_release(envelope, 0.0f, attack, release);
    EXPECT_NEAR(envelope, top * std::exp(-1.0), 1e-4);
    // Swapping the steps swaps the speeds: the attack step alone decides the rise.
    EXPECT_GT(follow_attack_release(0.0f, 1.0f, attack, release),
              follow_attack_release(0.0f, 1.0f, release, attack));
}

TEST(LimiterGain, CapsThePeakAtTheCeilingAndPassesBelowTheThreshold) {
    const double threshold = db_to_gain(-6.0), ceiling = db_to_gain(-1.0);
    for (const double d : {0.0, 0.1, 0.4, threshold})
        EXPECT_EQ(limiter_gain(d, threshold, ceiling), 1.0) << d;
    for (const double d : {0.6, 0.9, 1.0, 2.0, 10.0, 1000.0}) {
        const double g = limiter_gain(d, threshold, ceiling);
        EXPECT_LE(d * g, ceiling * (1.0 + 1e-12)) << d;
        EXPECT_GT(g, 0.0) << d;
    }
    // Between threshold and ceiling the knee lifts toward the ceiling; above
    // the ceiling it only turns down.
    EXPECT_GT(limiter_gain(0.6, threshold, ceiling), 1.0);
    EXPECT_LT(limiter_gain(1.0, threshold, ceiling), 1.0);
    // A ceiling under the threshold still caps every peak.
    EXPECT_NEAR(0.3 * limiter_gain(0.3, 0.5, 0.2), 0.2, 1e-12);
}

} // namespace
} // namespace vireon::engine::dsp
