// Oscillator, wavetable, LFO, noise and filter on rendered numbers.

#include "engine/fft.h"
#include "engine/instruments/wavetable_node.h"
#include "module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

namespace vireon::engine::testing {
namespace {

// Nine semitones below 440 Hz: 440 × 2^(-9/12). The oscillators play this when pitch and tuning
// are 0.
constexpr double kMiddleC = 261.6255653005986;

// A control signal held at one value, for the pitch, FM and cutoff inputs.
std::vector<float> constant(int frames, float value) {
    return std::vector<float>(frames, value);
}

// Starts at phase 0, so the first sample is 0.
std::vector<float> sine(int frames, double hz, double rate, float amplitude = 1.0f) {
    std::vector<float> x(frames);
    for (int i = 0; i < frames; ++i)
        x[i] = amplitude * static_cast<float>(std::sin(6.283185307179586 * hz * i / rate));
    return x;
}

// Renders `frames` frames in blocks of 256 with the same input in every block.
std::vector<float> render(ModuleRig& rig, int frames, const std::vector<float>& input = {},
                          const std::vector<float>& second = {}) {
    std::vector<float> all;
    for (int start = 0; start < frames; start += 256) {
        // The last block may be short: 48000 frames are 187 blocks of 256 and one of 128. Inputs
        // that are given must hold at least `frames` samples, because they are sliced without a
        // check.
        const int n = std::min(256, frames - start);
        std::vector<std::vector<float>> inputs;
        // Inputs go by position. When only the second is given, an empty vector holds the first
        // place so that the signal does not slide into the wrong input.
        if (!input.empty() || !second.empty())
            inputs.push_back(input.empty() ? std::vector<float>{}
                                           : std::vector<float>(input.begin() + start,
                                                                input.begin() + start + n));
        if (!second.empty())
            inputs.emplace_back(second.begin() + start, second.begin() + start + n);
        const auto part = rig.run(n, inputs);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(OscillatorModule, PlaysItsPitchOnEveryWaveform) {
    struct Case {
        float waveform, coarse, pitch;
        double hz;
    };
    // Coarse counts semitones and the pitch input octaves, and the two add up. In the last row
    // 9/12 of an octave lifts middle C to 440 Hz, and coarse 7 then raises that by seven
    // semitones.
    const Case cases[] = {
        {2, 0, 0.0f, kMiddleC},
        {2, 12, 0.0f, 2 * kMiddleC},
        {0, 0, 1.0f, 2 * kMiddleC},
        {1, -12, 0.0f, kMiddleC / 2},
        {3, 0, 0.75f, kMiddleC * std::exp2(0.75)},
        {0, 7, 9.0f / 12, 440.0 * std::exp2(7.0 / 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "wave " << c.waveform << " coarse " << c.coarse);
        ModuleRig osc("vireon.mod.vco", {{"waveform", c.waveform}, {"coarse", c.coarse}});
        const auto out =
            render(osc, 48000, c.pitch != 0.0f ? constant(48000, c.pitch) : std::vector<float>{});
        // The tolerance is relative, about 0.005 Hz at middle C or 0.035 cents, so a slow drift in
        // the phase would show over the second rendered.
        EXPECT_NEAR(measured_frequency(out, 48000.0), c.hz, c.hz * 2e-5);
        EXPECT_NEAR(peak_of(out), 0.5f, 0.06f) << "level 0.5";
    }
    // Fine tuning and FM: +1 octave from FM input 0.5 at depth 2.
    ModuleRig fm("vireon.mod.vco", {{"fm_depth", 2.0f}, {"fine", 100.0f}});
    // The pitch input is left empty, which puts the 0.5 on the second input, the FM one.
    const auto out = render(fm, 48000, {}, constant(48000, 0.5f));
    // 0.5 × depth 2 is one octave and fine 100 is one semitone more, which gives about 554.4 Hz.
    EXPECT_NEAR(measured_frequency(out, 48000.0), 2 * kMiddleC * std::exp2(1.0 / 12), 0.02);
}

// Finds the strongest partial to the nearest bin, using the largest power of two that fits in the
// signal. Needs at least two samples, since the window divides by n - 1.
double peak_frequency(const std::vector<float>& x, double rate) {
    size_t n = 1;
    while (n * 2 <= x.size()) n *= 2;
    std::vector<std::complex<double>> bins(n);
    // The Hann window keeps a tone that falls between bins from smearing across the spectrum.
    for (size_t i = 0; i < n; ++i)
        bins[i] = x[i] * (0.5 - 0.5 * std::cos(6.283185307179586 * i / (n - 1)));
    engine::fft(bins, false);
    // Bin 0 is left out so that a constant offset cannot win, and so is the upper half, which
    // mirrors the lower for a real signal.
    size_t best = 1;
    for (size_t k = 1; k < n / 2; ++k)
        if (std::abs(bins[k]) > std::abs(bins[best])) best = k;
    return best * rate / n;
}

TEST(OscillatorModule, FrequencyIsClampedBelowTheRate) {
    for (double rate : {48000.0, 44100.0}) {
        ModuleRig osc("vireon.mod.vco", {{"waveform", 0}}, rate);
        // Twenty octaves above middle C would be about 274 MHz. The pitch must stop at 0.45 of the
        // rate: 21600 Hz at 48000 and 19845 Hz at 44100, checked to within one bin.
        const auto out = render(osc, 16384, constant(16384, 20.0f));
        EXPECT_NEAR(peak_frequency(out, rate), 0.45 * rate, rate / 16384) << rate;
    }
    ModuleRig low("vireon.mod.vco", {{"waveform", 1}});
    const auto out = render(low, 4800, constant(4800, -30.0f)); // 0.01 Hz at the lowest
    // Far too slow to measure as a frequency, so the last sample is compared with the triangle's
    // formula instead. After 4799 frames at 0.01 Hz the phase is about 0.001 and the value about
    // -0.498. An oscillator left unclamped would still sit at -0.5, outside the tolerance.
    EXPECT_NEAR(out.back(),
                0.5f * static_cast<float>(1.0 - 4.0 * std::fabs(4799 * 0.01 / 48000 - 0.5)), 1e-4f);
}

TEST(OscillatorModule, PulseEdgeIsBandLimitedAndResetRestarts) {
    ModuleRig osc("vireon.mod.vco", {{"waveform", 3}, {"level", 1.0f}});
    auto out = osc.run(64);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f) << "the step at phase 0 starts half-way, not at +1";
    EXPECT_GT(out[1], 0.9f);
    // Moves the phase on by a further 100 frames, so the equality below can hold only if reset()
    // really rewinds.
    osc.run(100);
    osc.node->reset();
    EXPECT_EQ(osc.run(64), out);
}

// Power of the partials that are not harmonics of f0 (the aliases), relative
// to the total, in dB.
double alias_level_db(const std::vector<float>& x, double f0, double rate) {
    const size_t n = x.size();
    std::vector<std::complex<double>> bins(n);
    for (size_t i = 0; i < n; ++i) {
        // Blackman-Harris: sidelobes below -92 dB.
        const double t = 6.283185307179586 * i / (n - 1);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        bins[i] = x[i] * w;
    }
    engine::fft(bins, false);
    double total = 0.0, alias = 0.0;
    // Starts at 1 to leave out the constant offset, which is neither a harmonic nor an alias.
    for (size_t k = 1; k < n / 2; ++k) {
        const double power = std::norm(bins[k]);
        const double hz = k * rate / n;
        // The multiple of f0 nearest to this bin. Below f0 / 2 it is 0, so power down there counts
        // as alias once it is more than six bins from zero.
        const double harmonic = std::round(hz / f0) * f0;
        total += power;
        // A windowed partial spreads over a few bins, so six on each side still belong to the
        // harmonic; with 32768 points at 48000 Hz that is about 8.8 Hz.
        if (std::fabs(hz - harmonic) > 6 * rate / n) alias += power;
    }
    return 10.0 * std::log10(alias / total);
}

TEST(OscillatorModule, SawAliasingStaysLowAtAHighNote) {
    // Key 100 (2637 Hz): a naive saw folds 7 % of its power (-12 dB) back
    // below Nyquist; the band-limited steps must leave less than -25 dB.
    const float pitch = 40.0f / 12.0f;
    // The same 40 semitones as the pitch input, but in double precision, as the harmonics must
    // land on the right bins up to 24 kHz.
    const double f0 = kMiddleC * std::exp2(40.0 / 12.0);
    ModuleRig osc("vireon.mod.vco", {{"waveform", 2}});
    const auto out = render(osc, 32768, constant(32768, pitch));
    const double bandLimited = alias_level_db(out, f0, 48000.0);

    // The reference is a plain ramp at the same pitch and level with no treatment of its jumps, so
    // both figures pass through the same window and bin limits.
    std::vector<float> naive(32768);
    for (size_t i = 0; i < naive.size(); ++i) {
        const double t = std::fmod(i * f0 / 48000.0, 1.0);
        naive[i] = static_cast<float>(0.5 * (2.0 * t - 1.0));
    }
    const double plain = alias_level_db(naive, f0, 48000.0);
    // Measured: -28.5 dB against the naive saw's -11.9 dB.
    EXPECT_LT(bandLimited, -25.0);
    // Tied to the reference as well as to a fixed limit. The measured gap is 16.6 dB, so little
    // room is left above the 15 asked for.
    EXPECT_LT(bandLimited, plain - 15.0) << "naive saw " << plain << " dB";
}

TEST(WavetableModule, TableZeroIsASineOfPeakPointNineEight) {
    ModuleRig wave("vireon.mod.wavetable", {{"level", 0.5f}});
    const auto out = render(wave, 48000);
    // The table's peak of 0.98 times the level of 0.5.
    EXPECT_NEAR(peak_of(out), 0.49f, 1e-4f);
    EXPECT_NEAR(measured_frequency(out, 48000.0), kMiddleC, kMiddleC * 2e-5);
    EXPECT_NEAR(tone_amplitude(out, kMiddleC, 48000.0), 0.49, 0.002);
    // A sine has no second harmonic, so anything found here would come from the table or from
    // reading between its points.
    EXPECT_LT(tone_amplitude(out, 2 * kMiddleC, 48000.0), 1e-4);
}

// Harmonic amplitudes (relative to the fundamental) of the wavetable's output.
std::vector<double> harmonics(ModuleRig& wave, int count, float pitch) {
    const double f0 = kMiddleC * std::exp2(pitch);
    const auto out = render(wave, 48000, constant(48000, pitch));
    std::vector<double> h;
    // Dividing by the fundamental removes level and table scaling, so only the shape is compared.
    // Harmonic k is at h[k - 1], and h[0] is 1.
    const double fundamental = tone_amplitude(out, f0, 48000.0);
    for (int k = 1; k <= count; ++k)
        h.push_back(tone_amplitude(out, k * f0, 48000.0) / fundamental);
    return h;
}

TEST(WavetableModule, MorphsBetweenShapes) {
    ModuleRig last("vireon.mod.wavetable", {{"table", 1.0f}});
    const auto h7 = harmonics(last, 4, 0.0f); // shape 7: 1, 0.2, 0.33, 0.14
    EXPECT_NEAR(h7[1], 0.2, 0.005);
    EXPECT_NEAR(h7[2], 0.33, 0.005);
    EXPECT_NEAR(h7[3], 0.14, 0.005);

    // The knob's 0 to 1 spans shapes 0 to 7, so 0.5 lands at 3.5, midway between shapes 3 and 4.
    ModuleRig middle("vireon.mod.wavetable", {{"table", 0.5f}});
    const auto mid = harmonics(middle, 6, 0.0f);
    // Half of shape 3 and half of shape 4, each scaled to its own peak.
    const double* a = WavetableNode::table(3, 16);
    const double* b = WavetableNode::table(4, 16);
    std::vector<float> blend(2048);
    for (int j = 0; j < 2048; ++j) blend[j] = static_cast<float>(0.5 * a[j] + 0.5 * b[j]);
    // Sixteen whole cycles are joined for the measurement. With a rate of 1.0 the fundamental is
    // 1/2048 cycles per sample, and harmonic k is k times that.
    std::vector<float> cycles;
    for (int r = 0; r < 16; ++r) cycles.insert(cycles.end(), blend.begin(), blend.end());
    const double f = 1.0 / 2048.0;
    for (int k = 2; k <= 6; ++k)
        EXPECT_NEAR(mid[k - 1], tone_amplitude(cycles, k * f, 1.0) / tone_amplitude(cycles, f, 1.0),
                    0.005)
            << "harmonic " << k;
}

TEST(WavetableModule, HarmonicsStopBelowTheLimit) {
    struct Case {
        float hz;
        int expectedHarmonics; // of shape 7, all nonzero up to 16
    };
    // Limit: 0.45 x 48000 = 21600 Hz; the harmonic count doubles while 2H fits the ratio.
    for (const Case c : {Case{11000.0f, 1}, Case{7000.0f, 2}, Case{5000.0f, 4}, Case{2000.0f, 8},
                         Case{500.0f, 16}}) {
        // At 7000 Hz the ratio is 21600 / 7000 = 3.09, so two harmonics fit and four do not. At
        // 2000 Hz it is 10.8, which allows eight. At 500 Hz it would be 43.2, but the tables end
        // at 16.
        SCOPED_TRACE(c.hz);
        const float pitch = static_cast<float>(std::log2(c.hz / kMiddleC));
        ModuleRig wave("vireon.mod.wavetable", {{"table", 1.0f}});
        // Asks for 17 so that the 500 Hz case also has one harmonic that must be missing.
        const auto h = harmonics(wave, 17, pitch);
        // Harmonics at 23500 Hz and above are not measured: past 24000 Hz a tone folds back and
        // the figure would belong to another frequency.
        for (int k = 2; k <= 17 && k * c.hz < 23500.0f; ++k) {
            if (k <= c.expectedHarmonics)
                EXPECT_GT(h[k - 1], 0.03) << "harmonic " << k;
            else
                EXPECT_LT(h[k - 1], 0.002) << "harmonic " << k;
        }
    }
}

TEST(WavetableModule, TablesAreSharedAndFollowTheFormula) {
    // One bank for every instance: a voice carries no table of its own (two
    // 2048-point tables would be 32 KB per voice, filled on every construction).
    EXPECT_LT(sizeof(WavetableNode), 2048u);
    // Equality of the pointers, so a second request must not build a new table.
    EXPECT_EQ(WavetableNode::table(5, 8), WavetableNode::table(5, 8));
    for (int shape : {0, 3, 6, 7}) {
        for (int harmonics : {1, 2, 4, 8, 16}) {
            const double* t = WavetableNode::table(shape, harmonics);
            double peak = 0.0;
            for (int j = 0; j < 2048; ++j) peak = std::max(peak, std::fabs(t[j]));
            // Each table is scaled by its own peak, so dropping harmonics at high notes does not
            // change the peak level.
            EXPECT_NEAR(peak, 0.98, 1e-12);
        }
    }
    // Shape 6 keeps odd harmonics only: 1, 0, 0.33 at four harmonics.
    const double* t = WavetableNode::table(6, 4);
    double scale = 0.0;
    for (int j = 0; j < 2048; ++j) {
        const double x = 6.283185307179586 * j / 2048;
        // The peak is taken over the same 2048 points as the table. The true maximum of the curve
        // may lie between points and would give a slightly different scale than 1e-12 allows.
        scale = std::max(scale, std::fabs(std::sin(x) + 0.33 * std::sin(3 * x)));
    }
    for (int j : {0, 100, 511, 1000, 2047}) {
        const double x = 6.283185307179586 * j / 2048;
        EXPECT_NEAR(t[j], 0.98 * (std::sin(x) + 0.33 * std::sin(3 * x)) / scale, 1e-12);
    }
}

TEST(LfoModule, ShapesAndPolarity) {
    // At 1 Hz the triangle begins at its lowest point, crosses 0 after a quarter cycle (frame
    // 12000) and peaks at half a cycle. Reaching frame 24000 takes 24001 frames.
    ModuleRig tri("vireon.mod.lfo", {{"waveform", 1}, {"rate_hz", 1.0f}});
    auto out = tri.run(24001);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_NEAR(out[12000], 0.0f, 1e-3f);
    EXPECT_NEAR(out[24000], 1.0f, 1e-6f);

    // With bipolar off the square runs between 0 and the depth, not between plus and minus. At 50
    // Hz a cycle is 960 frames, so frame 500 lies in the low half.
    ModuleRig square("vireon.mod.lfo",
                     {{"waveform", 3}, {"bipolar", 0}, {"depth", 0.5f}, {"rate_hz", 50.0f}});
    out = render(square, 4800);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(out[i] == 0.5f || out[i] == 0.0f) << i;
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[500], 0.0f);
    // 4800 frames are five whole cycles, so the mean is half the depth.
    EXPECT_NEAR(std::accumulate(out.begin(), out.end(), 0.0) / out.size(), 0.25, 0.01);

    ModuleRig sine("vireon.mod.lfo", {{"rate_hz", 10.0f}});
    out = render(sine, 48000);
    EXPECT_NEAR(measured_frequency(out, 48000.0), 10.0, 1e-3);
}

TEST(LfoModule, RandomStepsChangeOncePerCycleAndOnTriggers) {
    ModuleRig lfo("vireon.mod.lfo", {{"waveform", 4}, {"rate_hz", 10.0f}});
    auto out = render(lfo, 48000);
    EXPECT_NEAR(out[0], 0.5539f, 1e-4f) << "the first step after prepare";
    int changes = 0;
    for (size_t i = 1; i < out.size(); ++i) changes += out[i] != out[i - 1];
    // Ten cycles of 4800 frames fill the second. The tenth ends at frame 48000, just past the last
    // one rendered.
    EXPECT_EQ(changes, 9) << "a new step at each of the nine cycle ends inside one second";
    for (float v : out) ASSERT_TRUE(v >= -1.0f && v < 1.0f);

    lfo.node->reset();
    std::vector<float> trigger(4800, 0.0f);
    // Each pulse stays high for 10 frames, so a module reacting to the level instead of the rising
    // edge would change far more than three times.
    for (int i : {1000, 2000, 3000}) std::fill_n(trigger.begin() + i, 10, 1.0f);
    // 4800 frames are a single cycle at 10 Hz, so the free-running clock adds no step of its own.
    out = lfo.run(4800, {trigger});
    EXPECT_NEAR(out[0], 0.5539f, 1e-4f) << "reset replays the first step";
    changes = 0;
    for (size_t i = 1; i < out.size(); ++i) changes += out[i] != out[i - 1];
    EXPECT_EQ(changes, 3) << "one per rising edge, none from the cycle inside 0.1 s";
    // The new value is there on the very frame where the trigger rises, not one later.
    EXPECT_NE(out[999], out[1000]);
}

TEST(NoiseModule, ResetReplaysTheSameSequence) {
    ModuleRig noise("vireon.mod.noise", {{"level", 0.5f}});
    const auto first = noise.run(1024);
    const auto second = noise.run(1024);
    // The sequence goes on from block to block instead of starting over, so only reset() may bring
    // the first block back.
    EXPECT_NE(first, second);
    noise.node->reset();
    EXPECT_EQ(noise.run(1024), first);
    double sum = 0.0, squares = 0.0;
    const auto long_run = render(noise, 48000);
    for (float v : long_run) {
        ASSERT_TRUE(v >= -0.5f && v < 0.5f);
        sum += v;
        squares += v * v;
    }
    EXPECT_NEAR(sum / long_run.size(), 0.0, 0.01);
    // Values spread evenly over -0.5 to 0.5 have an RMS of 0.5 / √3 = 0.289. Other distributions
    // within the same limits would miss it.
    EXPECT_NEAR(std::sqrt(squares / long_run.size()), 0.5 / std::sqrt(3.0), 0.005) << "uniform";
}

// Feeds a sine of amplitude 1, so the amplitude found in the output is the gain itself. The
// control signal goes to the second input. Calls on one rig follow each other without a reset, so
// the filter starts from the state the last tone left.
double filter_gain(ModuleRig& vcf, double hz, const std::vector<float>& control = {}) {
    const int frames = 24000;
    const auto out = render(vcf, frames, sine(frames, hz, vcf.sampleRate), control);
    return tone_amplitude(out, hz, vcf.sampleRate, frames / 2);
}

TEST(FilterModule, ModesShapeTheSpectrum) {
    ModuleRig low("vireon.mod.vcf", {{"cutoff_hz", 500.0f}, {"resonance", 0.0f}});
    EXPECT_NEAR(filter_gain(low, 50.0), 1.0, 0.01);
    // The slope alone gives (500 / 10000)² = 0.0025, well under the limit.
    EXPECT_LT(filter_gain(low, 10000.0), 0.01) << "two poles: about -52 dB four octaves up";
    EXPECT_NEAR(filter_gain(low, 500.0), 0.5, 0.01) << "k = 2 gives 1/k at the cutoff";

    ModuleRig high("vireon.mod.vcf", {{"mode", 1}, {"cutoff_hz", 500.0f}, {"resonance", 0.0f}});
    EXPECT_NEAR(filter_gain(high, 10000.0), 1.0, 0.01);
    EXPECT_LT(filter_gain(high, 30.0), 0.01);

    ModuleRig band("vireon.mod.vcf", {{"mode", 2}, {"cutoff_hz", 2000.0f}, {"resonance", 0.5f}});
    // Measured first because the two checks below are set against it. Both lie a decade away from
    // 2000 Hz, where the gain is about a tenth of the peak.
    const double centre = filter_gain(band, 2000.0);
    EXPECT_NEAR(centre, 1.0, 0.01) << "resonance 0.5 gives k = 1 and a peak of 1/k";
    EXPECT_LT(filter_gain(band, 200.0), 0.2 * centre);
    EXPECT_LT(filter_gain(band, 20000.0), 0.2 * centre);
}

TEST(FilterModule, ResonanceIsCappedAndCutoffClamped) {
    // Resonance 1 reads as 0.98: k = 0.04, a gain of 25 at the cutoff.
    ModuleRig ringing("vireon.mod.vcf", {{"cutoff_hz", 1000.0f}, {"resonance", 1.0f}});
    // 1 / 0.04 = 25. The peak is only about 40 Hz wide here, so this gain also proves that the
    // cutoff sits at 1000 Hz; the checks below use the peak in the same way.
    EXPECT_NEAR(filter_gain(ringing, 1000.0), 25.0, 0.5);
    // 20000 Hz at 44.1 kHz plays at 19845 Hz.
    ModuleRig top("vireon.mod.vcf", {{"cutoff_hz", 20000.0f}, {"resonance", 1.0f}}, 44100.0);
    // 0.45 × 44100 = 19845, the same share of the rate that limits the oscillator.
    EXPECT_NEAR(filter_gain(top, 19845.0), 25.0, 0.5);
    // One octave of control at cv_amount 1 moves the cutoff to 2000 Hz.
    ModuleRig swept("vireon.mod.vcf", {{"cutoff_hz", 1000.0f}, {"resonance", 1.0f}});
    EXPECT_NEAR(filter_gain(swept, 2000.0, constant(24000, 1.0f)), 25.0, 0.5);
}

TEST(FilterModule, WithoutAudioItWritesZerosAndResetClearsItsState) {
    ModuleRig vcf("vireon.mod.vcf");
    vcf.run(64, {}, {}, 2);
    // 64 frames in two channels make 128 samples, and each must be written as 0.
    EXPECT_EQ(vcf.out.samples, std::vector<float>(128, 0.0f));
    // One sample of 1 followed by zeros: what comes out afterwards is the filter's own ringing, so
    // leftover state would change it.
    const auto impulse = [] {
        std::vector<float> x(256, 0.0f);
        x[0] = 1.0f;
        return x;
    }();
    const auto first = vcf.run(256, {impulse});
    // Leaves the filter full of another signal, so the exact match below depends on reset()
    // clearing it.
    vcf.run(256, {sine(256, 300.0, 48000.0)});
    vcf.node->reset();
    EXPECT_EQ(vcf.run(256, {impulse}), first);
}

} // namespace
} // namespace vireon::engine::testing
