#include "effect_registry.h"
#include "signal_test_support.h"

#include "engine/effects/time/granular_delay_effect.h"
#include "engine/effects/time/stutter_effect.h"

namespace vireon::engine::testing {

namespace {

TEST(StutterEffect, MixZeroPasses) {
    StutterEffect fx;
    set(fx, "mix", 0.0f);
    const AudioBuffer in = noise(2, 30000, 1, 0.5f);
    EXPECT_EQ(prepare_and_render(fx, in, 1000).samples, in.samples);
}

// Frame i of every period after the first replays the frame one period earlier.
void expect_replays_previous_period(double rateHz, int period, int frames) {
    StutterEffect fx;
    set(fx, "rate_hz", static_cast<float>(rateHz)), set(fx, "length", 1.0f), set(fx, "mix", 1.0f);
    const AudioBuffer in = noise(2, frames, 1, 0.5f);
    const AudioBuffer out = prepare_and_render(fx, in, 4096);
    for (int c = 0; c < 2; ++c)
        for (int i = period; i < frames; ++i)
            ASSERT_EQ(out.channel(c)[i], in.channel(c)[i - period]) << rateHz << " Hz, frame " << i;
}

TEST(StutterEffect, FullLengthReplaysThePreviousPeriod) {
    expect_replays_previous_period(4.0, 12000, 48000);
}

TEST(StutterEffect, SlowestRateSlicesTwoSecondsWithinItsBuffers) {
    // At 0.5 Hz the slice is a whole 96000-frame period, longer than one second.
    expect_replays_previous_period(0.5, 96000, 3 * 96000);
    StutterEffect fx;
    fx.prepare(48000.0, 512);
    EXPECT_GE(fx.capacity(), 96000);
}

TEST(StutterEffect, ShortSliceLoopsWithinThePeriod) {
    StutterEffect fx;
    set(fx, "rate_hz", 4.0f), set(fx, "length", 0.25f), set(fx, "mix", 1.0f);
    const AudioBuffer in = noise(2, 36000, 1, 0.5f);
    const AudioBuffer out = prepare_and_render(fx, in, 512);
    // Period 12000, slice 3000: the last 3000 frames before each grab, four times.
    for (int i = 12000; i < 36000; ++i) {
        const int periodStart = i - i % 12000;
        ASSERT_EQ(out.channel(0)[i], in.channel(0)[periodStart - 3000 + (i - periodStart) % 3000])
            << i;
    }
}

TEST(StutterEffect, NewLengthRestartsTheOldSliceUntilTheNextGrab) {
    StutterEffect fx;
    set(fx, "rate_hz", 4.0f), set(fx, "length", 0.5f), set(fx, "mix", 1.0f);
    const AudioBuffer in = noise(2, 30000, 1, 0.5f);
    fx.prepare(48000.0, 15000);
    AudioBuffer out(2, 15000), part(2, 15000);
    std::vector<float> left;
    for (int b = 0; b < 2; ++b) {
        if (b == 1) set(fx, "length", 0.25f); // at frame 15000
        for (int c = 0; c < 2; ++c) std::copy_n(in.channel(c) + b * 15000, 15000, part.channel(c));
        ProcessContext ctx;
        ctx.frames = 15000;
        AudioBuffer* ptr = &part;
        fx.process(ctx, std::span<AudioBuffer* const>(&ptr, 1), out);
        left.insert(left.end(), out.channel(0), out.channel(0) + 15000);
    }
    // The slice grabbed at 12000 held 6000 frames; from 15000 its first 3000 loop.
    for (int i = 15000; i < 24000; ++i)
        ASSERT_EQ(left[i], in.channel(0)[6000 + (i - 15000) % 3000]) << i;
    // The grab at 24000 takes the last 3000 frames.
    for (int i = 24000; i < 30000; ++i)
        ASSERT_EQ(left[i], in.channel(0)[21000 + (i - 24000) % 3000]) << i;
}

TEST(GranularDelayEffect, SprayZeroDelaysEveryGrainByTheTime) {
    GranularDelayEffect fx;
    set(fx, "time_ms", 100.0f), set(fx, "size_ms", 50.0f), set(fx, "density", 100.0f);
    set(fx, "spray", 0.0f), set(fx, "pitch", 0.0f), set(fx, "feedback", 0.0f);
    set(fx, "mix", 1.0f);
    const AudioBuffer in = impulse(2, 24000, 1000);
    const AudioBuffer out = prepare_and_render(fx, in, 256);
    // A grain starts T = 4800 frames behind the write index and is first read
    // on the next frame, so the click returns 4801 frames later, weighted by
    // the windows of the grains covering it (five overlapping Hann windows sum
    // to 2.5), and nowhere else.
    EXPECT_NEAR(out.channel(0)[5801], 2.5f, 1e-3f);
    EXPECT_EQ(peak(out.channel(0), 5801), 0.0f);
    EXPECT_EQ(peak(out.channel(0) + 5802, 18198), 0.0f);
    EXPECT_EQ(out.channel(1)[5801], out.channel(0)[5801]);
}

TEST(GranularDelayEffect, ScatterRestartsAfterReset) {
    EXPECT_EQ(GranularDelayEffect::scatter(0), GranularDelayEffect::scatter(0));
    GranularDelayEffect fx;
    const AudioBuffer in = noise(2, 20000, 1, 0.5f);
    const AudioBuffer first = prepare_and_render(fx, in, 256);
    fx.reset();
    const AudioBuffer second = render(fx, in, 256, 2, 48000.0);
    EXPECT_EQ(first.samples, second.samples);
    EXPECT_GT(rms(first.channel(0), 20000), 0.01);
}

TEST(GranularDelayEffect, DenseCloudWithFullFeedbackStaysBounded) {
    // Dozens of overlapping grains once fed back their plain sum, a loop gain
    // far above one.
    struct Setting {
        float time, size, density, spray, pitch;
    };
    for (const Setting& s : {Setting{20, 500, 200, 0, 0}, Setting{350, 120, 30, 0.3f, 0},
                             Setting{400, 80, 60, 0.4f, 12}, Setting{50, 300, 150, 1, -12}}) {
        GranularDelayEffect fx;
        set(fx, "time_ms", s.time), set(fx, "size_ms", s.size), set(fx, "density", s.density);
        set(fx, "spray", s.spray), set(fx, "pitch", s.pitch), set(fx, "feedback", 0.9f);
        set(fx, "mix", 1.0f);
        const int frames = 48000 * 8;
        const AudioBuffer in = noise(2, frames, 1, 0.5f);
        const AudioBuffer out = prepare_and_render(fx, in, 1024);
        ASSERT_TRUE(all_finite(out));
        // The output sum of up to 48 grains is not normalised; the loop is.
        const float late = peak(out.channel(0) + frames - 48000, 48000);
        const float early = peak(out.channel(0) + 48000, 48000);
        EXPECT_LT(late, 48.0f * 0.5f * 10.0f) << s.time << " " << s.density;
        EXPECT_LT(late, early * 2.0f) << s.time << " " << s.density; // not growing
    }
}

} // namespace
} // namespace vireon::engine::testing
