/*
 * Renders impulses, noise and tones through the two delay effects and reads echo times and levels
 * straight from the output samples. An impulse with the mix at 1 leaves only echoes, so a delay
 * time becomes a sample index and feedback becomes the ratio between echoes. The glide test drives
 * prepare and process by hand, because its delay time has to change between blocks of one
 * continuous signal.
 */
#include "effect_registry.h"
#include "signal_test_support.h"

#include "engine/effects/delay/delay_effect.h"
#include "engine/effects/delay/ping_pong_delay_effect.h"

namespace vireon::engine::testing {

namespace {

// Index and value of the largest magnitude in [from, to).
std::pair<int, float> loudest(const float* x, int from, int to) {
    // The range must not be empty, since x[from] is read regardless. The strict comparison keeps
    // the first of equal peaks, and the returned value keeps its sign.
    int at = from;
    for (int i = from; i < to; ++i)
        if (std::fabs(x[i]) > std::fabs(x[at])) at = i;
    return {at, x[at]};
}

TEST(DelayEffect, OneMillisecondAt48kIsFortyEightSamples) {
    DelayEffect fx;
    set(fx, "time_ms", 1.0f);
    set(fx, "feedback", 0.0f);
    set(fx, "mix", 1.0f);
    const AudioBuffer in = impulse(2, 256);
    const AudioBuffer out = prepare_and_render(fx, in, 256);
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(out.channel(c)[48], 1.0f, 1e-6f);
        // Frames 0 to 47 and 49 to 255 must be silent, so the echo may not smear into its
        // neighbours.
        EXPECT_NEAR(peak(out.channel(c), 48), 0.0f, 1e-6f);
        EXPECT_NEAR(peak(out.channel(c) + 49, 207), 0.0f, 1e-6f);
    }
}

TEST(DelayEffect, LongestTimeFitsTheLineAtEveryRate) {
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0}) {
        DelayEffect fx;
        set(fx, "time_ms", 2000.0f);
        set(fx, "feedback", 0.0f);
        set(fx, "mix", 1.0f);
        // The 64 spare frames keep the echo inside the buffer: at 44100 Hz it lands on frame 88200
        // of 88264.
        const int frames = static_cast<int>(rate * 2.0) + 64;
        const AudioBuffer in = impulse(2, frames);
        const AudioBuffer out = prepare_and_render(fx, in, 512, 2, rate);
        EXPECT_EQ(loudest(out.channel(0), 0, frames).first, static_cast<int>(rate * 2.0)) << rate;
    }
}

TEST(DelayEffect, MixZeroPassesTheInput) {
    DelayEffect fx;
    set(fx, "mix", 0.0f);
    const AudioBuffer in = noise(2, 4096, 1, 0.5f);
    const AudioBuffer out = prepare_and_render(fx, in, 256);
    EXPECT_EQ(out.samples, in.samples);
}

TEST(DelayEffect, PingPongEchoesAlternateSidesAndDarken) {
    DelayEffect fx;
    set(fx, "time_ms", 10.0f); // 480 frames
    set(fx, "feedback", 0.8f);
    set(fx, "mix", 1.0f);
    set(fx, "ping_pong", 1.0f);
    set(fx, "tone_hz", 2000.0f);
    AudioBuffer in(2, 2048);
    in.channel(0)[0] = 1.0f; // left only
    const AudioBuffer out = prepare_and_render(fx, in, 256);
    const float* l = out.channel(0);
    const float* r = out.channel(1);
    // First echo left (the mono sum), second right, third left.
    EXPECT_NEAR(l[480], 0.5f, 1e-6f);
    // The second echo is due at 960 and the third at 1440, so the windows 900-1399 and 1400-1899
    // each hold one echo along with the tail the tone filter adds.
    EXPECT_LT(peak(r, 900), 1e-6f);
    const float second = peak(r + 900, 500), third = peak(l + 1400, 500);
    EXPECT_GT(second, 0.01f);
    EXPECT_LT(peak(l + 900, 500), 1e-6f);
    EXPECT_GT(third, 0.001f);
    EXPECT_LT(peak(r + 1400, 500), 1e-6f);
    EXPECT_LT(second, 0.5f * 0.8f); // darker, not just quieter by the feedback
    EXPECT_LT(third, second);
}

TEST(PingPongDelayEffect, CentredInputGivesEqualSidesAndPannedInputAlternates) {
    PingPongDelayEffect fx;
    set(fx, "time_ms", 10.0f);
    set(fx, "mix", 1.0f);
    const AudioBuffer centred = noise(1, 4800, 1, 0.5f);
    const AudioBuffer out = prepare_and_render(fx, centred, 256);
    for (int i = 0; i < 4800; ++i) ASSERT_EQ(out.channel(0)[i], out.channel(1)[i]) << i;

    PingPongDelayEffect panned;
    set(panned, "time_ms", 10.0f);
    set(panned, "feedback", 0.5f);
    set(panned, "mix", 1.0f);
    AudioBuffer in(2, 2048);
    in.channel(0)[0] = 1.0f;
    const AudioBuffer echoes = prepare_and_render(panned, in, 256);
    // Unlike the ping-pong mode above, the first echo keeps the full level on the input's side.
    // Each repeat then crosses over and halves: 1.0, 0.5, 0.25.
    EXPECT_NEAR(echoes.channel(0)[480], 1.0f, 1e-6f);
    EXPECT_NEAR(echoes.channel(1)[480], 0.0f, 1e-6f);
    EXPECT_NEAR(echoes.channel(1)[960], 0.5f, 1e-6f);
    EXPECT_NEAR(echoes.channel(0)[960], 0.0f, 1e-6f);
    EXPECT_NEAR(echoes.channel(0)[1440], 0.25f, 1e-6f);
}

TEST(DelayEffect, TimeChangesGlideInsteadOfJumping) {
    DelayEffect fx;
    set(fx, "time_ms", 10.0f);
    set(fx, "feedback", 0.0f);
    set(fx, "mix", 1.0f);
    fx.prepare(48000.0, 4800);
    const AudioBuffer tone = sine(2, 48000, 100.0, 48000.0, 0.5f);
    AudioBuffer out(2, 4800);
    AudioBuffer in(2, 4800);
    float largestStep = 0.0f, previous = 0.0f;
    for (int b = 0; b < 10; ++b) {
        // Block 5 starts at frame 24000; there the delay target goes from 480 to 1920 frames.
        if (b == 5) set(fx, "time_ms", 40.0f);
        for (int c = 0; c < 2; ++c) std::copy_n(tone.channel(c) + b * 4800, 4800, in.channel(c));
        ProcessContext ctx;
        ctx.frames = 4800;
        AudioBuffer* ptr = &in;
        fx.process(ctx, std::span<AudioBuffer* const>(&ptr, 1), out);
        // The first block skips the silence before the first echo. Carrying `previous` over from
        // block to block means that steps at block edges are measured too.
        for (int i = b == 0 ? 481 : 0; i < 4800; ++i) {
            largestStep = std::max(largestStep, std::fabs(out.channel(0)[i] - previous));
            previous = out.channel(0)[i];
        }
    }
    // A 100 Hz sine at 0.5 moves at most ~0.0066 per sample; a jump would be far larger.
    EXPECT_LT(largestStep, 0.02f);
}

} // namespace
} // namespace vireon::engine::testing
