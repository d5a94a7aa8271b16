#include "effect_registry.h"
#include "signal_test_support.h"

#include "engine/dsp/biquad.h"
#include "engine/effects/filter/auto_filter_effect.h"
#include "engine/effects/filter/comb_effect.h"
#include "engine/effects/filter/eq_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace vireon::engine::testing {

namespace {

constexpr double kFilterRate = 48000.0;

// Impulse response of `effect` (left channel), `frames` long.
std::vector<float> impulse_response(DeviceNode& effect, int frames, double rate = kFilterRate) {
    effect.prepare(rate, 512);
    const AudioBuffer out = render(effect, impulse(1, frames), 512, 2, rate);
    return {out.channel(0), out.channel(0) + frames};
}

TEST(EqEffect, FlatSettingsPassTheInputUnchanged) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        EqEffect eq;
        eq.prepare(rate, 256);
        const AudioBuffer in = noise(2, 4096, 3);
        const AudioBuffer out = render(eq, in, 256, 2, rate);
        for (size_t i = 0; i < in.samples.size(); ++i)
            ASSERT_NEAR(out.samples[i], in.samples[i], 1e-6) << "rate " << rate << " at " << i;
    }
}

struct EqCase {
    const char* knob1;
    float value1;
    const char* knob2;
    float value2;
    const char* knob3;
    float value3;
    double frequency;
    double expectedDb;
    double toleranceDb;
};

class EqResponse : public ::testing::TestWithParam<EqCase> {};

TEST_P(EqResponse, LandsWhereTheKnobsSay) {
    const EqCase& c = GetParam();
    EqEffect eq;
    ASSERT_TRUE(set(eq, c.knob1, c.value1));
    if (c.knob2) {
        ASSERT_TRUE(set(eq, c.knob2, c.value2));
    }
    if (c.knob3) {
        ASSERT_TRUE(set(eq, c.knob3, c.value3));
    }
    const auto ir = impulse_response(eq, 65536);
    EXPECT_NEAR(response_db(ir.data(), 65536, c.frequency, kFilterRate), c.expectedDb,
                c.toleranceDb)
        << c.knob1 << " at " << c.frequency << " Hz";
}

INSTANTIATE_TEST_SUITE_P(
    Bands, EqResponse,
    ::testing::Values(
        // Low shelf: full gain well below, none well above.
        EqCase{"low_gain", 12.0f, "low_freq", 100.0f, nullptr, 0, 20.0, 12.0, 0.3},
        EqCase{"low_gain", 12.0f, "low_freq", 100.0f, nullptr, 0, 5000.0, 0.0, 0.1},
        EqCase{"low_gain", -12.0f, "low_freq", 100.0f, nullptr, 0, 100.0, -6.0, 0.5},
        // Bells: the gain at the centre, flat two octaves and more away.
        EqCase{"mid1_gain", -9.0f, "mid1_freq", 1000.0f, "mid1_q", 2.0f, 1000.0, -9.0, 0.05},
        EqCase{"mid1_gain", -9.0f, "mid1_freq", 1000.0f, "mid1_q", 2.0f, 4000.0, 0.0, 0.3},
        EqCase{"mid2_gain", 6.0f, "mid2_freq", 6000.0f, "mid2_q", 4.0f, 6000.0, 6.0, 0.05},
        EqCase{"mid2_gain", 6.0f, "mid2_freq", 6000.0f, "mid2_q", 4.0f, 1500.0, 0.0, 0.1},
        // High shelf.
        EqCase{"high_gain", 9.0f, "high_freq", 4000.0f, nullptr, 0, 18000.0, 9.0, 0.4},
        EqCase{"high_gain", 9.0f, "high_freq", 4000.0f, nullptr, 0, 200.0, 0.0, 0.05},
        // Output gain everywhere.
        EqCase{"output_gain", -6.0f, nullptr, 0, nullptr, 0, 300.0, -6.0, 0.01},
        EqCase{"output_gain", -6.0f, nullptr, 0, nullptr, 0, 9000.0, -6.0, 0.01}));

TEST(EqEffect, FrequencyAboveTheLimitIsTreatedAsTheLimit) {
    // At 32 kHz, 20 kHz lands at 0.45 × 32000 = 14400 Hz.
    EqEffect a, b;
    for (EqEffect* eq : {&a, &b}) {
        eq->prepare(32000.0, 256);
        set(*eq, "high_gain", 6.0f);
    }
    set(a, "high_freq", 20000.0f);
    set(b, "high_freq", 14400.0f);
    const AudioBuffer in = noise(2, 2048, 5);
    EXPECT_EQ(render(a, in, 256, 2, 32000.0).samples, render(b, in, 256, 2, 32000.0).samples);
}

// A bell turned up while a tone at its pitch plays glides in, without a click.
TEST(EqEffect, KnobsTurnedWhilePlayingDoNotClick) {
    struct Case {
        const char* knob;
        float from, to;
    };
    const Case cases[] = {{"mid1_gain", 0.0f, 12.0f},
                          {"mid1_gain", 18.0f, -18.0f},
                          {"low_gain", -18.0f, 18.0f},
                          {"output_gain", 0.0f, -24.0f}};
    for (const Case& c : cases) {
        for (const int block : {512, 64}) {
            EqEffect eq;
            uint32_t freq = 0;
            ASSERT_TRUE(eq.find_knob("mid1_freq", &freq));
            eq.set_knob(freq, 1000.0f);
            const double roughness = knob_turn_roughness(eq, c.knob, c.from, c.to, block);
            EXPECT_LT(roughness, 2.0)
                << c.knob << " " << c.from << " -> " << c.to << ", blocks of " << block;
        }
    }
}

TEST(EqEffect, KnobChangeRecomputesBetweenBlocks) {
    EqEffect eq;
    eq.prepare(kFilterRate, 256);
    const AudioBuffer in = sine(1, 256, 1000.0, kFilterRate, 0.5f);
    render(eq, in, 256); // flat
    uint32_t gain = 0;
    ASSERT_TRUE(eq.find_knob("output_gain", &gain));
    const Event e = knob_event(gain, 20.0f * std::log10(0.5f));
    // The change glides in over kGlideFrames (two blocks here), then holds:
    // a quarter of the way (in dB) after 128 frames.
    const AudioBuffer gliding = render(eq, in, 256, 2, kFilterRate, std::span<const Event>(&e, 1));
    EXPECT_NEAR(gliding.channel(1)[127],
                std::pow(10.0f, 0.25f * std::log10(0.5f)) * in.channel(0)[127], 1e-5);
    render(eq, in, 256);
    const AudioBuffer out = render(eq, in, 256);
    for (int i = 0; i < 256; ++i) ASSERT_NEAR(out.channel(1)[i], 0.5f * in.channel(0)[i], 1e-6);
}

// The EQ as four cookbook biquads in series per channel, every band run on
// every sample, then the output gain: the reference for the effect's samples.
struct EqReference {
    struct Band {
        float hz, db, q; // knob values are floats
    };
    std::array<Band, 4> bands{
        {{80.0f, 0.0f, 0.7f}, {400.0f, 0.0f, 1.0f}, {2500.0f, 0.0f, 1.0f}, {10000.0f, 0.0f, 0.7f}}};
    float outputDb = 0.0f;
    std::array<std::array<dsp::BiquadState, 2>, 4> state{};

    AudioBuffer run(const AudioBuffer& in, int outChannels, double rate) {
        std::array<dsp::BiquadCoefficients, 4> c;
        for (int b = 0; b < 4; ++b) {
            const double hz = std::clamp(static_cast<double>(bands[b].hz), 10.0, 0.45 * rate);
            c[b] = b == 0   ? dsp::cookbook::low_shelf(hz, rate, bands[b].db, bands[b].q)
                   : b == 3 ? dsp::cookbook::high_shelf(hz, rate, bands[b].db, bands[b].q)
                            : dsp::cookbook::peaking(hz, rate, bands[b].db, bands[b].q);
        }
        const float gain = dsp::db_to_gain(outputDb);
        AudioBuffer out(outChannels, in.frames);
        for (int ch = 0; ch < outChannels; ++ch) {
            const float* x = in.channel(std::min(ch, in.channels - 1));
            for (int i = 0; i < in.frames; ++i) {
                double y = x[i];
                for (int b = 0; b < 4; ++b) y = state[b][ch].process(c[b], y);
                out.channel(ch)[i] = static_cast<float>(y) * gain;
            }
        }
        return out;
    }
};

// Knob settings in turn, on stereo, mono-into-stereo and mono: bands at 0 dB
// (skipped while their memory is zero), a bell turned up, then back to 0 dB
// with its memory still ringing, then silence. Every sample equals the
// reference's.
TEST(EqEffect, SamplesEqualFourCookbookBiquadsInSeries) {
    struct Step {
        const char* knob;
        float value;
    };
    const Step steps[] = {{"low_gain", -1.5f},
                          {"high_gain", 1.5f},
                          {"mid1_gain", 6.0f},
                          {"mid1_gain", 0.0f},
                          {"output_gain", -3.0f}};
    struct Layout {
        int in, out;
    };
    for (const Layout layout : {Layout{2, 2}, Layout{1, 2}, Layout{1, 1}}) {
        SCOPED_TRACE(layout.in * 10 + layout.out);
        EqEffect eq;
        eq.prepare(kFilterRate, 256);
        EqReference reference;
        uint32_t seed = 11;
        // Exactly, or (after a knob has glided where the reference stepped)
        // within what is left of the glide's difference.
        const auto compare = [&](const AudioBuffer& in, float tolerance) {
            const AudioBuffer got = render(eq, in, 256, layout.out);
            const AudioBuffer want = reference.run(in, layout.out, kFilterRate);
            for (size_t i = 0; i < want.samples.size(); ++i) {
                if (tolerance == 0.0f)
                    ASSERT_EQ(got.samples[i], want.samples[i]) << i;
                else
                    ASSERT_NEAR(got.samples[i], want.samples[i], tolerance) << i;
            }
        };
        const auto settle = [&](const AudioBuffer& in) {
            render(eq, in, 256, layout.out);
            reference.run(in, layout.out, kFilterRate);
        };
        compare(noise(layout.in, 1000, seed++), 0.0f);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.knob);
            ASSERT_TRUE(set(eq, step.knob, step.value));
            const std::string id = step.knob;
            const int band = id.starts_with("low") ? 0 : id.starts_with("mid1") ? 1 : 3;
            if (id == "output_gain")
                reference.outputDb = step.value;
            else
                reference.bands[band].db = step.value;
            settle(noise(layout.in, 12000, seed++));
            compare(noise(layout.in, 1000, seed++), 1e-5f);
        }
        settle(AudioBuffer(layout.in, 12000));
        compare(AudioBuffer(layout.in, 3000), 0.0f);
    }
}

TEST(AutoFilterEffect, StillSettingsAreALowPassAtTheCutoff) {
    AutoFilterEffect filter;
    set(filter, "depth", 0.0f);
    set(filter, "resonance", 0.0f); // k = 2: -6 dB at the cutoff
    set(filter, "cutoff", 1000.0f);
    const auto ir = impulse_response(filter, 32768);
    EXPECT_NEAR(response_db(ir.data(), 32768, 100.0, kFilterRate), 0.0, 0.1);
    EXPECT_NEAR(response_db(ir.data(), 32768, 1000.0, kFilterRate), -6.02, 0.1);
    // 12 dB per octave well above the cutoff.
    const double at4k = response_db(ir.data(), 32768, 4000.0, kFilterRate);
    const double at8k = response_db(ir.data(), 32768, 8000.0, kFilterRate);
    EXPECT_LT(at4k, -22.0);
    EXPECT_NEAR(at4k - at8k, 12.0, 1.5);
}

TEST(AutoFilterEffect, ResonancePeaksAtTheCutoffAndFullResonanceIsCapped) {
    AutoFilterEffect a, b;
    for (AutoFilterEffect* f : {&a, &b}) {
        set(*f, "depth", 0.0f);
        set(*f, "cutoff", 2000.0f);
    }
    set(a, "resonance", 1.0f);
    set(b, "resonance", 0.98f);
    const auto ira = impulse_response(a, 32768);
    const auto irb = impulse_response(b, 32768);
    EXPECT_EQ(ira, irb);
    EXPECT_NEAR(peak_frequency(ira.data(), 32768, kFilterRate), 2000.0, 5.0);
    // k = 0.04: the peak stands 1 / k = 25 (28 dB) above the pass band.
    EXPECT_NEAR(response_db(ira.data(), 32768, 2000.0, kFilterRate), 27.96, 0.5);
}

TEST(AutoFilterEffect, SweepAndEnvelopeMoveTheCutoff) {
    // A 4 kHz tone through a 500 Hz low-pass: the envelope opens the filter.
    const AudioBuffer tone = sine(2, 48000, 4000.0, kFilterRate, 0.8f);
    auto level = [&](float envelope, float depth) {
        AutoFilterEffect filter;
        filter.prepare(kFilterRate, 512);
        set(filter, "cutoff", 500.0f);
        set(filter, "depth", depth);
        set(filter, "envelope", envelope);
        const AudioBuffer out = render(filter, tone, 512);
        return std::vector<double>{rms(out.channel(0) + 12000, 2400),
                                   rms(out.channel(0) + 24000, 2400)};
    };
    const auto still = level(0.0f, 0.0f);
    const auto opened = level(4.0f, 0.0f);
    EXPECT_GT(opened[0], 4.0 * still[0]);
    // Depth 2 octaves at 1 Hz: a quarter cycle in, the cutoff is 2 octaves up;
    // three quarters in, 2 octaves down.
    const auto swept = level(0.0f, 2.0f);
    EXPECT_GT(swept[0], 3.0 * still[0]);
    EXPECT_LT(swept[1], still[1]);
}

TEST(AutoFilterEffect, SweepDoesNotDependOnTheBlockSize) {
    // Single-frame blocks take the sweep's value afresh every frame; long
    // blocks advance it within the block.
    auto run = [](int block) {
        AutoFilterEffect filter;
        filter.prepare(kFilterRate, block);
        set(filter, "rate", 20.0f);
        set(filter, "depth", 4.0f);
        set(filter, "resonance", 0.9f);
        return render(filter, noise(2, 96000, 8, 0.5f), block);
    };
    const AudioBuffer exact = run(1), blocked = run(4096);
    double worst = 0.0;
    for (size_t i = 0; i < exact.samples.size(); ++i)
        worst =
            std::max(worst, static_cast<double>(std::fabs(exact.samples[i] - blocked.samples[i])));
    EXPECT_LT(worst, 1e-5);
}

TEST(CombEffect, DelaysByOnePeriodWithLinearInterpolation) {
    // 440 Hz at 48 kHz: 109.09 samples. Full damping leaves no feedback, so the
    // wet signal is a single echo one period late.
    CombEffect comb;
    set(comb, "mix", 1.0f);
    set(comb, "damping", 1.0f);
    const auto ir = impulse_response(comb, 1024);
    // The read position is a float near the line length: about 1e-4 of resolution.
    const float t = 48000.0f / 440.0f - 109.0f;
    EXPECT_NEAR(ir[109], 1.0f - t, 1e-4);
    EXPECT_NEAR(ir[110], t, 1e-4);
    for (int i = 0; i < 1024; ++i)
        if (i != 109 && i != 110) {
            ASSERT_EQ(ir[i], 0.0f) << i;
        }
}

TEST(CombEffect, RingsAtItsFrequency) {
    CombEffect comb;
    set(comb, "mix", 1.0f);
    set(comb, "feedback", 0.95f);
    set(comb, "frequency_hz", 440.0f);
    const auto ir = impulse_response(comb, 65536);
    // Peaks stand at every multiple of 440 Hz (and DC); damping makes the first the tallest
    // and its phase lag pulls the pitch down a little.
    EXPECT_NEAR(peak_frequency(ir.data(), 65536, kFilterRate, 200.0), 440.0, 4.4);
}

TEST(CombEffect, MoreDampingMakesTheTailDarker) {
    // High-frequency share of the tail: energy of the first difference over
    // the energy, after the first echo.
    auto brightness = [](float damping) {
        CombEffect comb;
        set(comb, "mix", 1.0f);
        set(comb, "feedback", 0.9f);
        set(comb, "frequency_hz", 200.0f);
        set(comb, "damping", damping);
        const auto ir = impulse_response(comb, 24000);
        double e = 0.0, d = 0.0;
        for (int i = 300; i < 24000; ++i) {
            e += static_cast<double>(ir[i]) * ir[i];
            d += static_cast<double>(ir[i] - ir[i - 1]) * (ir[i] - ir[i - 1]);
        }
        return d / e;
    };
    const double bright = brightness(0.0f), mid = brightness(0.3f), dark = brightness(0.8f);
    EXPECT_GT(bright, mid);
    EXPECT_GT(mid, 2.0 * dark);
}

TEST(CombEffect, MixZeroIsAPassThroughAndResetDoesNotGlide) {
    CombEffect comb;
    comb.prepare(kFilterRate, 256);
    set(comb, "mix", 0.0f);
    const AudioBuffer in = noise(2, 2048, 9);
    EXPECT_EQ(render(comb, in, 256).samples, in.samples);

    set(comb, "mix", 1.0f);
    comb.reset();
    // Fully wet from the first frame: nothing has come round yet.
    const AudioBuffer out = render(comb, impulse(2, 64), 64);
    EXPECT_EQ(out.channel(0)[0], 0.0f);
    EXPECT_EQ(out.channel(1)[0], 0.0f);
}

TEST(CombEffect, KeepsRingingWithoutInput) {
    CombEffect comb;
    comb.prepare(kFilterRate, 256);
    set(comb, "mix", 1.0f);
    set(comb, "feedback", 0.9f);
    render(comb, impulse(2, 256), 256);
    AudioBuffer out(2, 256);
    ProcessContext ctx;
    ctx.frames = 256;
    comb.process(ctx, {}, out);
    EXPECT_GT(peak(out.channel(0), 256), 0.1f);
}

} // namespace
} // namespace vireon::engine::testing
