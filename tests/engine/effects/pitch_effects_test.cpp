/*
 * Checks three pitch effects through the levels that tone_level or rms finds in a rendered sine,
 * and checks the settings that should leave the input alone. Level measurements skip the start of
 * the render, where detectors and windows are still filling. The spans given to tone_level hold
 * whole cycles of the tones involved, so one frequency does not leak into the reading of another.
 */
#include "effect_registry.h"
#include "signal_test_support.h"

#include "engine/effects/pitch/octaver_effect.h"
#include "engine/effects/pitch/pitch_shifter_effect.h"
#include "engine/effects/pitch/vocoder_effect.h"

namespace vireon::engine::testing {

namespace {

TEST(OctaverEffect, NeutralSettingsPass) {
    const AudioBuffer in = sine(2, 4800, 220.0, 48000.0, 0.5f);
    OctaverEffect noSub;
    set(noSub, "sub_level", 0.0f);
    const AudioBuffer a = prepare_and_render(noSub, in, 256);
    OctaverEffect dry;
    set(dry, "mix", 0.0f);
    const AudioBuffer b = prepare_and_render(dry, in, 256);
    for (size_t i = 0; i < in.samples.size(); ++i) {
        ASSERT_NEAR(a.samples[i], in.samples[i], 1e-6f);
        ASSERT_EQ(b.samples[i], in.samples[i]);
    }
}

TEST(OctaverEffect, SubRunsAtHalfTheDetectedFundamental) {
    OctaverEffect fx;
    set(fx, "sub_level", 1.0f), set(fx, "tone", 0.0f), set(fx, "mix", 1.0f);
    const AudioBuffer in = sine(2, 48000, 480.0, 48000.0, 0.5f); // 100-frame period
    const AudioBuffer out = prepare_and_render(fx, in, 256);
    std::vector<float> sub(48000);
    // The dry signal stays in the output at full mix, so subtracting it leaves the sub alone: 240
    // Hz, half of the 480 Hz input.
    for (int i = 0; i < 48000; ++i) sub[i] = out.channel(0)[i] - in.channel(0)[i];
    EXPECT_NEAR(tone_level(sub.data() + 4800, 43200, 240.0), 0.5, 0.02);
    EXPECT_LT(tone_level(sub.data() + 4800, 43200, 480.0), 0.02);
}

TEST(OctaverEffect, StartsAt960HzAndToneOneIsASquare) {
    OctaverEffect fx;
    set(fx, "sub_level", 1.0f), set(fx, "tone", 1.0f), set(fx, "mix", 1.0f);
    const AudioBuffer silence(2, 100);
    const AudioBuffer out = prepare_and_render(fx, silence, 256);
    // No crossings: 0.02 cycles per frame, a square of +-0.3.
    for (int i = 0; i < 100; ++i) {
        // At frame 49 the phase has gone 50 × 0.02 = 1 cycle; the 1e-5 keeps a float just short of
        // 1 from missing the wrap.
        const float phase = 0.02f * (i + 1) - std::floor(0.02f * (i + 1) + 1e-5f);
        // Right on an edge, accumulated rounding decides the sign, so frames 24, 49, 74 and 99 are
        // not compared.
        if (std::fabs(phase) < 1e-3f || std::fabs(phase - 0.5f) < 1e-3f) continue;
        ASSERT_FLOAT_EQ(out.channel(0)[i], phase < 0.5f ? 0.3f : -0.3f) << i;
    }
}

TEST(PitchShifterEffect, OctaveUpDoublesTheFrequency) {
    PitchShifterEffect fx;
    set(fx, "cents", 1200.0f), set(fx, "mix", 1.0f);
    const AudioBuffer in = sine(2, 48000, 500.0, 48000.0, 0.5f);
    const AudioBuffer out = prepare_and_render(fx, in, 256);
    // 4800 frames are 100 ms at 48 kHz; the levels below skip two such windows.
    EXPECT_EQ(fx.window(), 4800);
    const double up = tone_level(out.channel(0) + 9600, 38400, 1000.0);
    EXPECT_GT(up, 0.25);
    EXPECT_GT(up, 5.0 * tone_level(out.channel(0) + 9600, 38400, 500.0));
}

TEST(PitchShifterEffect, BelowHalfACentIsTheDryInput) {
    PitchShifterEffect fx;
    set(fx, "cents", 0.4f), set(fx, "mix", 1.0f);
    const AudioBuffer in = noise(2, 6000, 1, 0.5f);
    // Even fully wet, a shift of 0.4 cents has to give back the input sample for sample.
    EXPECT_EQ(prepare_and_render(fx, in, 256).samples, in.samples);
}

TEST(VocoderEffect, VowelPositionsAndBandEdges) {
    float gains[VocoderEffect::kMaxBands];
    VocoderEffect::vowel_gains(1.0f, gains);
    for (int b = 0; b < 12; ++b) EXPECT_FLOAT_EQ(gains[b], VocoderEffect::kVowelTable[4].gains[b]);
    // Positions 0 to 1 span table entries 0 to 4, so 0.5 lands on entry 2 with no blending.
    VocoderEffect::vowel_gains(0.5f, gains);
    for (int b = 0; b < 12; ++b) EXPECT_FLOAT_EQ(gains[b], VocoderEffect::kVowelTable[2].gains[b]);
    EXPECT_STREQ(VocoderEffect::kVowelTable[2].name, "Ee");
    EXPECT_EQ(VocoderEffect::top_edge(44100.0), 6500.0);
    EXPECT_EQ(VocoderEffect::top_edge(48000.0), 6500.0);
    // 3600 is 0.45 of the 8 kHz rate; at the higher rates that fraction lies above the 6500 Hz
    // cap.
    EXPECT_DOUBLE_EQ(VocoderEffect::top_edge(8000.0), 3600.0);
}

TEST(VocoderEffect, VowelShapesTheSpectrum) {
    // "Ah" favours the low bands, "Ee" the middle ones: compare a tone in band 1
    // (about 300 Hz) with one in band 6 (about 1700 Hz).
    const auto level = [](float vowel, double freq) {
        VocoderEffect fx;
        set(fx, "vowel", vowel), set(fx, "mix", 1.0f);
        const AudioBuffer in = sine(2, 48000, freq, 48000.0, 0.5f);
        const AudioBuffer out = prepare_and_render(fx, in, 256);
        EXPECT_TRUE(all_finite(out));
        return rms(out.channel(0) + 9600, 38400);
    };
    // Each tone is compared with itself under the other vowel, so level differences between the
    // bands do not matter; 1.25 is about 2 dB.
    EXPECT_GT(level(0.0f, 300.0), 1.25 * level(0.5f, 300.0));
    EXPECT_GT(level(0.5f, 1700.0), 1.25 * level(0.0f, 1700.0));

    const AudioBuffer in = noise(2, 4800, 1, 0.5f);
    VocoderEffect dry;
    set(dry, "mix", 0.0f);
    const AudioBuffer passed = prepare_and_render(dry, in, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4800; ++i) ASSERT_EQ(passed.channel(c)[i], in.channel(c)[i]);
}

} // namespace
} // namespace vireon::engine::testing
