/*
 * Checks delay-based and all-pass modulation effects by rendering known signals and comparing
 * positions, levels or bounds. A test sets knobs by id, then prepare_and_render prepares the
 * device, at 48 kHz unless told otherwise, and feeds it the input block by block. Ramps turn an
 * output value into the position that was read, impulses expose echoes, and noise shows exact
 * copies. One millisecond is 48 frames at that rate, which is where the sample indices in the
 * expectations come from.
 */
#include "effect_registry.h"
#include "signal_test_support.h"

#include "engine/effects/amplitude/haas_effect.h"
#include "engine/effects/modulation/chorus_effect.h"
#include "engine/effects/modulation/flanger_effect.h"
#include "engine/effects/modulation/phaser_effect.h"
#include "engine/effects/modulation/vibrato_effect.h"

#include <functional>
#include <memory>

namespace vireon::engine::testing {

namespace {

// The centre delay of 6 ms is 288 frames at 48 kHz. Blocks of 300 do not divide 4096, so the last
// one holds 196 frames. The comparison can be exact because a whole-frame delay needs no
// interpolation.
TEST(VibratoEffect, DepthZeroIsAPure288SampleDelay) {
    VibratoEffect fx;
    set(fx, "depth_ms", 0.0f);
    set(fx, "rate_hz", 5.0f);
    const AudioBuffer in = noise(2, 4096, 1, 0.5f);
    const AudioBuffer out = prepare_and_render(fx, in, 300);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 288; ++i) ASSERT_EQ(out.channel(c)[i], 0.0f);
        for (int i = 288; i < 4096; ++i) ASSERT_EQ(out.channel(c)[i], in.channel(c)[i - 288]) << i;
    }
}

TEST(VibratoEffect, SquareWaveJumpsBetweenTwoDelays) {
    VibratoEffect fx;
    set(fx, "depth_ms", 2.0f); // 96 samples around 288
    set(fx, "rate_hz", 10.0f);
    set(fx, "waveform", 2.0f);
    AudioBuffer ramp(1, 9600);
    for (int i = 0; i < 9600; ++i) ramp.channel(0)[i] = static_cast<float>(i);
    const AudioBuffer out = prepare_and_render(fx, ramp, 128);
    // The output is the ramp read 192 or 384 frames back, nothing in between.
    for (int i = 1000; i < 9600; ++i) {
        // Each ramp sample holds its own index, so an output of 808 at frame 1000 means a lag of
        // 192. Starting at 1000 also keeps both reads, at most 384 back, inside the ramp rather
        // than the silence before it.
        const float lag = static_cast<float>(i) - out.channel(0)[i];
        ASSERT_TRUE(std::fabs(lag - 192.0f) < 0.01f || std::fabs(lag - 384.0f) < 0.01f)
            << i << " lag " << lag;
    }
}

// The fault: a sweep deeper than the centre delay read past the write index and
// jumped to the oldest samples of the line. On a rising ramp every output must
// be an input from between one sample and the longest delay ago.
struct SweepCase {
    const char* name;
    std::function<std::unique_ptr<DeviceNode>()> make;
    // Centre delay plus depth, the far end of the sweep: 4 + 6 = 10 ms for the chorus, 6 + 8 = 14
    // ms for the vibrato.
    double longestMs;
};

TEST(ModulatedDelays, DeepSweepsNeverReachPastTheWriteIndex) {
    const std::vector<SweepCase> cases = {
        {"chorus 'Vibrato' preset",
         [] {
             auto fx = std::make_unique<ChorusEffect>();
             set(*fx, "rate_hz", 5.0f), set(*fx, "depth_ms", 6.0f), set(*fx, "delay_ms", 4.0f);
             set(*fx, "feedback", 0.0f), set(*fx, "mix", 1.0f);
             return fx;
         },
         10.0},
        {"flanger 'Metallic' sweep",
         [] {
             auto fx = std::make_unique<FlangerEffect>();
             set(*fx, "rate_hz", 0.8f), set(*fx, "depth_ms", 4.0f), set(*fx, "delay_ms", 1.0f);
             set(*fx, "feedback", 0.0f), set(*fx, "mix", 1.0f);
             return fx;
         },
         5.0},
        {"flanger deepest",
         [] {
             auto fx = std::make_unique<FlangerEffect>();
             set(*fx, "rate_hz", 6.0f), set(*fx, "depth_ms", 6.0f), set(*fx, "delay_ms", 0.5f);
             set(*fx, "feedback", 0.0f), set(*fx, "mix", 1.0f);
             return fx;
         },
         6.5},
        {"vibrato deepest",
         [] {
             auto fx = std::make_unique<VibratoEffect>();
             set(*fx, "rate_hz", 20.0f), set(*fx, "depth_ms", 8.0f);
             return fx;
         },
         14.0},
    };
    const int frames = 48000;
    AudioBuffer ramp(1, frames);
    // One frame is a step of about 2.1e-5, far above the 1e-6 tolerance, so reading even one frame
    // too far shows up.
    for (int i = 0; i < frames; ++i) ramp.channel(0)[i] = static_cast<float>(i) / frames;
    for (const SweepCase& c : cases) {
        auto fx = c.make();
        const AudioBuffer out = prepare_and_render(*fx, ramp, 512);
        // For 14 ms this is 672 + 2 = 674 frames; the two extra allow for rounding and
        // interpolation. Checks begin at frame 2000, so i - longest stays inside the ramp.
        const int longest = static_cast<int>(c.longestMs * 48.0) + 2;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 2000; i < frames; ++i) {
                const float y = out.channel(ch)[i];
                ASSERT_LE(y, ramp.channel(0)[i - 1] + 1e-6f) << c.name << " frame " << i;
                ASSERT_GE(y, ramp.channel(0)[i - longest] - 1e-6f) << c.name << " frame " << i;
            }
    }
}

TEST(ModulatedDelays, DepthZeroIsAStaticCombAtTheCentreDelay) {
    ChorusEffect chorus;
    set(chorus, "depth_ms", 0.0f), set(chorus, "delay_ms", 12.0f), set(chorus, "mix", 0.5f);
    const AudioBuffer in = impulse(2, 1024);
    const AudioBuffer out = prepare_and_render(chorus, in, 256);
    EXPECT_NEAR(out.channel(0)[0], 0.5f, 1e-6f);
    // 12 ms is 576 frames: half the impulse comes through dry at 0 and the other half arrives
    // here.
    EXPECT_NEAR(out.channel(0)[576], 0.5f, 1e-6f);
    EXPECT_NEAR(out.channel(1)[576], 0.5f, 1e-6f);
    EXPECT_NEAR(peak(out.channel(0) + 1, 575), 0.0f, 1e-6f);

    FlangerEffect flanger;
    set(flanger, "depth_ms", 0.0f), set(flanger, "delay_ms", 2.0f), set(flanger, "mix", 1.0f);
    set(flanger, "feedback", 0.5f);
    const AudioBuffer flanged = prepare_and_render(flanger, in, 256);
    // 2 ms is 96 frames, and each further trip round the loop at 0.5 feedback halves the pulse.
    EXPECT_NEAR(flanged.channel(0)[96], 1.0f, 1e-6f);
    EXPECT_NEAR(flanged.channel(0)[192], 0.5f, 1e-6f); // the fed-back repeat
    EXPECT_NEAR(flanged.channel(0)[288], 0.25f, 1e-6f);
}

TEST(ModulatedDelays, ResetRestartsTheSweep) {
    const AudioBuffer in = noise(2, 6000, 1, 0.5f);
    ChorusEffect chorus;
    VibratoEffect vibrato;
    for (DeviceNode* fx : std::initializer_list<DeviceNode*>{&chorus, &vibrato}) {
        set(*fx, "rate_hz", 3.0f);
        const AudioBuffer first = prepare_and_render(*fx, in, 500);
        // Only reset runs between the renders, not prepare, so it alone has to clear the delay
        // line and return the sweep to its start for the samples to match exactly.
        fx->reset();
        const AudioBuffer again = render(*fx, in, 500, 2, 48000.0);
        EXPECT_EQ(first.samples, again.samples) << fx->typeId();
    }
}

TEST(PhaserEffect, DepthZeroNotchesTheCentreFrequency) {
    PhaserEffect fx;
    set(fx, "depth", 0.0f), set(fx, "freq_hz", 1000.0f), set(fx, "feedback", 0.0f);
    set(fx, "mix", 0.5f);
    const AudioBuffer notch = sine(2, 24000, 1000.0, 48000.0, 0.5f);
    const AudioBuffer out = prepare_and_render(fx, notch, 256);
    // The wet path has to arrive in opposite phase to cancel the dry half. The tone's own level is
    // 0.354, so 0.005 means about 37 dB of attenuation, measured after 12000 frames of settling.
    EXPECT_LT(rms(out.channel(0) + 12000, 12000), 0.005);
    EXPECT_LT(rms(out.channel(1) + 12000, 12000), 0.005);

    // Six all-pass stages leave the level of every frequency alone.
    PhaserEffect wet;
    set(wet, "depth", 0.0f), set(wet, "feedback", 0.0f), set(wet, "mix", 1.0f);
    const AudioBuffer low = sine(2, 24000, 150.0, 48000.0, 0.5f);
    const AudioBuffer wetOut = prepare_and_render(wet, low, 256);
    EXPECT_NEAR(rms(wetOut.channel(0) + 12000, 12000), rms(low.channel(0) + 12000, 12000), 0.005);
}

TEST(PhaserEffect, StaysStableAtLowSampleRates) {
    // The notch used to be allowed up to 15 kHz, above Nyquist at these rates.
    for (double rate : {8000.0, 16000.0, 22050.0}) {
        // The requested 8 kHz is twice Nyquist at the lowest rate, and full depth sweeps around
        // it.
        PhaserEffect fx;
        set(fx, "rate_hz", 6.0f), set(fx, "depth", 1.0f), set(fx, "freq_hz", 8000.0f);
        set(fx, "feedback", 0.9f), set(fx, "mix", 1.0f);
        const int frames = static_cast<int>(rate * 2);
        const AudioBuffer in = noise(2, frames, 1, 0.5f);
        const AudioBuffer out = prepare_and_render(fx, in, 256, 2, rate);
        ASSERT_TRUE(all_finite(out)) << rate;
        // Feedback of 0.9 makes loud resonances legitimate, so the bound is loose; a diverging
        // filter would pass 20 or turn non-finite within the two seconds rendered.
        EXPECT_LT(peak(out.channel(0), frames), 20.0f) << rate;
    }
}

TEST(HaasEffect, ZeroDelayCrossFeedsTheLastSampleInsteadOfTheOldest) {
    HaasEffect fx;
    set(fx, "delay_ms", 0.0f), set(fx, "width", 1.0f), set(fx, "mix", 1.0f);
    AudioBuffer in(2, 2048);
    in.channel(0)[100] = 1.0f; // left only
    const AudioBuffer out = prepare_and_render(fx, in, 256);
    EXPECT_NEAR(out.channel(0)[100], 1.0f, 1e-6f);
    EXPECT_NEAR(out.channel(1)[101], -1.0f, 1e-6f); // one sample later, subtracted
    EXPECT_NEAR(peak(out.channel(1) + 102, 1946), 0.0f, 1e-6f);
}

} // namespace
} // namespace vireon::engine::testing
