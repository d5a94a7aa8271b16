/*
 * Feeds peak readings to a MeterBallistics and checks the level it shows and the peak mark above
 * it. Time passes only through the frame counts handed to take(), so no test waits on a clock. A
 * table covers single histories, then a burst pattern and a reset are checked apart.
 */
#include "services/analysis/meter_ballistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

constexpr double kMeterRate = 48000.0;

double db(double level) {
    return 20.0 * std::log10(level);
}

// One reading: the peak heard and how many frames of audio it covers.
struct Reading {
    double peak;
    std::size_t frames;
};

struct BallisticsCase {
    std::string name;
    std::vector<Reading> readings;
    double level;
    double hold;
};

// The cast drops any fraction of a frame; 2.5 s gives exactly 120000.
std::size_t seconds(double s) {
    return static_cast<std::size_t>(s * kMeterRate);
}

TEST(MeterBallistics, RisesAtOnceFallsOverTheAudioHeardAndMarksThePeak) {
    const double half = 0.5;
    const double down20 = half * 0.1; // 20 dB under
    // Levels fall 20 dB per second of audio. After 2.5 s the level is 50 dB down, but the mark
    // waits 1.5 s and falls for only 1 s, so 20 dB. A first reading of 0 frames sets the peak
    // without using up any time.
    const BallisticsCase cases[] = {
        {"a peak shows at once", {{half, 512}}, half, half},
        {"no audio heard: everything holds",
         {{half, 512}, {0.0, 0}, {0.0, 0}, {0.0, 0}},
         half,
         half},
        {"a second of silence: 20 dB down, the mark still held",
         {{half, 0}, {0.0, seconds(1.0)}},
         down20,
         half},
        {"the mark falls once its 1.5 s are over",
         {{half, 0}, {0.0, seconds(2.5)}},
         half * std::pow(10.0, -50.0 / 20.0),
         down20},
        {"a louder peak lifts both", {{0.1, 512}, {0.8, 512}}, 0.8, 0.8},
        {"a softer peak under a falling level",
         {{half, 0}, {0.1, seconds(0.5)}},
         half * std::pow(10.0, -10.0 / 20.0),
         half},
        {"long silence reads as silence", {{half, 0}, {0.0, seconds(10.0)}}, 0.0, 0.0},
        {"what is not a level is silence", {{std::nan(""), 512}, {-1.0, 512}}, 0.0, 0.0},
    };
    for (const BallisticsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh meter per case, since level and mark carry over between readings.
        MeterBallistics meter;
        for (const Reading& r : c.readings) meter.take(r.peak, r.frames, kMeterRate);
        EXPECT_NEAR(meter.level(), c.level, 1e-9);
        EXPECT_NEAR(meter.hold(), c.hold, 1e-9);
        EXPECT_GE(meter.hold(), meter.level());
    }
}

// A steady tone heard in the bursts of a sound card that takes 4096 frames
// at a time: the polls in between hear nothing, and the meter stands still.
TEST(MeterBallistics, SteadyToneInBurstsNeverFallsMoreThan3DbBetweenPolls) {
    MeterBallistics meter;
    double last = 0.0;
    for (int poll = 0; poll < 200; ++poll) {
        const bool burst = poll % 3 == 0;
        meter.take(burst ? 0.5 : 0.0, burst ? 4096 : 0, kMeterRate);
        // At poll 0 last is still 0, and its db() is minus infinity.
        if (poll > 0) {
            EXPECT_LE(db(last) - db(meter.level()), 3.0) << "poll " << poll;
        }
        last = meter.level();
    }
    // Poll 198 was the last burst, and poll 199 brings no frames, so the level must still be
    // exactly 0.5.
    EXPECT_DOUBLE_EQ(meter.level(), 0.5);
}

TEST(MeterBallistics, ResetSilencesLevelAndMark) {
    MeterBallistics meter;
    meter.take(0.9, 512, kMeterRate);
    meter.reset();
    EXPECT_EQ(meter.level(), 0.0);
    EXPECT_EQ(meter.hold(), 0.0);
    meter.take(0.1, 512, kMeterRate);
    // 512 frames are about 11 ms, so a mark left at 0.9 would still be held here.
    EXPECT_EQ(meter.hold(), 0.1) << "the mark starts again from silence";
}

} // namespace
} // namespace vireon::services
