/*
 * Checks the last stage before a mix is written to a file: a gain that brings the true peak to a
 * target, then dither scaled to the file's sample format. apply_export_processing changes the mix
 * in place and returns notes about whatever it clamped or skipped. ExportProcessor does the same
 * work piece by piece, but needs the peak of the whole mix beforehand, so a TruePeakMeter has to
 * see every piece first. The final test holds the two routes to identical bits.
 */
#include "engine/export_processing.h"

#include "engine/dsp/true_peak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vireon::engine {
namespace {

// The tests compare these notes word for word, and in order where two are returned, so a change of
// wording in the engine has to be made here too.
const std::string kSilent =
    "export: normalise was asked for but the mix is silent, so no gain was applied";
const std::string kClamped =
    "export: a normalise target above 0 dBFS cannot be stored, so it was clamped to 0 dBFS";
const std::string kSkipped =
    "export: dither does nothing for a 32-bit float file (nothing is rounded), so it was skipped";

// This is the largest sample, not the true peak between samples. A NaN is passed over, because
// std::max keeps p when the comparison with NaN is false.
float peak(const std::vector<float>& v) {
    float p = 0;
    for (float s : v) p = std::max(p, std::fabs(s));
    return p;
}

TEST(ExportProcessing, NormalisesToTheTarget) {
    std::vector<float> mix = {0.25f, -0.5f, 0.1f, 0.0f};
    ExportAudioOptions o;
    o.normalise = true;
    o.normalisePeakDb = -1.0;
    EXPECT_TRUE(apply_export_processing(mix, 2, o, SampleFormat::pcm24).empty());
    // The target of -1 dB is 0.8913 as a factor, and dividing by the mix's peak of 0.5 gives
    // 1.7825. One gain serves both channels, so 0.25 becomes about 0.4456.
    const double gain = std::pow(10.0, -1.0 / 20) / 0.5;
    EXPECT_NEAR(gain, 1.7825, 1e-4);
    EXPECT_FLOAT_EQ(mix[0], float(0.25 * gain));
    EXPECT_NEAR(peak(mix), 0.8913, 1e-4);

    // A jump from 2 to -4 overshoots between the samples: the true peak lands
    // on the target and the samples stay below it.
    std::vector<float> loud = {2.0f, -4.0f};
    apply_export_processing(loud, 1, o, SampleFormat::pcm16);
    EXPECT_NEAR(dsp::true_peak(loud, 1), 0.8913, 1e-4);
    EXPECT_LT(peak(loud), 0.88f);
}

TEST(ExportProcessing, NormaliseTargetsTheTruePeakOfEachChannel) {
    // A full-scale sine at a quarter of the rate, sampled at 45 degrees: the
    // samples reach 0.707 of its peak, the waveform between them the whole.
    std::vector<float> mix;
    // The angles 45, 135, 225 and 315 degrees give samples of about +0.354, +0.354, -0.354 and
    // -0.354, though the sine itself swings to 0.5.
    for (int n = 0; n < 64; ++n) {
        const float v = 0.5f * static_cast<float>(std::sin(M_PI / 2 * n + M_PI / 4));
        mix.push_back(0.1f * v); // a quiet left channel
        mix.push_back(v);
    }
    ExportAudioOptions o;
    o.normalise = true;
    o.normalisePeakDb = -1.0;
    apply_export_processing(mix, 2, o, SampleFormat::float32);
    EXPECT_NEAR(dsp::true_peak(mix, 2), 0.8913, 1e-4);
    // Samples at 0.707 of the peak end up near 0.63, under this limit of 0.668. A gain taken from
    // the samples alone would have lifted them to 0.8913 and the waveform beyond the target.
    EXPECT_LT(peak(mix), 0.8913f * 0.75f);
}

TEST(ExportProcessing, TargetAboveZeroIsClamped) {
    std::vector<float> mix = {0.3f, -0.6f};
    ExportAudioOptions o;
    o.normalise = true;
    o.normalisePeakDb = 3.0;
    EXPECT_EQ(apply_export_processing(mix, 2, o, SampleFormat::float32),
              std::vector<std::string>{kClamped});
    // The gain is 1 / 0.6, for a target of 0 dB. Without the clamp, 3 dB would have pushed this
    // sample to about -1.41.
    EXPECT_EQ(mix[1], -1.0f);
}

TEST(ExportProcessing, NonFiniteSamplesDoNotCountTowardsThePeak) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> mix = {0.5f, inf, std::nanf("")};
    ExportAudioOptions o;
    o.normalise = true;
    o.normalisePeakDb = 0.0;
    apply_export_processing(mix, 1, o, SampleFormat::float32);
    // The peak is taken from the finite 0.5, so the gain is 2. Had the infinity counted, the gain
    // would have fallen to zero.
    EXPECT_EQ(mix[0], 1.0f);
    EXPECT_EQ(mix[1], inf);
    EXPECT_TRUE(std::isnan(mix[2]));
}

// A peak of zero has no gain that reaches the target, so normalising is skipped with a note.
// Dither is independent of it and still adds noise of at most one 16-bit step.
TEST(ExportProcessing, SilentMixGetsNoteAndStillDithers) {
    std::vector<float> mix(8, 0.0f);
    ExportAudioOptions o;
    o.normalise = true;
    o.dither = true;
    EXPECT_EQ(apply_export_processing(mix, 2, o, SampleFormat::pcm16),
              std::vector<std::string>{kSilent});
    EXPECT_GT(peak(mix), 0.0f);
    EXPECT_LE(peak(mix), 1.0f / 32767);
}

// The values are compared exactly, so any change to the hash, the seeding or the order of samples
// shows up here. They are fractions of a 16-bit step: -1.1896e-05 times 32767 is about -0.39.
TEST(ExportProcessing, DitherValuesAreDeterministic) {
    // Expected values of (u1 - u2) / 32767 worked out by hand from the hash.
    struct Case {
        uint32_t seed;
        double noise[4];
    } cases[] = {
        {0,
         {-2.3698029723552184e-07, -1.1896289615086463e-05, -1.6475397766374977e-06,
          -1.882797830568757e-05}},
        {12345,
         {9.599018649958958e-06, 6.788280475992113e-06, 1.1411637960718473e-05,
          3.967513765288319e-06}},
    };
    for (const auto& c : cases) {
        std::vector<float> mix = {0.0f, 0.0f, 0.5f, -0.25f};
        ExportAudioOptions o;
        o.dither = true;
        o.ditherSeed = c.seed;
        EXPECT_TRUE(apply_export_processing(mix, 2, o, SampleFormat::pcm16).empty());
        const float base[4] = {0.0f, 0.0f, 0.5f, -0.25f};
        // The noise is added in double and rounded to float once; rounding it before the addition
        // could change the last bit.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(mix[i], float(base[i] + c.noise[i])) << i;
    }
}

TEST(ExportProcessing, DitherStaysWithinOneStepAndDependsOnSeed) {
    std::vector<float> a(4096, 0.1f), b = a, other = a;
    ExportAudioOptions o;
    o.dither = true;
    o.ditherSeed = 7;
    apply_export_processing(a, 2, o, SampleFormat::pcm16);
    apply_export_processing(b, 2, o, SampleFormat::pcm16);
    EXPECT_EQ(a, b);
    o.ditherSeed = 8;
    apply_export_processing(other, 2, o, SampleFormat::pcm16);
    EXPECT_NE(a, other);
    // Each noise value is the difference of two numbers scaled by one step, so it can go either
    // way but by no more than 1 / 32767.
    for (float s : a) EXPECT_LE(std::fabs(double(s) - double(0.1f)), 1.0 / 32767 + 1e-9);

    std::vector<float> deep(4096, 0.1f);
    apply_export_processing(deep, 2, o, SampleFormat::pcm24);
    // The 24-bit step is about 1.2e-7, close enough to float precision that the allowance of 1e-8
    // is needed: floats near 0.1 are about 7.5e-9 apart.
    for (float s : deep) EXPECT_LE(std::fabs(double(s) - double(0.1f)), 1.0 / 8388607 + 1e-8);
}

TEST(ExportProcessing, FloatFormatSkipsDitherAfterNormalise) {
    std::vector<float> mix = {0.5f, 0.25f};
    ExportAudioOptions o;
    o.normalise = true;
    o.normalisePeakDb = 6.0;
    o.dither = true;
    EXPECT_EQ(apply_export_processing(mix, 1, o, SampleFormat::float32),
              (std::vector<std::string>{kClamped, kSkipped}));
    EXPECT_FLOAT_EQ(dsp::true_peak(mix, 1), 1.0f);
    // The exact two-to-one ratio shows that only a gain was applied and no noise was added.
    EXPECT_FLOAT_EQ(mix[0], 2.0f * mix[1]);
}

TEST(ExportProcessing, NothingHappensWithoutChannelsOrSamples) {
    ExportAudioOptions o;
    o.normalise = true;
    o.dither = true;
    std::vector<float> mix = {0.0f, 0.5f};
    EXPECT_TRUE(apply_export_processing(mix, 0, o, SampleFormat::float32).empty());
    EXPECT_EQ(mix, (std::vector<float>{0.0f, 0.5f}));
    // An empty mix returns before any checks, so neither the silence note nor the skipped-dither
    // note appears.
    EXPECT_TRUE(apply_export_processing({}, 2, o, SampleFormat::float32).empty());
}

// The pcm16 format would let dither act, so the unchanged sample shows that it is off by default
// too.
TEST(ExportProcessing, UnfilledOptionsDoNothing) {
    ExportAudioOptions o;
    EXPECT_FALSE(o.normalise);
    EXPECT_EQ(o.normalisePeakDb, -1.0);
    std::vector<float> mix = {0.5f};
    EXPECT_TRUE(apply_export_processing(mix, 1, o, SampleFormat::pcm16).empty());
    EXPECT_EQ(mix[0], 0.5f);
}

// A mix processed in pieces of odd sizes, its gain from a meter fed the same
// pieces, is the whole mix processed at once, bit for bit.
TEST(ExportProcessing, PiecesMatchTheWholeMixBitForBit) {
    std::vector<float> mix(2 * 5000);
    for (std::size_t i = 0; i < mix.size(); ++i)
        mix[i] = float(0.7 * std::sin(0.37 * double(i)) * std::sin(0.001 * double(i)));
    // Index 777 is the right channel of frame 388. The NaN must neither upset the peak nor make
    // the two routes differ.
    mix[777] = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        bool normalise;
        double target;
        bool dither;
        SampleFormat format;
    };
    // The cases cover gain with dither, a clamped target, dither alone, and a float file whose
    // dither is skipped, so the notes are compared as well as the samples.
    const Case cases[] = {{true, -1.0, true, SampleFormat::pcm16},
                          {true, 2.0, true, SampleFormat::pcm24},
                          {false, 0.0, true, SampleFormat::pcm16},
                          {true, -3.0, true, SampleFormat::float32}};
    for (const Case& c : cases) {
        ExportAudioOptions o;
        o.normalise = c.normalise;
        o.normalisePeakDb = c.target;
        o.dither = c.dither;
        o.ditherSeed = 99;
        std::vector<float> whole = mix;
        const auto notes = apply_export_processing(whole, 2, o, c.format);

        dsp::TruePeakMeter meter(2);
        // All sizes are even, so no piece splits a stereo frame. One round is 1534 samples; after
        // six rounds 796 remain, taken as 2, 14 and 780.
        const std::size_t sizes[] = {2, 14, 1000, 6, 512};
        std::vector<std::pair<std::size_t, std::size_t>> pieces;
        for (std::size_t at = 0, i = 0; at < mix.size(); ++i) {
            const std::size_t n = std::min(sizes[i % std::size(sizes)], mix.size() - at);
            pieces.emplace_back(at, n);
            meter.add(std::span<const float>(mix).subspan(at, n));
            at += n;
        }
        const float measured = meter.peak();
        EXPECT_EQ(measured, dsp::true_peak(mix, 2));
        // The gain is fixed here from the peak of the untouched mix, which is why metering has to
        // finish before the first piece is processed.
        ExportProcessor processor(o, c.format, measured);
        std::vector<float> streamed = mix;
        for (const auto& [at, n] : pieces)
            processor.process(std::span<float>(streamed).subspan(at, n));
        EXPECT_EQ(processor.notes(), notes);
        // The bytes are compared because a NaN never equals itself, so comparing the vectors would
        // fail even for identical results.
        EXPECT_EQ(0, std::memcmp(streamed.data(), whole.data(), whole.size() * sizeof(float)));
    }
}

} // namespace
} // namespace vireon::engine
