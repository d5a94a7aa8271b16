#include "services/analysis/loudness.h"

#include "tests/services/analysis/signals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace vireon::services {
namespace {

using testing::join;
using testing::pink_noise;
using testing::Signal;
using testing::silence;
using testing::sine;

LoudnessReading measure(const Signal& s) {
    return measure_loudness(s.samples, s.frames, s.channels, s.rate);
}

// libebur128's reading of the same samples: integrated loudness and the
// largest true peak of any channel, in dB.
struct Reference {
    double lufs;
    double truePeakDb;
};

Reference libebur128_reading(const Signal& s) {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> st(
        ebur128_init(static_cast<unsigned>(s.channels), static_cast<unsigned long>(s.rate),
                     EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* p) { ebur128_destroy(&p); });
    EXPECT_EQ(ebur128_add_frames_float(st.get(), s.samples.data(), s.frames), EBUR128_SUCCESS);
    double lufs = 0.0;
    ebur128_loudness_global(st.get(), &lufs);
    double peak = 0.0;
    for (int c = 0; c < s.channels; ++c) {
        double p = 0.0;
        ebur128_true_peak(st.get(), unsigned(c), &p);
        peak = std::max(peak, p);
    }
    return {std::isfinite(lufs) ? std::max(lufs, -120.0) : -120.0,
            peak > 1e-12 ? std::max(20.0 * std::log10(peak), -120.0) : -120.0};
}

struct Case {
    std::string name;
    Signal signal;
};

std::vector<Case> signal_table() {
    std::vector<Case> cases;
    cases.push_back({"1 kHz -23 dB stereo 48k", sine(1000, -23, 5, 48000, 2)});
    cases.push_back({"100 Hz -6 dB mono 44.1k", sine(100, -6, 4, 44100, 1)});
    cases.push_back({"5 kHz -12 dB stereo 96k", sine(5000, -12, 3, 96000, 2)});
    cases.push_back({"60 Hz -30 dB stereo 32k", sine(60, -30, 3, 32000, 2)});
    cases.push_back({"12 kHz -1 dB mono 48k", sine(12000, -1, 3, 48000, 1)});
    cases.push_back({"quarter-rate sine between samples", sine(12000, 0, 2, 48000, 2, M_PI / 4)});
    cases.push_back({"left only, right -10 dB", sine(440, -14, 3, 48000, 2, 0.0, {1.0, 0.316})});
    cases.push_back({"pink noise stereo 48k", pink_noise(-20, 6, 48000, 2, 11)});
    cases.push_back({"pink noise mono 44.1k", pink_noise(-26, 5, 44100, 1, 5)});
    // A pair of channels and one more on its own.
    cases.push_back({"pink noise, three channels", pink_noise(-24, 4, 48000, 3, 23)});
    // Silence falls under the absolute gate, the quiet tone under the
    // relative one.
    cases.push_back(
        {"tone, silence, quiet tone", join(join(sine(1000, -20, 3, 48000, 2), silence(4, 48000, 2)),
                                           sine(1000, -45, 3, 48000, 2))});
    cases.push_back({"tone and a tone 8 LU down",
                     join(sine(500, -18, 3, 48000, 2), sine(500, -26, 5, 48000, 2))});
    return cases;
}

TEST(Loudness, MatchesLibebur128OverASignalTable) {
    for (const Case& c : signal_table()) {
        const LoudnessReading ours = measure(c.signal);
        const Reference theirs = libebur128_reading(c.signal);
        EXPECT_NEAR(ours.integratedLufs, theirs.lufs, 0.1) << c.name;
        EXPECT_NEAR(ours.interSamplePeakDb, theirs.truePeakDb, 0.1) << c.name;
    }
}

TEST(Loudness, CalibrationTones) {
    // A 1 kHz sine at -23 dBFS on both channels reads -23 LUFS (EBU Tech 3341).
    EXPECT_NEAR(measure(sine(1000, -23, 20, 48000, 2)).integratedLufs, -23.0, 0.05);
    // Stereo channel powers add: the same content on both channels reads
    // 3 dB more than in mono.
    const double mono = measure(sine(997, -20, 4, 48000, 1)).integratedLufs;
    const double stereo = measure(sine(997, -20, 4, 48000, 2)).integratedLufs;
    EXPECT_NEAR(stereo - mono, 10.0 * std::log10(2.0), 0.01);
    EXPECT_NEAR(mono, -23.0, 0.1);
}

TEST(Loudness, GatesLeaveOutSilenceAndQuietPassages) {
    const double tone = measure(sine(1000, -20, 3, 48000, 2)).integratedLufs;
    const Signal gapped = join(join(sine(1000, -20, 3, 48000, 2), silence(10, 48000, 2)),
                               sine(1000, -50, 6, 48000, 2));
    // Blocks that straddle the edges of the tone still count, a little lower.
    EXPECT_NEAR(measure(gapped).integratedLufs, tone, 0.3);
}

TEST(Loudness, TruePeakFindsPeaksBetweenSamples) {
    // A quarter-rate sine sampled 45 degrees off its crests: every sample is
    // at 0.707, the waveform reaches 1.0.
    const LoudnessReading r = measure(sine(12000, 0, 1, 48000, 1, M_PI / 4));
    EXPECT_NEAR(r.samplePeakDb, -3.01, 0.01);
    EXPECT_NEAR(r.interSamplePeakDb, 0.0, 0.1);
    EXPECT_FALSE(r.clipped);
    // A low tone has no room between samples: both peaks agree.
    const LoudnessReading low = measure(sine(100, -6, 1, 48000, 2));
    EXPECT_NEAR(low.interSamplePeakDb, low.samplePeakDb, 0.05);
    EXPECT_GE(low.interSamplePeakDb, low.samplePeakDb);
}

TEST(Loudness, PeaksRmsAndClipping) {
    const LoudnessReading r = measure(sine(1000, 0, 1, 48000, 2, M_PI / 2));
    EXPECT_NEAR(r.samplePeakDb, 0.0, 1e-6);
    EXPECT_TRUE(r.clipped);
    EXPECT_NEAR(r.rmsDb, -3.0103, 0.001);

    Signal s = silence(0.5, 48000, 2);
    s.samples[101] = -1.0f;
    EXPECT_TRUE(measure(s).clipped);
    s.samples[101] = -0.999f;
    EXPECT_FALSE(measure(s).clipped);
}

TEST(Loudness, NothingToMeasure) {
    struct Case {
        std::vector<float> samples;
        size_t frames;
        int channels;
        double rate;
    } cases[] = {
        {std::vector<float>(9600, 0.0f), 4800, 2, 48000}, // silence
        {{}, 0, 2, 48000},                                // no frames
        {{0.5f, 0.5f}, 1, 0, 48000},                      // no channels
        {{0.5f, 0.5f, 0.5f}, 2, 2, 48000},                // fewer samples than frames
    };
    for (const Case& c : cases) {
        const LoudnessReading r = measure_loudness(c.samples, c.frames, c.channels, c.rate);
        EXPECT_EQ(r.samplePeakDb, -120.0);
        EXPECT_EQ(r.interSamplePeakDb, -120.0);
        EXPECT_EQ(r.rmsDb, -120.0);
        EXPECT_EQ(r.integratedLufs, -120.0);
        EXPECT_FALSE(r.clipped);
    }
    // Shorter than one 400 ms block: peaks and RMS, but no gated loudness.
    const LoudnessReading shortTone = measure(sine(1000, -6, 0.3, 48000, 2));
    EXPECT_EQ(shortTone.integratedLufs, -120.0);
    EXPECT_NEAR(shortTone.samplePeakDb, -6.0, 0.01);
    // Exactly one block is measured.
    EXPECT_NEAR(measure(sine(1000, -23, 0.4, 48000, 2)).integratedLufs, -23.0, 0.1);
}

TEST(Loudness, UnknownRateMeasuresAs48k) {
    Signal s = sine(1000, -23, 2, 48000, 2);
    const double at48k = measure(s).integratedLufs;
    EXPECT_EQ(measure_loudness(s.samples, s.frames, s.channels, 0.0).integratedLufs, at48k);
}

TEST(Loudness, NonFiniteSamplesDoNotPoisonPeaks) {
    Signal s = sine(1000, -6, 1, 48000, 2);
    s.samples[10] = std::nanf("");
    const LoudnessReading r = measure(s);
    EXPECT_NEAR(r.samplePeakDb, -6.0, 0.01);
}

} // namespace
} // namespace vireon::services
