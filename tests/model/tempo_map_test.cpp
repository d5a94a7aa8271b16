#include "model/tempo_map.h"

#include "model/project_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace vireon::model {
namespace {

TEST(TempoMapTest, NormalisesTempoLists) {
    struct Case {
        std::vector<TempoEvent> given;
        std::vector<TempoEvent> expected;
    };
    const Case cases[] = {
        {{}, {{0, 120.0}}},
        {{{3840, 60.0}}, {{0, 120.0}, {3840, 60.0}}},
        {{{0, 100.0}, {0, 140.0}}, {{0, 140.0}}},
        {{{1920, 90.0}, {0, 120.0}, {1920, 100.0}}, {{0, 120.0}, {1920, 100.0}}},
        {{{960, 80.0}, {-960, 70.0}}, {{-960, 70.0}, {0, 120.0}, {960, 80.0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(TempoMap(c.given, {}).tempoEvents, c.expected);
}

TEST(TempoMapTest, TempoSegmentsAccumulateSeconds) {
    const TempoMap map({{3840, 60.0}, {7680, 240.0}}, {});
    ASSERT_EQ(map.tempoSegments.size(), 3u);
    EXPECT_EQ(map.tempoSegments[1].seconds, 2.0);
    EXPECT_EQ(map.tempoSegments[2].seconds, 6.0);
    EXPECT_EQ(map.tempoSegments[2].bpm, 240.0);
}

TEST(TempoMapTest, TicksToSamples) {
    struct Case {
        std::vector<TempoEvent> tempo;
        std::int64_t tick;
        double rate;
        std::int64_t samples;
    };
    const Case cases[] = {
        {{}, 960, 48000.0, 24000},
        {{}, 0, 48000.0, 0},
        {{{3840, 60.0}}, 4800, 48000.0, 144000},
        {{{3840, 60.0}}, 3840, 48000.0, 96000}, // a segment start uses its own tempo
        {{}, 1, 44100.0, 23},                   // 22.96875 rounds up
        {{}, -960, 48000.0, -24000},
        {{}, -1, 44100.0, -22}, // ceiling of -22.96875
        {{{0, 90.0}, {1920, 180.0}}, 2880, 48000.0, 64000 + 16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        EXPECT_EQ(TempoMap(c.tempo, {}).ticksToSamples(c.tick, c.rate), c.samples);
    }
}

TEST(TempoMapTest, BeatsAndSecondsAcrossTempoChanges) {
    // 120 BPM for four beats, then 60 BPM.
    const TempoMap map({{0, 120.0}, {3840, 60.0}}, {});
    EXPECT_DOUBLE_EQ(seconds_at_beats(map, 2.0), 1.0);
    EXPECT_DOUBLE_EQ(seconds_at_beats(map, 6.0), 4.0);
    struct Case {
        double start, seconds, beats;
    };
    const Case cases[] = {
        {0.0, 1.0, 2.0},  // inside the first tempo
        {2.0, 2.0, 3.0},  // one second at 120, one at 60
        {4.0, 3.0, 3.0},  // inside the second tempo
        {3.0, 0.0, 0.0},  // nothing lasts no beats
        {3.0, -1.0, 0.0}, // nor does a negative duration
        {3.0, std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(beats_spanning_seconds(map, c.start, c.seconds), c.beats)
            << c.start << " + " << c.seconds << " s";
    const TempoMap flat;
    EXPECT_DOUBLE_EQ(beats_spanning_seconds(flat, 10.0, 1.0), 2.0);
}

TEST(TempoMapTest, SegmentAt) {
    const TempoMap map({{0, 100.0}, {960, 110.0}, {1920, 120.0}}, {});
    EXPECT_EQ(map.segmentAt(-5).tick, 0);
    EXPECT_EQ(map.segmentAt(959).bpm, 100.0);
    EXPECT_EQ(map.segmentAt(960).bpm, 110.0);
    EXPECT_EQ(map.segmentAt(1000000).bpm, 120.0);
}

TEST(TempoMapTest, SignatureSegments) {
    struct Row {
        std::int64_t tick, ticksPerBeat, ticksPerBar, bar;
    };
    const TempoMap map({}, {{0, 4, 4}, {7680, 3, 4}, {9600, 6, 8}, {12480, 5, 7}});
    const std::vector<Row> expected = {
        {0, 960, 3840, 1}, {7680, 960, 2880, 3}, {9600, 480, 2880, 3}, {12480, 548, 2740, 4}};
    ASSERT_EQ(map.signatureSegments.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(map.signatureSegments[i].tick, expected[i].tick);
        EXPECT_EQ(map.signatureSegments[i].ticksPerBeat, expected[i].ticksPerBeat);
        EXPECT_EQ(map.signatureSegments[i].ticksPerBar, expected[i].ticksPerBar);
        EXPECT_EQ(map.signatureSegments[i].bar, expected[i].bar);
    }
}

TEST(TempoMapTest, DefaultAndOddSignatures) {
    const TempoMap plain;
    ASSERT_EQ(plain.signatureSegments.size(), 1u);
    EXPECT_EQ(plain.signatureSegments[0].ticksPerBeat, 960);
    EXPECT_EQ(plain.signatureSegments[0].ticksPerBar, 3840);
    EXPECT_EQ(plain.signatureSegments[0].bar, 1);
    EXPECT_EQ(TempoMap({}, {}).timeSignatureEvents, (std::vector<TimeSignatureEvent>{{0, 4, 4}}));

    const TempoMap odd({}, {{0, 0, 0}, {960, -2, -4}});
    EXPECT_EQ(odd.signatureSegments[0].ticksPerBeat, 960);
    EXPECT_EQ(odd.signatureSegments[0].ticksPerBar, 960); // a numerator of 0 counts as 1
    EXPECT_EQ(odd.signatureSegments[1].bar, 2);
    EXPECT_EQ(odd.signatureSegments[1].numerator, -2); // kept as in the event

    // A beat shorter than one tick counts as 4/4 whatever the numerator says.
    const TempoMap tiny({}, {{0, 3, 5000}});
    EXPECT_EQ(tiny.signatureSegments[0].ticksPerBeat, 960);
    EXPECT_EQ(tiny.signatureSegments[0].ticksPerBar, 3840);
}

TEST(TempoMapTest, DegenerateEventsNeverDivideByZero) {
    // A beat shorter than a tick counts as the default metre, a tempo of 0 or
    // less as 120 BPM; both events stay in the lists.
    const TempoMap map({{0, 0.0}, {960, -30.0}, {1920, std::numeric_limits<double>::quiet_NaN()}},
                       {{0, 4, 5000}, {7680, 3, 4}});
    EXPECT_EQ(map.tempoEvents[0].bpm, 0.0);
    EXPECT_EQ(map.signatureSegments[0].ticksPerBeat, 960);
    EXPECT_EQ(map.signatureSegments[0].ticksPerBar, 3840);
    EXPECT_EQ(map.signatureSegments[1].bar, 3);
    EXPECT_EQ(map.ticksToSamples(960, 48000.0), 24000);
    EXPECT_EQ(map.ticksToSamples(1920, 48000.0), 48000);
    EXPECT_EQ(map.ticksToSamples(2880, 48000.0), 72000);
}

// Values a project file may hold: no conversion reaches undefined behaviour
// (the sanitizer build checks casts and overflows), tempos are held in the
// model's range and positions saturate.
TEST(TempoMapTest, ExtremeValuesFromAFileStayDefined) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::vector<TempoEvent> tempo;
        std::int64_t tick;
        std::int64_t samples;
    };
    const Case cases[] = {
        {"denormal tempo plays at the slowest", {{0, 1e-320}}, 960, 144000},
        {"denormal tempo at the start", {{0, 1e-320}}, 0, 0},
        {"huge tempo plays at the fastest", {{0, 1e300}}, 960, 9600},
        {"far tick saturates", {{0, 20.0}}, kMax, kMax},
        {"far negative tick saturates", {{0, 20.0}}, kMin, kMin},
        {"event at the lowest tick", {{kMin, 120.0}, {0, 120.0}}, 0, kMax},
        {"event at the highest tick", {{kMax, 60.0}}, kMax, kMax},
    };
    for (const Case& c : cases) {
        const TempoMap map(c.tempo, {});
        EXPECT_EQ(map.ticksToSamples(c.tick, 48000.0), c.samples) << c.name;
    }
    const TempoMap lowest({{kMin, 120.0}}, {});
    EXPECT_EQ(lowest.ticksToSamples(kMin, 48000.0), 0);

    // Signature events across the whole range: exact bar counts, saturating
    // where a bar of one tick would count past the highest.
    const TempoMap bars({}, {{kMin, 4, 4}, {0, 4, 4}});
    EXPECT_EQ(bars.signatureSegments[1].bar, 1 + (std::uint64_t{1} << 63) / 3840);
    const TempoMap tickBars({}, {{kMin, 1, 3840}, {kMax, 4, 4}});
    EXPECT_EQ(tickBars.signatureSegments[1].bar, kMax);
}

TEST(TempoMapTest, DenormalTempoFromAProjectFile) {
    Project project;
    std::string error;
    ASSERT_TRUE(project_from_json(
        R"({"format": "vireon-project", "format_version": 1, "tracks": [], "tempo_bpm": 1e-320})",
        project, &error, nullptr, nullptr))
        << error;
    const TempoMap map(project.tempoEvents, project.timeSignatureEvents);
    EXPECT_EQ(map.ticksToSamples(0, 48000.0), 0);
    EXPECT_EQ(map.ticksToSamples(960, 48000.0), 144000);
}

} // namespace
} // namespace vireon::model
