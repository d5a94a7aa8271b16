/*
 * Checks the correlation, mid/side ratio and peak that analyse_stereo gives for signals whose
 * image is known in advance. Most inputs are one sine with a gain per channel, so the expected
 * values can be worked out by hand. The other tests cover unusable input, non-finite samples and
 * more than two channels.
 */
#include "services/analysis/stereo.h"

#include "tests/services/analysis/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vireon::services {
namespace {

using testing::sine;

TEST(Stereo, KnownImages) {
    struct Case {
        const char* name;
        testing::Signal signal;
        // Mid is half the sum and side half the difference. Identical channels have no side, which
        // reads as the ceiling of 120 dB; anti-phase ones have no mid, yet 0 is expected. Left
        // alone gives equal mid and side, so 0 dB. The narrow case is 0.75 / 0.25 = 3, about 9.5
        // dB.
        double correlation, midSideDb, peakDb;
        bool mono;
    } cases[] = {
        {"silent stereo", testing::silence(0.1, 48000, 2), 0.0, 0.0, -120.0, false},
        {"mono", sine(440, -6, 0.1, 48000, 1), 1.0, 0.0, -6.0, true},
        {"identical", sine(440, -6, 0.1, 48000, 2), 1.0, 120.0, -6.0, false},
        {"anti-phase", sine(440, -6, 0.1, 48000, 2, 0.0, {1.0, -1.0}), -1.0, 0.0, -6.0, false},
        {"left only", sine(440, -6, 0.1, 48000, 2, 0.0, {1.0, 0.0}), 0.0, 0.0, -6.0, false},
        // Right at half the left: mid 0.75, side 0.25 of the left.
        {"narrow", sine(440, -6, 0.1, 48000, 2, 0.0, {1.0, 0.5}), 1.0, 20 * std::log10(3.0), -6.0,
         false},
    };
    for (const Case& c : cases) {
        const StereoReading r =
            analyse_stereo(c.signal.samples, c.signal.frames, c.signal.channels);
        EXPECT_NEAR(r.correlation, c.correlation, 1e-6) << c.name;
        EXPECT_NEAR(r.midSideDb, c.midSideDb, 1e-3) << c.name;
        EXPECT_NEAR(r.peakDb, c.peakDb, 1e-3) << c.name;
        EXPECT_EQ(r.mono, c.mono) << c.name;
    }
}

// The three inputs have no frames, no channels, and three samples where two stereo frames need
// four. Their correlation is 1, unlike real stereo silence, which reads 0.
TEST(Stereo, NoAudioGivesTheDefaults) {
    for (const StereoReading& r : {analyse_stereo({}, 0, 2), analyse_stereo({1.0f}, 1, 0),
                                   analyse_stereo({1.0f, 1.0f, 1.0f}, 2, 2)}) {
        EXPECT_EQ(r.correlation, 1.0);
        EXPECT_EQ(r.midSideDb, 0.0);
        EXPECT_EQ(r.peakDb, -120.0);
        EXPECT_FALSE(r.mono);
    }
}

TEST(Stereo, NonFiniteFramesAreLeftOut) {
    auto s = sine(440, -6, 0.1, 48000, 2);
    // Index 20 is the left sample of frame 10, and index 41 the right sample of frame 20. The
    // whole frame has to go: keeping its good half would leave a difference between the channels
    // and pull mid/side below 120 dB.
    s.samples[20] = std::numeric_limits<float>::infinity();
    s.samples[41] = std::nanf("");
    const StereoReading r = analyse_stereo(s.samples, s.frames, 2);
    EXPECT_NEAR(r.peakDb, -6.0, 1e-3);
    EXPECT_NEAR(r.correlation, 1.0, 1e-9);
    EXPECT_EQ(r.midSideDb, 120.0);
}

TEST(Stereo, ExtraChannelsAreIgnored) {
    // The third channel is the inverse of the first two, so letting it into the sums would show in
    // the correlation.
    auto s = sine(440, -6, 0.1, 48000, 3, 0.0, {1.0, 1.0, -1.0});
    const StereoReading r = analyse_stereo(s.samples, s.frames, 3);
    EXPECT_NEAR(r.correlation, 1.0, 1e-9);
}

} // namespace
} // namespace vireon::services
