#include "engine/audio_buffer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireon::engine {
namespace {

TEST(AudioBuffer, ResizeTreatsNegativeAsZeroAndFillsWithZero) {
    AudioBuffer b;
    b.resize(-3, 100);
    EXPECT_EQ(b.channels, 0);
    EXPECT_EQ(b.frames, 100);
    EXPECT_TRUE(b.samples.empty());
    AudioBuffer c;
    c.resize(2, 4);
    ASSERT_EQ(c.samples.size(), 8u);
    for (float s : c.samples) EXPECT_EQ(s, 0.0f);
}

TEST(AudioBuffer, ClearStopsAtTheBufferLength) {
    AudioBuffer b(2, 512);
    std::fill(b.samples.begin(), b.samples.end(), 1.0f);
    b.clear(0);
    EXPECT_EQ(b.samples[0], 1.0f);
    b.clear(10000);
    for (float s : b.samples) EXPECT_EQ(s, 0.0f);
    std::fill(b.samples.begin(), b.samples.end(), 1.0f);
    b.clear(3);
    EXPECT_EQ(b.channel(1)[2], 0.0f);
    EXPECT_EQ(b.channel(1)[3], 1.0f);
}

TEST(AudioBuffer, CopyFromCopiesTheOverlapOnly) {
    AudioBuffer src(2, 512);
    for (size_t i = 0; i < src.samples.size(); ++i) src.samples[i] = static_cast<float>(i + 1);
    AudioBuffer dst(1, 4096);
    std::fill(dst.samples.begin(), dst.samples.end(), -1.0f);
    dst.copy_from(src, 1024);
    EXPECT_EQ(dst.samples[0], 1.0f);
    EXPECT_EQ(dst.samples[511], 512.0f);
    EXPECT_EQ(dst.samples[512], -1.0f);
}

AudioData sine(int64_t frames, int channels, double freq) {
    AudioData d;
    d.channels = channels;
    d.sampleRate = 48000.0;
    d.frames = frames;
    d.samples.resize(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            d.samples[static_cast<size_t>(f * channels + c)] =
                static_cast<float>(0.5 * std::sin(2.0 * M_PI * freq * f / 48000.0));
    return d;
}

TEST(TimeStretch, EmptyInputGivesTheDefaultSound) {
    AudioData in;
    in.channels = 1;
    in.sampleRate = 22050.0;
    const AudioData out = time_stretch(in, 2.0);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.sampleRate, 48000.0);
    EXPECT_EQ(out.frames, 0);
}

TEST(TimeStretch, NearUnityIsAnExactCopyAndRatiosAreClamped) {
    const AudioData in = sine(1000, 2, 440.0);
    EXPECT_EQ(time_stretch(in, 1.0000005), in);
    EXPECT_EQ(time_stretch(in, 10.0).frames, 4000);
    EXPECT_EQ(time_stretch(in, 0.1).frames, 250);
    AudioData one = sine(1, 1, 440.0);
    EXPECT_EQ(time_stretch(one, 0.25).frames, 1);
}

TEST(TimeStretch, SilenceStaysSilentAndASineKeepsItsLevel) {
    AudioData silent = sine(4800, 1, 0.0);
    for (float s : time_stretch(silent, 1.5).samples) EXPECT_EQ(s, 0.0f);

    const AudioData in = sine(48000, 1, 441.0);
    const AudioData out = time_stretch(in, 1.5);
    ASSERT_EQ(out.frames, 72000);
    double sum = 0.0;
    for (int64_t f = 4800; f < 67200; ++f) sum += out.samples[f] * out.samples[f];
    const double rms = std::sqrt(sum / (67200 - 4800));
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.05);
    // Zero crossings per second stay those of 441 Hz (pitch unchanged).
    int crossings = 0;
    for (int64_t f = 4801; f < 52800; ++f)
        if ((out.samples[f - 1] < 0) != (out.samples[f] < 0)) ++crossings;
    EXPECT_NEAR(crossings, 2 * 441, 30);
}

} // namespace
} // namespace vireon::engine
