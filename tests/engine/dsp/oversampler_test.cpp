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
        // The effects align their dry path to the 4x round trip of 15 frames.
        EXPECT_EQ(lag, factor == 4 ? 15 : 13);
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

// Level of one frequency over x[from, to) at `rate`, as an amplitude.
double tone_level(const std::vector<float>& x, int from, int to, double frequency, double rate) {
    double re = 0.0, im = 0.0;
    for (int k = from; k < to; ++k) {
        const double w = kTwoPi * frequency * k / rate;
        re += x[static_cast<size_t>(k)] * std::cos(w),
            im += x[static_cast<size_t>(k)] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / (to - from);
}

// Tones above the base rate's Nyquist frequency in the 4x stream: what is
// left of them after decimation (their alias) stays below -48 dB.
TEST(Oversampler, DecimationRejectsWhatWouldAlias) {
    for (const double frequency : {30000.0, 40000.0, 75000.0, 90000.0}) {
        Oversampler os;
        os.prepare(4, 512);
        const int frames = 9600;
        const std::vector<float> dense = sine(frequency, 4 * frames, 192000.0, 1.0f);
        std::vector<float> back(frames);
        ASSERT_EQ(os.decimate(dense.data(), 4 * frames, back.data()), frames);
        double sum = 0.0;
        for (int i = 200; i < frames; ++i) sum += double(back[i]) * back[i];
        const double level = std::sqrt(2.0 * sum / (frames - 200));
        EXPECT_LT(20.0 * std::log10(level), -48.0) << frequency;
    }
}

// A sine near the top of the band, interpolated: its images in the 4x stream
// stay below -48 dB while the tone keeps its level.
TEST(Oversampler, InterpolationRejectsImagesOfATopOfBandSine) {
    Oversampler os;
    os.prepare(4, 512);
    const int frames = 9600; // 10 Hz bins at 192 kHz over the last 19200 samples
    const std::vector<float> in = sine(18000.0, frames, 48000.0, 1.0f);
    std::vector<float> dense(4 * frames);
    ASSERT_EQ(os.upsample(in.data(), frames, dense.data()), 4 * frames);
    const int from = 4 * frames - 19200, to = 4 * frames;
    EXPECT_NEAR(tone_level(dense, from, to, 18000.0, 192000.0), 1.0, 0.06);
    for (const double image : {30000.0, 66000.0, 78000.0})
        EXPECT_LT(20.0 * std::log10(tone_level(dense, from, to, image, 192000.0)), -48.0) << image;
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
