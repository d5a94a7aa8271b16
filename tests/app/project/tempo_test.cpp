/*
 * Checks edits of tempo, time signature and loop range on the fixture's document. An edit takes
 * raw numbers, rounds or clamps them, and reports failure when they cannot be used or change
 * nothing, leaving the change count as it was. loop_range() is tested alone, since it only
 * computes; the other functions go through editor(). Repeated edits of one sort fold into a single
 * undo step.
 */
#include "app/project/tempo.h"

#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace vireon::app::project {
namespace {

using testing::kInf;
using testing::kNaN;

class TempoFeatureTest : public ::testing::Test, protected testing::FeatureFixture {
protected:
    const std::vector<model::TempoEvent>& tempoEvents() const { return document.tempoEvents; }
    const std::vector<model::TimeSignatureEvent>& signatures() const {
        return document.timeSignatureEvents;
    }
};

TEST_F(TempoFeatureTest, SetTempoRoundsClampsAndIgnoresNonFinite) {
    EXPECT_FALSE(set_tempo(editor(), 120.04).ok()) << "already 120 once rounded";
    for (double bad : {kNaN, kInf, -kInf}) {
        const Result<> result = set_tempo(editor(), bad);
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.message().empty()) << "ignored without a word";
    }
    EXPECT_EQ(changes, 0);
    // The range is 20 to 300. The tempo is held twice, in tempoBpm and in the first tempo event,
    // and an edit must keep both equal.
    EXPECT_TRUE(set_tempo(editor(), 400).ok());
    EXPECT_EQ(document.tempoBpm, 300.0);
    EXPECT_EQ(tempoEvents().front().bpm, 300.0);
    EXPECT_TRUE(set_tempo(editor(), 5).ok());
    EXPECT_EQ(document.tempoBpm, 20.0);
    EXPECT_EQ(undoSteps(), 1) << "tempo steps fold";
}

TEST_F(TempoFeatureTest, TempoMarkers) {
    // A tick below 0 lands on the first marker instead of adding one before it, which is why
    // tempoBpm follows.
    EXPECT_TRUE(set_tempo_marker(editor(), -5, 90).ok());
    ASSERT_EQ(tempoEvents().size(), 1u);
    EXPECT_EQ(document.tempoBpm, 90.0);
    EXPECT_TRUE(set_tempo_marker(editor(), 1920.7, 140).ok());
    ASSERT_EQ(tempoEvents().size(), 2u);
    EXPECT_EQ(tempoEvents()[1].tick, 1920);
    const int before = changes;
    EXPECT_FALSE(set_tempo_marker(editor(), 1920, 140).ok());
    EXPECT_EQ(changes, before);
    EXPECT_TRUE(set_tempo_marker(editor(), 1920, 141).ok());
    EXPECT_EQ(tempoEvents()[1].bpm, 141.0);
    EXPECT_EQ(undoText(), "Set tempo track");
    // undoSteps() takes the edits back while it counts: without any undo call, the next lines find
    // one marker and 120 BPM again. It therefore has to come after the checks of the edited state.
    EXPECT_EQ(undoSteps(), 1) << "marker edits fold into one step";
    EXPECT_EQ(tempoEvents().size(), 1u);
    EXPECT_EQ(document.tempoBpm, 120.0);
}

TEST_F(TempoFeatureTest, MarkerTicksAreFiniteAndBounded) {
    for (double bad : {kNaN, kInf, -kInf}) {
        EXPECT_FALSE(set_tempo_marker(editor(), bad, 100).ok());
        EXPECT_FALSE(set_tempo_marker(editor(), 960, bad).ok());
        EXPECT_FALSE(set_time_signature_marker(editor(), bad, 3, 4).ok());
        EXPECT_FALSE(remove_tempo_marker(editor(), bad).ok());
        EXPECT_FALSE(remove_time_signature_marker(editor(), bad).ok());
    }
    EXPECT_EQ(changes, 0);
    // Huge ticks are held at 2^53, up to which a double can carry each whole number exactly; 1e30
    // would not fit a 64-bit integer at all.
    EXPECT_TRUE(set_tempo_marker(editor(), 1e30, 100).ok());
    ASSERT_EQ(tempoEvents().size(), 2u);
    EXPECT_EQ(tempoEvents()[1].tick, std::int64_t{1} << 53);
}

TEST_F(TempoFeatureTest, TimeSignatureMarkers) {
    // The two numbers are corrected apart from each other: a numerator of 0 or 17 becomes 4, and a
    // denominator of 32, 3, 6 or -4 becomes 4. So 17/2 is stored as 4/2 and 5/6 as 5/4.
    const struct {
        int numerator, denominator, storedNumerator, storedDenominator;
    } cases[] = {{7, 8, 7, 8},  {0, 32, 4, 4},    {3, 3, 3, 4}, {5, 6, 5, 4},
                 {17, 2, 4, 2}, {16, 16, 16, 16}, {1, 1, 1, 1}, {6, -4, 6, 4}};
    for (const auto& c : cases) {
        (void)set_time_signature_marker(editor(), 3840, c.numerator, c.denominator);
        // The cases all write to the same tick, so the marker is replaced and the count stays at
        // two.
        ASSERT_EQ(signatures().size(), 2u);
        EXPECT_EQ(signatures()[1].tick, 3840);
        EXPECT_EQ(signatures()[1].numerator, c.storedNumerator) << c.numerator;
        EXPECT_EQ(signatures()[1].denominator, c.storedDenominator) << c.denominator;
    }
}

TEST_F(TempoFeatureTest, RemovingMarkers) {
    EXPECT_FALSE(remove_tempo_marker(editor(), 0).ok()) << "the first marker stays";
    EXPECT_FALSE(remove_tempo_marker(editor(), 960).ok());
    EXPECT_FALSE(remove_time_signature_marker(editor(), 0).ok());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(set_tempo_marker(editor(), 3840, 90).ok());
    ASSERT_EQ(tempoEvents().size(), 2u);
    EXPECT_EQ(tempoEvents()[0].tick, 0);
    EXPECT_EQ(tempoEvents()[1].tick, 3840);
    EXPECT_EQ(tempoEvents()[1].bpm, 90.0);
    EXPECT_TRUE(remove_tempo_marker(editor(), 3840.9).ok()) << "the tick is truncated";
    EXPECT_EQ(tempoEvents().size(), 1u);
    EXPECT_TRUE(set_time_signature_marker(editor(), 1920, 3, 4).ok());
    EXPECT_TRUE(remove_time_signature_marker(editor(), 1920).ok());
    EXPECT_EQ(signatures().size(), 1u);
}

TEST(LoopRangeTest, StartsAtZeroOrLaterAndLastsAtLeastAQuarterBeat) {
    struct Case {
        double start, end;
        bool range;
        double wantStart, wantEnd;
    };
    // A start below 0 moves to 0 and the end stays, so -3..1 gives 0..1. An end less than 0.25
    // after the start is pushed out to start + 0.25, also when it lies before the start: 4..1
    // gives 4..4.25, not 1..4. A NaN start reads as 0, but an infinite start or an end that is not
    // finite gives no range.
    const Case cases[] = {
        {2, 6, true, 2, 6},     {-3, 1, true, 0, 1},     {kNaN, 3, true, 0, 3},
        {4, 4, true, 4, 4.25},  {4, 4.1, true, 4, 4.25}, {4, 4.25, true, 4, 4.25},
        {4, 1, true, 4, 4.25},  {-kInf, 2, false, 0, 0}, {kInf, 2, false, 0, 0},
        {1, kNaN, false, 0, 0}, {1, kInf, false, 0, 0},  {1, -kInf, false, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<LoopRange> loop = loop_range(c.start, c.end);
        ASSERT_EQ(loop.has_value(), c.range) << c.start << ".." << c.end;
        if (!loop) continue;
        EXPECT_EQ(loop->start, c.wantStart) << c.start << ".." << c.end;
        EXPECT_EQ(loop->end, c.wantEnd) << c.start << ".." << c.end;
    }
}

TEST_F(TempoFeatureTest, SetLoopNormalises) {
    EXPECT_TRUE(set_loop(editor(), true, 8, 8).ok());
    EXPECT_TRUE(document.loopEnabled);
    EXPECT_EQ(document.loopStartBeats, 8.0);
    EXPECT_EQ(document.loopEndBeats, 8.25);
    EXPECT_TRUE(set_loop(editor(), true, kNaN, 4).ok());
    EXPECT_EQ(document.loopStartBeats, 0.0) << "a NaN start reads as 0";
    EXPECT_EQ(document.loopEndBeats, 4.0);
    const int before = changes;
    EXPECT_FALSE(set_loop(editor(), true, 2, kNaN).ok());
    EXPECT_FALSE(set_loop(editor(), true, 2, kInf).ok());
    EXPECT_FALSE(set_loop(editor(), true, kInf, 20).ok());
    EXPECT_FALSE(set_loop(editor(), true, -kInf, 20).ok());
    EXPECT_FALSE(set_loop(editor(), true, 0, 4).ok()) << "held already";
    EXPECT_EQ(changes, before);
    EXPECT_EQ(undoSteps(), 1) << "loop edits fold";
}

TEST_F(TempoFeatureTest, StoreLoopHoldsAStartBelowZeroAndAShortRange) {
    EXPECT_TRUE(store_loop(editor(), true, -2, 1).ok());
    EXPECT_EQ(document.loopStartBeats, 0.0);
    EXPECT_EQ(document.loopEndBeats, 1.0);
    // Only the enabled flag differs from the stored loop, and that alone counts as a change; the
    // same call again does not.
    EXPECT_TRUE(store_loop(editor(), false, 0, 1).ok());
    EXPECT_FALSE(document.loopEnabled);
    EXPECT_FALSE(store_loop(editor(), false, 0, 1).ok());
    EXPECT_EQ(undoSteps(), 1);
}

} // namespace
} // namespace vireon::app::project
