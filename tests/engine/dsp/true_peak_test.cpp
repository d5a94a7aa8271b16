#include "engine/dsp/true_peak.h"
#include "engine/dsp/xorshift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vireon::engine::dsp {
namespace {

// Each phase summed tap by tap in float, one phase after another.
float interpolated_peak_one_phase_at_a_time(const float* newest) {
    float peak = 0.0f;
    for (const auto& phase : kTruePeakPhases) {
        float acc = 0.0f;
        for (std::size_t i = 0; i < kTruePeakTaps; ++i)
            acc += phase[i] * newest[-static_cast<std::ptrdiff_t>(i)];
        peak = std::max(peak, std::fabs(acc));
    }
    return peak;
}

// Noise at levels from tiny to far over full scale: the four phases side by
// side give the very same float as the phases one at a time.
TEST(TruePeak, InterpolatedPointsEqualThePhasesSummedOneAtATime) {
    Xorshift32 noise;
    std::vector<float> x(4096 + kTruePeakTaps);
    for (float level : {1e-30f, 1e-3f, 1.0f, 40.0f}) {
        for (float& v : x) v = level * noise.next_bipolar();
        for (std::size_t n = kTruePeakTaps - 1; n < x.size(); ++n)
            ASSERT_EQ(interpolated_peak(&x[n]), interpolated_peak_one_phase_at_a_time(&x[n]))
                << level << " at " << n;
    }
}

// A sine at a quarter of the rate sampled 45 degrees off its peaks: every
// sample reads 0.707, the interpolated points reach close to 1.
TEST(TruePeak, FindsThePeakBetweenTheSamples) {
    std::vector<float> x(400);
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(std::sin(M_PI / 2.0 * static_cast<double>(n) + M_PI / 4.0));
    const std::vector<float> perFrame = true_peak_per_frame(x, 1);
    EXPECT_NEAR(perFrame[200], 1.0f, 0.01f);
    EXPECT_NEAR(true_peak(x, 1), 1.0f, 0.01f);
    EXPECT_GT(true_peak(x, 1), 0.95f);
}

// Per frame of interleaved audio, frame counts around the four-frame steps:
// the frame's own magnitudes and the points after it, as the one-phase sums
// give them, with non-finite samples read as 0.
TEST(TruePeak, PerFrameEqualsThePointsOneFrameAtATime) {
    Xorshift32 noise;
    for (int channels : {1, 2, 3}) {
        for (std::size_t frames : {0u, 1u, 3u, 4u, 5u, 13u, 1000u}) {
            SCOPED_TRACE(channels * 10000 + static_cast<int>(frames));
            std::vector<float> x(frames * channels);
            for (float& v : x) v = 1.5f * noise.next_bipolar();
            if (x.size() > 7) x[7] = NAN;
            const std::vector<float> got = true_peak_per_frame(x, channels);
            ASSERT_EQ(got.size(), frames);
            for (std::size_t n = 0; n < frames; ++n) {
                float want = 0.0f;
                for (int c = 0; c < channels; ++c) {
                    std::vector<float> padded(frames + 2 * kTruePeakDelay, 0.0f);
                    for (std::size_t m = 0; m < frames; ++m) {
                        const float s = x[m * channels + c];
                        padded[m + kTruePeakDelay] = std::isfinite(s) ? s : 0.0f;
                    }
                    want = std::max({want, std::fabs(padded[n + kTruePeakDelay]),
                                     interpolated_peak_one_phase_at_a_time(
                                         &padded[n + 2 * kTruePeakDelay])});
                }
                ASSERT_EQ(got[n], want) << n;
            }
        }
    }
}

} // namespace
} // namespace vireon::engine::dsp
