#include "engine/dsp/true_peak_limiter.h"

#include "tests/support/reference_true_peak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

namespace vireon::engine::dsp {
namespace {

// Interleaved stereo of the hard material at `gain`, limited at the ceiling
// block by block, with the look-ahead taken out.
std::vector<float> limited_material(double rate, double gain, float ceilingDb, int block) {
    const auto frames = static_cast<std::int64_t>(rate / 2); // every part of it
    TruePeakLimiter limiter;
    limiter.prepare(2, rate);
    limiter.setup(0.0f, ceilingDb, 100.0f);
    std::vector<float> left(static_cast<std::size_t>(block)), right(left.size());
    std::vector<float> out;
    const std::int64_t total = frames + limiter.latency();
    for (std::int64_t at = 0; at < total; at += block) {
        const int n = static_cast<int>(std::min<std::int64_t>(block, total - at));
        for (int i = 0; i < n; ++i) {
            const std::int64_t f = at + i;
            left[static_cast<std::size_t>(i)] =
                f < frames ? static_cast<float>(
                                 gain * vireon::testing::inter_sample_peak_material(f, rate, 0))
                           : 0.0f;
            right[static_cast<std::size_t>(i)] =
                f < frames ? static_cast<float>(
                                 gain * vireon::testing::inter_sample_peak_material(f, rate, 1))
                           : 0.0f;
        }
        float* at2[2] = {left.data(), right.data()};
        limiter.process(at2, 2, 1, n);
        for (int i = 0; i < n; ++i) {
            if (at + i < limiter.latency()) continue;
            out.push_back(left[static_cast<std::size_t>(i)]);
            out.push_back(right[static_cast<std::size_t>(i)]);
        }
    }
    return out;
}

// Material with its peaks between the samples, at gain 1 and raised 6 dB, leaves
// the limiter at or under the ceiling on an independent 32x meter, at the
// usual rates and at block sizes a sound card uses.
TEST(TruePeakLimiter, HoldsTheCeilingOnAFinerMeter) {
    struct Case {
        double rate;
        double gain;
        int block;
    };
    const Case cases[] = {{44100.0, 1.0, 512}, {44100.0, 2.0, 441},  {48000.0, 1.0, 256},
                          {48000.0, 2.0, 512}, {96000.0, 1.0, 1024}, {96000.0, 2.0, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, x" << c.gain << ", " << c.block);
        const std::vector<float> out = limited_material(c.rate, c.gain, -1.0f, c.block);
        const double peak = vireon::testing::reference_true_peak_db(out, 2);
        std::cout << c.rate << " Hz, x" << c.gain << ": " << peak << " dBTP\n";
        EXPECT_LE(peak, -1.0);
        EXPECT_GT(peak, -1.5); // limited, not turned down wholesale
    }
}

} // namespace
} // namespace vireon::engine::dsp
