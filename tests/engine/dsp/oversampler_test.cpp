#include "engine/dsp/oversampler.h"

#include "engine/dsp/dsp_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vireon::engine::dsp {
namespace {

std::vector<float> sine(double frequency, int frames, double rate, float amplitude) {
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] =
            amplitude * static_cast<float>(std::sin(kTwoPi * frequency * i / rate));
    return x;
}

TEST(Oversampler, RoundTripKeepsTheLevelAndLagsByTheLatency) {
    for (const int factor : {2, 4}) {
        Oversampler os;
        os.prepare(factor, 512);
        const int lag = os.latency();
        EXPECT_EQ(lag, (Oversampler::kTaps - factor) / factor);
        const std::vector<float> in = sine(3000.0, 4096, 48000.0, 0.8f);
        std::vector<float> dense(4096 * factor), back(4096);
        // Odd chunk sizes: the histories and the decimation phase run across calls.
        int done = 0;
        for (const int chunk : {1, 7, 100, 512, 3476}) {
            const int up = os.upsample(in.data() + done, chunk, dense.data());
            ASSERT_EQ(up, chunk * factor);
            ASSERT_EQ(os.decimate(dense.data(), up, back.data() + done), chunk);
            done += chunk;
        }
        for (int i = 200; i < 4096; ++i)
            ASSERT_NEAR(back[i], in[i - lag], 2e-3f) << factor << " " << i;
    }
}

TEST(Oversampler, InterpolatedStreamKeepsThePassBandLevel) {
    Oversampler os;
    os.prepare(4, 64);
    std::vector<float> ones(256, 1.0f), dense(1024);
    os.upsample(ones.data(), 256, dense.data());
    for (int k = 200; k < 1024; ++k) ASSERT_NEAR(dense[k], 1.0f, 1e-3f) << k;
}

TEST(Oversampler, ImagesAboveTheBaseBandAreRemoved) {
    // A 10 kHz tone at 48 kHz, four times oversampled: its image at 38 kHz
    // must not survive the interpolation filter.
    Oversampler os;
    os.prepare(4, 4096);
    const std::vector<float> in = sine(10000.0, 4096, 48000.0, 1.0f);
    std::vector<float> dense(4096 * 4);
    os.upsample(in.data(), 4096, dense.data());
    auto level = [&](double frequency) {
        double re = 0.0, im = 0.0;
        for (int k = 2048; k < 4096 * 4; ++k) {
            const double w = kTwoPi * frequency * k / 192000.0;
            re += dense[k] * std::cos(w), im += dense[k] * std::sin(w);
        }
        return std::hypot(re, im);
    };
    EXPECT_LT(level(38000.0), 0.001 * level(10000.0));
}

TEST(Oversampler, ResetForgetsTheHistories) {
    Oversampler os;
    os.prepare(2, 64);
    std::vector<float> loud(64, 1.0f), silence(64, 0.0f), dense(128), back(64);
    os.upsample(loud.data(), 64, dense.data());
    os.decimate(dense.data(), 128, back.data());
    os.reset();
    os.upsample(silence.data(), 64, dense.data());
    for (const float v : dense) ASSERT_EQ(v, 0.0f);
    os.decimate(dense.data(), 128, back.data());
    for (const float v : back) ASSERT_EQ(v, 0.0f);
}

} // namespace
} // namespace vireon::engine::dsp
