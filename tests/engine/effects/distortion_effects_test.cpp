/*
 * Checks the distortion effects against exact copies, closed-form values and each other. Sine and
 * noise inputs show whether neutral settings pass the signal and whether oversampling keeps wet
 * and dry aligned while lowering aliasing. A constant input exposes the shaping curve alone, and
 * an empty input list shows what happens when nothing is connected.
 */
#include "effect_registry.h"
#include "signal_test_support.h"

#include "engine/effects/distortion/bit_crusher_effect.h"
#include "engine/effects/distortion/distortion_effect.h"
#include "engine/effects/distortion/saturator_effect.h"
#include "engine/effects/distortion/wavefolder_effect.h"

namespace vireon::engine::testing {

namespace {

TEST(SaturatorEffect, DriveZeroPassesAndOversampledCopyStaysAligned) {
    const AudioBuffer in = sine(2, 9600, 5000.0, 48000.0, 0.5f);
    SaturatorEffect plain;
    set(plain, "drive_db", 0.0f), set(plain, "mix", 1.0f);
    EXPECT_EQ(prepare_and_render(plain, in, 256).samples, in.samples);

    // With the 4x filters the wet copy is the input at full level, 15 frames
    // late, and the dry path is late by as much: half and half gives no comb.
    SaturatorEffect os;
    set(os, "drive_db", 0.0f), set(os, "mix", 0.5f), set(os, "oversample", 4.0f);
    const AudioBuffer out = prepare_and_render(os, in, 256);
    // Starting at 500 leaves out the filters' start-up and keeps i - 15 in range. At 5 kHz, 15
    // frames are about 1.56 periods, so an undelayed dry half would cancel most of the wet half
    // and miss the tolerance by far.
    for (int c = 0; c < 2; ++c)
        for (int i = 500; i < 9600; ++i)
            ASSERT_NEAR(out.channel(c)[i], in.channel(c)[i - 15], 5e-3f) << i;
    EXPECT_EQ(os.latency(), 0); // fixed, whatever the knobs
}

TEST(DistortionFamily, OversampleTwoAndThreeSoundLikeFour) {
    const AudioBuffer in = noise(2, 5000, 1, 0.5f);
    for (int effect = 0; effect < 3; ++effect) {
        std::vector<float> rendered[3];
        for (int f = 2; f <= 4; ++f) {
            std::unique_ptr<DeviceNode> fx;
            if (effect == 0) fx = std::make_unique<DistortionEffect>();
            if (effect == 1) fx = std::make_unique<SaturatorEffect>();
            if (effect == 2) fx = std::make_unique<WavefolderEffect>();
            set(*fx, "oversample", static_cast<float>(f));
            // Factors 2, 3 and 4 go to slots 0, 1 and 2; the comparisons below are bit-exact, with
            // factor 4 as the reference.
            rendered[f - 2] = prepare_and_render(*fx, in, 700).samples;
        }
        EXPECT_EQ(rendered[0], rendered[2]) << effect;
        EXPECT_EQ(rendered[1], rendered[2]) << effect;
    }
}

TEST(DistortionEffect, OversamplingCutsAliasing) {
    // A hard-driven 7 kHz tone: its 5th harmonic (35 kHz) folds to 13 kHz at
    // the base rate; at 4x it is filtered out before decimation.
    const AudioBuffer in = sine(1, 48000, 7000.0, 48000.0, 0.8f);
    double alias[2];
    for (int os = 0; os < 2; ++os) {
        DistortionEffect fx;
        set(fx, "drive_db", 18.0f), set(fx, "shape", 0.0f), set(fx, "tone_hz", 20000.0f);
        set(fx, "mix", 1.0f), set(fx, "oversample", os ? 4.0f : 1.0f);
        const AudioBuffer out = prepare_and_render(fx, in, 512, 1);
        // Dropping the first 4800 frames leaves the settled part. The 43200 frames left hold whole
        // cycles of both tones, 6300 at 7 kHz and 11700 at 13 kHz, so the loud fundamental does
        // not leak into the reading.
        alias[os] = tone_level(out.channel(0) + 4800, 43200, 13000.0);
    }
    // The alias must be plainly there without oversampling, or the tenfold drop asked for next
    // would prove nothing.
    EXPECT_GT(alias[0], 0.01);
    EXPECT_LT(alias[1], alias[0] * 0.1);
}

TEST(DistortionEffect, ShapesEvenAtZeroDrive) {
    DistortionEffect fx;
    set(fx, "drive_db", 0.0f), set(fx, "mix", 1.0f), set(fx, "tone_hz", 20000.0f);
    // A constant has no harmonics to filter, so the last frame shows the curve itself: about 0.237
    // + 0.358 = 0.595, well under the 0.9 that went in.
    AudioBuffer dc(1, 4800);
    std::fill_n(dc.channel(0), 4800, 0.9f);
    const AudioBuffer out = prepare_and_render(fx, dc, 256);
    // Half soft (tanh) and half hard clip: 0.5 * 0.9 / 1.9 + 0.5 * tanh(0.9).
    EXPECT_NEAR(out.channel(0)[4799], 0.5f * 0.9f / 1.9f + 0.5f * std::tanh(0.9f), 1e-4f);
}

TEST(Wavefold, ReflectsThenInverts) {
    EXPECT_FLOAT_EQ(wavefold(0.7f, 0.0f), 0.7f);
    EXPECT_FLOAT_EQ(wavefold(1.5f, 0.0f), 0.5f);
    // Reflection takes 4 to 2 - 4 = -2, still outside the range; the expected -0.5 is its
    // reciprocal, whereas a second reflection would give 0.
    EXPECT_FLOAT_EQ(wavefold(4.0f, 0.0f), -0.5f);
    EXPECT_FLOAT_EQ(wavefold(-1.5f, 0.0f), -0.5f);
    EXPECT_FLOAT_EQ(wavefold(4.0f, 1.0f), 0.0f); // enough reflections: 4 -> -2 -> 0
}

TEST(BitCrusherEffect, SixteenBitsIsNearlyTransparentAndDecimateHolds) {
    const AudioBuffer in = noise(2, 4096, 1, 0.5f);
    BitCrusherEffect fine;
    set(fine, "bits", 16.0f), set(fine, "decimate", 1.0f), set(fine, "mix", 1.0f);
    const AudioBuffer out = prepare_and_render(fine, in, 256);
    // One step at 16 bits is 1/32768, so rounding may miss by half a step; the 1e-7 covers float
    // error.
    for (size_t i = 0; i < in.samples.size(); ++i)
        ASSERT_NEAR(out.samples[i], in.samples[i], 0.5f / 32768.0f + 1e-7f);

    BitCrusherEffect held;
    set(held, "bits", 16.0f), set(held, "decimate", 16.0f), set(held, "mix", 1.0f);
    const AudioBuffer h = prepare_and_render(held, in, 100);
    // Blocks of 100 do not line up with holds of 16: frames 96 to 111 span a block edge, so frame
    // 100 must still repeat frame 96. The hold position therefore has to survive from one process
    // call to the next.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i) ASSERT_EQ(h.channel(c)[i], h.channel(c)[i - i % 16]) << i;
}

TEST(DistortionFamily, MissingInputClearsOrRendersSilence) {
    DistortionEffect distortion;
    SaturatorEffect saturator;
    WavefolderEffect wavefolder;
    BitCrusherEffect crusher;
    for (DeviceNode* fx :
         std::initializer_list<DeviceNode*>{&distortion, &saturator, &wavefolder, &crusher}) {
        fx->prepare(48000.0, 64);
        AudioBuffer out(2, 64);
        // The output starts non-zero, so silence afterwards proves that process wrote it.
        std::fill(out.samples.begin(), out.samples.end(), 0.25f);
        ProcessContext ctx;
        ctx.frames = 64;
        fx->process(ctx, {}, out);
        EXPECT_EQ(peak(out.channel(0), 64), 0.0f) << fx->typeId();
        EXPECT_EQ(peak(out.channel(1), 64), 0.0f) << fx->typeId();
    }
}

} // namespace
} // namespace vireon::engine::testing
