/*
 * Renders short signals through five amplitude effects and compares the output with values that
 * can be worked out by hand. The cases set knobs by id on a fresh effect, pass it with an input
 * buffer to prepare_and_render, and read the returned buffer by channel and frame. The signals
 * make the expected result easy to state: noise for exact pass-through, a constant to lay bare a
 * gain curve, single impulses for a delay, a sine for sidebands. Expected frame positions follow
 * from 48000 frames per second.
 */
#include "effect_registry.h"
#include "signal_test_support.h"

#include "engine/effects/amplitude/auto_pan_effect.h"
#include "engine/effects/amplitude/haas_effect.h"
#include "engine/effects/amplitude/ring_mod_effect.h"
#include "engine/effects/amplitude/tremolo_effect.h"
#include "engine/effects/amplitude/utility_effect.h"

namespace vireon::engine::testing {

namespace {

TEST(AmplitudeEffects, NeutralSettingsPassTheInputExactly) {
    const AudioBuffer in = noise(2, 3000, 1, 0.5f);
    {
        UtilityEffect fx; // defaults: 0 dB, centre, full width, phase off
        // The comparison is exact on every sample, so a gain that comes out a hair away from 1
        // already fails.
        EXPECT_EQ(prepare_and_render(fx, in, 512).samples, in.samples);
    }
    {
        TremoloEffect fx;
        set(fx, "depth", 0.0f);
        EXPECT_EQ(prepare_and_render(fx, in, 512).samples, in.samples);
    }
    {
        RingModEffect fx;
        set(fx, "amount", 0.0f);
        EXPECT_EQ(prepare_and_render(fx, in, 512).samples, in.samples);
    }
    {
        HaasEffect fx;
        set(fx, "mix", 0.0f);
        EXPECT_EQ(prepare_and_render(fx, in, 512).samples, in.samples);
    }
    {
        AutoPanEffect fx;
        set(fx, "depth", 0.0f);
        EXPECT_EQ(prepare_and_render(fx, in, 512).samples, in.samples);
    }
}

TEST(UtilityEffect, WidthPanAndPhase) {
    AudioBuffer in(2, 4);
    const float l[] = {1.0f, 0.5f, -0.25f, 0.0f}, r[] = {0.0f, 0.5f, 0.75f, -1.0f};
    std::copy_n(l, 4, in.channel(0));
    std::copy_n(r, 4, in.channel(1));

    UtilityEffect mono;
    set(mono, "width", 0.0f);
    // At width 0 both sides carry the mean: frame 0 gives (1 + 0) / 2 = 0.5 and frame 3 gives (0 -
    // 1) / 2 = -0.5.
    const AudioBuffer m = prepare_and_render(mono, in, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(m.channel(0)[i], (l[i] + r[i]) * 0.5f);
        EXPECT_FLOAT_EQ(m.channel(1)[i], (l[i] + r[i]) * 0.5f);
    }
    UtilityEffect right;
    set(right, "pan", 1.0f);
    const AudioBuffer p = prepare_and_render(right, in, 4);
    for (int i = 0; i < 4; ++i) {
        // Full right must silence the left exactly, while the right keeps unity gain instead of
        // being boosted.
        EXPECT_EQ(p.channel(0)[i], 0.0f);
        EXPECT_FLOAT_EQ(p.channel(1)[i], r[i]);
    }
    UtilityEffect flip;
    set(flip, "phase", 1.0f);
    set(flip, "level", 6.0f);
    const AudioBuffer f = prepare_and_render(flip, in, 4);
    // 6 dB is 10^(6/20) = 1.99526 and the flipped phase negates it, so 0.5 comes out near -0.9976.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(f.channel(0)[i], -l[i] * 1.99526f, 1e-5f);
}

// A knob turned while playing glides: no click at the turn, whatever the block.
TEST(UtilityEffect, KnobsTurnedWhilePlayingDoNotClick) {
    struct Case {
        const char* knob;
        float from, to;
    };
    const Case cases[] = {{"level", 0.0f, -10.0f},
                          {"level", -24.0f, 6.0f},
                          {"pan", -1.0f, 1.0f},
                          {"width", 0.0f, 1.0f},
                          {"phase", 0.0f, 1.0f}};
    for (const Case& c : cases) {
        // Two block sizes, so that a glide whose smoothness hangs on the block length shows up.
        for (const int block : {512, 64}) {
            UtilityEffect fx;
            const double roughness = knob_turn_roughness(fx, c.knob, c.from, c.to, block);
            EXPECT_LT(roughness, 2.0)
                << c.knob << " " << c.from << " -> " << c.to << ", blocks of " << block;
        }
    }
}

TEST(TremoloEffect, SquareAtFullDepthSwitchesBetweenInputAndSilence) {
    TremoloEffect fx;
    set(fx, "rate", 10.0f); // 4800-frame cycle
    set(fx, "depth", 1.0f);
    set(fx, "waveform", 1.0f);
    const AudioBuffer in = noise(2, 9600, 1, 0.5f);
    const AudioBuffer out = prepare_and_render(fx, in, 333);
    for (int i = 0; i < 9600; ++i) {
        // Frames 0 to 2399 pass and 2400 to 4799 are silent. Blocks of 333 do not divide the
        // cycle, so the switch falls inside a block.
        const bool firstHalf = (i % 4800) < 2400;
        ASSERT_EQ(out.channel(0)[i], firstHalf ? in.channel(0)[i] : 0.0f) << i;
    }
}

TEST(TremoloEffect, SineDipsToSilenceOncePerCycle) {
    TremoloEffect fx;
    set(fx, "rate", 5.0f), set(fx, "depth", 1.0f);
    AudioBuffer dc(1, 9600);
    std::fill_n(dc.channel(0), 9600, 1.0f);
    const AudioBuffer out = prepare_and_render(fx, dc, 256);
    EXPECT_NEAR(out.channel(0)[0], 1.0f, 1e-6f);
    EXPECT_NEAR(out.channel(0)[4800], 0.0f, 1e-6f); // half of a 9600-frame cycle
    // A quarter of the cycle is halfway down the dip. Reading channel 1 also shows that the mono
    // input reaches the right side.
    EXPECT_NEAR(out.channel(1)[2400], 0.5f, 1e-3f);
}

TEST(AutoPanEffect, SwingsTheBalanceAndCopiesOnMono) {
    AutoPanEffect fx;
    set(fx, "rate", 1.0f), set(fx, "depth", 1.0f), set(fx, "waveform", 1.0f);
    // One second at 1 Hz is a single cycle: the square changes sides at frame 24000, between the
    // two frames read below.
    AudioBuffer dc(2, 48000);
    std::fill(dc.samples.begin(), dc.samples.end(), 1.0f);
    const AudioBuffer out = prepare_and_render(fx, dc, 256);
    EXPECT_EQ(out.channel(0)[100], 0.0f); // first half: hard right
    EXPECT_EQ(out.channel(1)[100], 1.0f);
    EXPECT_EQ(out.channel(0)[30000], 1.0f); // second half: hard left
    EXPECT_EQ(out.channel(1)[30000], 0.0f);

    AutoPanEffect mono;
    set(mono, "depth", 1.0f);
    const AudioBuffer in = noise(2, 1000, 1, 0.5f);
    const AudioBuffer one = prepare_and_render(mono, in, 256, 1);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(one.channel(0)[i], in.channel(0)[i]);
}

TEST(RingModEffect, FullAmountMultipliesByTheCarrier) {
    RingModEffect fx;
    set(fx, "frequency", 1000.0f), set(fx, "amount", 1.0f);
    const AudioBuffer in = sine(2, 48000, 200.0, 48000.0, 1.0f);
    // The product of unit sines at 200 and 1000 Hz is half a cosine at 800 Hz minus half a cosine
    // at 1200 Hz.
    const AudioBuffer out = prepare_and_render(fx, in, 256);
    // Sidebands at 800 and 1200 Hz, nothing left at 200 Hz.
    EXPECT_NEAR(tone_level(out.channel(0), 48000, 800.0), 0.5, 0.01);
    EXPECT_NEAR(tone_level(out.channel(0), 48000, 1200.0), 0.5, 0.01);
    EXPECT_LT(tone_level(out.channel(0), 48000, 200.0), 0.01);
}

TEST(HaasEffect, CrossFeedsTheDelayedOppositeSide) {
    HaasEffect fx;
    set(fx, "delay_ms", 12.0f), set(fx, "width", 0.8f), set(fx, "mix", 1.0f);
    AudioBuffer in(2, 2048);
    in.channel(0)[10] = 1.0f;
    in.channel(1)[20] = 1.0f;
    const AudioBuffer out = prepare_and_render(fx, in, 256);
    // 12 ms is 576 frames, so the left impulse from frame 10 lands at 586, scaled by the width of
    // 0.8.
    EXPECT_NEAR(out.channel(1)[10 + 576], -0.8f, 1e-6f); // left subtracted on the right
    EXPECT_NEAR(out.channel(0)[20 + 576], 0.8f, 1e-6f);  // right added on the left
}

} // namespace
} // namespace vireon::engine::testing
