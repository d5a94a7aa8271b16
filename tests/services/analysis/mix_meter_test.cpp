/*
 * Checks that a meter fed a mix piece by piece reads the same as the functions that measure that
 * mix in one go. Generated signals pass through meter_in_blocks into a MixMeter, while
 * measure_loudness, analyse_stereo and analyse_spectrum get the full sample vector. Both sides
 * must be given the same rate, channel count and 2048-point spectrum frame for the comparison to
 * hold. A second test reads a meter that was never fed.
 */
#include "services/analysis/mix_meter.h"

#include "tests/services/analysis/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace vireon::services {
namespace {

using testing::join;
using testing::pink_noise;
using testing::Signal;
using testing::silence;
using testing::sine;

// Audio handed over in the uneven blocks a sound card's periods make.
MixMeter meter_in_blocks(const Signal& s, size_t spectrumFrame) {
    MixMeter meter(s.channels, s.rate, spectrumFrame);
    const size_t sizes[] = {512, 333, 1, 4096, 4800, 77};
    size_t done = 0;
    for (size_t k = 0; done < s.frames; ++k) {
        // The last block is cut to what is left, so the meter hears exactly s.frames frames.
        // `done` counts frames, which is why the pointer below is advanced by done times the
        // channel count.
        const size_t n = std::min(sizes[k % std::size(sizes)], s.frames - done);
        meter.add(s.samples.data() + done * static_cast<size_t>(s.channels), n);
        done += n;
    }
    return meter;
}

struct MixCase {
    std::string name;
    Signal signal;
};

TEST(MixMeter, BlockByBlockReadingsEqualThoseOfTheWholeMix) {
    const MixCase cases[] = {
        {"stereo music-like", join(pink_noise(-18.0, 3.3, 48000.0, 2, 7),
                                   sine(997.0, -6.0, 1.1, 48000.0, 2, 0.0, {1.0, 0.3}))},
        {"mono at 44.1 kHz", sine(440.0, -12.0, 2.05, 44100.0, 1)},
        {"shorter than a block of loudness", sine(100.0, -3.0, 0.25, 48000.0, 2)},
        {"quiet tail", join(sine(60.0, -1.0, 0.7, 48000.0, 2), silence(1.3, 48000.0, 2))},
    };
    for (const MixCase& c : cases) {
        const Signal& s = c.signal;
        const MixMeter meter = meter_in_blocks(s, 2048);
        ASSERT_EQ(meter.frames(), s.frames) << c.name;

        const LoudnessReading whole = measure_loudness(s.samples, s.frames, s.channels, s.rate);
        const LoudnessReading heard = meter.loudness();
        EXPECT_EQ(heard.integratedLufs, whole.integratedLufs) << c.name;
        EXPECT_EQ(heard.samplePeakDb, whole.samplePeakDb) << c.name;
        EXPECT_EQ(heard.interSamplePeakDb, whole.interSamplePeakDb) << c.name;
        // RMS alone is given a tolerance. The other readings must match to the last bit, however
        // the blocks happened to fall.
        EXPECT_NEAR(heard.rmsDb, whole.rmsDb, 1e-9) << c.name;
        EXPECT_EQ(heard.clipped, whole.clipped) << c.name;

        const StereoReading wide = analyse_stereo(s.samples, s.frames, s.channels);
        const StereoReading heardWide = meter.stereo();
        EXPECT_EQ(heardWide.correlation, wide.correlation) << c.name;
        EXPECT_EQ(heardWide.midSideDb, wide.midSideDb) << c.name;
        EXPECT_EQ(heardWide.peakDb, wide.peakDb) << c.name;
        EXPECT_EQ(heardWide.mono, wide.mono) << c.name;

        const auto bands = analyse_spectrum(s.samples, s.frames, s.channels, s.rate, 48, 2048);
        const auto heardBands = meter.spectrum(48);
        // The sizes must agree before the loop, which indexes both vectors by the same band.
        ASSERT_EQ(heardBands.size(), bands.size()) << c.name;
        for (size_t b = 0; b < bands.size(); ++b)
            EXPECT_EQ(heardBands[b].db, bands[b].db) << c.name << " band " << b;
    }
}

TEST(MixMeter, NothingHeardReadsAsSilence) {
    const MixMeter meter(2, 48000.0, 2048);
    // A meter without audio returns no bands at all, while analyse_spectrum without frames still
    // returns its bands at -120 dB.
    EXPECT_TRUE(meter.spectrum(48).empty());
    EXPECT_EQ(meter.loudness().integratedLufs, -120.0);
    EXPECT_EQ(meter.loudness().samplePeakDb, -120.0);
    EXPECT_EQ(meter.stereo().correlation, 1.0);
    EXPECT_EQ(meter.stereo().peakDb, -120.0);
}

} // namespace
} // namespace vireon::services
