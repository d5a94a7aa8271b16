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

// Sample n of channel c of some material at `rate`.
using LimiterMaterial = double (*)(std::int64_t n, double rate, int c);

double inter_sample_material(std::int64_t n, double rate, int c) {
    return vireon::testing::inter_sample_peak_material(n, rate, c);
}

// Hits of 40 ms every 150 ms, each starting and stopping in one sample:
// white noise clipped hard at full scale, then a tone at 0.41 of the rate
// clipped at two thirds of its height, in turn; the channels differ.
double clipped_hits_material(std::int64_t n, double rate, int c) {
    const auto period = static_cast<std::int64_t>(rate * 0.15);
    const auto length = static_cast<std::int64_t>(rate * 0.04);
    const std::int64_t hit = n / period, into = n % period;
    if (into >= length) return 0.0;
    if (hit % 2 == 0) {
        // A hash of the frame and channel, uniform in -4 .. 4.
        std::uint64_t h = static_cast<std::uint64_t>(n) * 2 + static_cast<std::uint64_t>(c);
        h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdULL;
        h = (h ^ (h >> 33)) * 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        const double noise = static_cast<double>(h >> 11) / 9007199254740992.0 * 8.0 - 4.0;
        return std::clamp(noise, -1.0, 1.0);
    }
    const double t = static_cast<double>(into) / rate;
    return std::clamp(1.5 * std::sin(2.0 * M_PI * 0.41 * rate * t + 0.3 * hit + c), -1.0, 1.0);
}

// Interleaved stereo of half a second of `material` at `gain`, limited at the
// ceiling block by block, with the look-ahead taken out.
std::vector<float> limited_material(LimiterMaterial material, double rate, double gain,
                                    float ceilingDb, int block) {
    const auto frames = static_cast<std::int64_t>(rate / 2);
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
                f < frames ? static_cast<float>(gain * material(f, rate, 0)) : 0.0f;
            right[static_cast<std::size_t>(i)] =
                f < frames ? static_cast<float>(gain * material(f, rate, 1)) : 0.0f;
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

// Material with its peaks between the samples, at gain 1 and raised 6 dB,
// and clipped noise and high tone bursts raised 6 and 12 dB, leave the limiter
// at or under the ceiling on an independent 32x meter, at the usual rates and
// at block sizes a sound card uses.
TEST(TruePeakLimiter, HoldsTheCeilingOnAFinerMeter) {
    struct Case {
        LimiterMaterial material;
        double rate;
        double gain;
        int block;
    };
    const LimiterMaterial tones = inter_sample_material, hits = clipped_hits_material;
    const Case cases[] = {
        {tones, 44100.0, 1.0, 512}, {tones, 44100.0, 2.0, 441}, {tones, 48000.0, 1.0, 256},
        {tones, 48000.0, 2.0, 512}, {tones, 96000.0, 1.0, 1024}, {tones, 96000.0, 2.0, 64},
        {hits, 44100.0, 2.0, 441},  {hits, 44100.0, 4.0, 512},  {hits, 48000.0, 2.0, 128},
        {hits, 48000.0, 4.0, 480},  {hits, 96000.0, 2.0, 1024}, {hits, 96000.0, 4.0, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.material == tones ? "tones, " : "hits, ") << c.rate
                                          << " Hz, x" << c.gain << ", " << c.block);
        const std::vector<float> out = limited_material(c.material, c.rate, c.gain, -1.0f, c.block);
        const double peak = vireon::testing::reference_true_peak_db(out, 2);
        std::cout << c.rate << " Hz, x" << c.gain << ": " << peak << " dBTP\n";
        EXPECT_LE(peak, -1.0);
        EXPECT_GT(peak, -1.5); // limited, not turned down wholesale
    }
}

} // namespace
} // namespace vireon::engine::dsp
