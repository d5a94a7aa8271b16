/*
 * Checks the chord table, note and chord names, recognition of a chord from played pitches,
 * inversions, and the timing helpers that loosen or strum a chord. The quality table is the common
 * base: recognition returns its intervals and inversions rotate them, so a change to an entry
 * shows up in several tests. The random offsets are pinned to exact values for a seed, which means
 * that changing the generator or the order of its draws breaks these tests.
 */
#include "services/theory/chords.h"

#include <gtest/gtest.h>

#include <set>

namespace vireon::services {
namespace {

// The order of the table matters as well as its content, since recognition falls back on the
// earliest fitting entry. Lookup is case-sensitive, and an unknown name gives an empty list.
TEST(Chords, QualityTableAndLookup) {
    const auto& table = chord_qualities();
    ASSERT_EQ(table.size(), 9u);
    EXPECT_STREQ(table[0].name, "major");
    EXPECT_STREQ(table[8].name, "aug");
    EXPECT_EQ(chord_intervals("aug"), (std::vector<int>{0, 4, 8}));
    EXPECT_EQ(chord_intervals("dominant7"), (std::vector<int>{0, 4, 7, 10}));
    EXPECT_TRUE(chord_intervals("Major").empty());
    EXPECT_TRUE(chord_intervals("").empty());
}

// Notes wrap into one octave in both directions, so -1 is 11, or B, and 61 is 1, or C#. The
// quality is appended unchecked, which is why an empty one leaves a trailing space.
TEST(Chords, NoteAndChordNames) {
    EXPECT_EQ(note_name(-1), "B");
    EXPECT_EQ(note_name(12), "C");
    EXPECT_EQ(note_name(61), "C#");
    EXPECT_EQ(chord_name(14, "minor"), "D minor");
    EXPECT_EQ(chord_name(10, "minor7"), "A# minor7");
    EXPECT_EQ(chord_name(0, ""), "C ");
    EXPECT_EQ(chord_name(7, "whatever"), "G whatever");
}

TEST(Chords, RecognitionPrefersFewestMissingTonesThenTheRootInTheBass) {
    // Octave doublings do not count: 60, 64, 67, 72, 76 reduce to C, E, G. For B, D, F a G
    // dominant7 also fits but lacks its G, so the complete B dim wins. E and G leave both E minor
    // and C major one tone short, and the E in the bass settles it. No pitches at all give C
    // major.
    struct Case {
        std::vector<int> pitches;
        int root;
        const char* quality;
    } cases[] = {
        {{}, 0, "major"},
        {{60, 64, 67}, 0, "major"},
        {{60, 64, 67, 71}, 0, "major7"},
        {{60, 64, 67, 72, 76}, 0, "major"},
        {{62, 65, 69}, 2, "minor"},
        // A triad is not named after a larger chord on a lower root.
        {{57, 60, 64}, 9, "minor"},
        {{59, 62, 65}, 11, "dim"},
        {{57, 60, 64, 67}, 9, "minor7"},
        // Inversions keep their root.
        {{64, 67, 72}, 0, "major"},
        {{67, 72, 76}, 0, "major"},
        {{65, 67, 71, 74}, 7, "dominant7"},
        // Equal fit: the root in the bass decides (C-F-G is C sus4 and F sus2).
        {{60, 65, 67}, 0, "sus4"},
        {{65, 67, 72}, 5, "sus2"},
        // A lone note is the first chord standing on it.
        {{62}, 2, "major"},
        // Two notes a third apart: the root in the bass.
        {{64, 67}, 4, "minor"},
    };
    for (const Case& c : cases) {
        const Chord chord = chord_from_pitches(c.pitches);
        EXPECT_EQ(chord.root, c.root) << testing::PrintToString(c.pitches);
        EXPECT_EQ(chord.quality, c.quality) << testing::PrintToString(c.pitches);
        // The intervals are the table's root position, not the voicing played: 64, 67, 72 still
        // gives 0, 4, 7.
        EXPECT_EQ(chord.intervals, chord_intervals(c.quality));
    }
}

TEST(Chords, Inversions) {
    // Each inversion moves the lowest tone up 12, and the number wraps by the count of tones. For
    // a triad -1 is therefore the second inversion and 4 is the first. An unknown quality gives an
    // empty list.
    struct Case {
        const char* quality;
        int inversion;
        std::vector<int> intervals;
    } cases[] = {
        {"major", 0, {0, 4, 7}},    {"major", 1, {4, 7, 12}}, {"major", 2, {7, 12, 16}},
        {"major", -1, {7, 12, 16}}, {"major", 4, {4, 7, 12}}, {"dominant7", 3, {10, 12, 16, 19}},
        {"sus2", -2, {2, 7, 12}},   {"nothing", 1, {}},       {"", 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chord_inversion_intervals(c.quality, c.inversion), c.intervals)
            << c.quality << " " << c.inversion;
}

TEST(Chords, HumanizeIsSeededAndBounded) {
    for (const auto& o : humanize_offsets(3, 0, 0.0, 0)) {
        EXPECT_EQ(o.timeOffset, 0.0);
        EXPECT_EQ(o.velocityOffset, 0);
    }
    EXPECT_TRUE(humanize_offsets(0, 5, 0.1, 10).empty());

    const auto a = humanize_offsets(64, 0, 0.02, 12);
    const auto b = humanize_offsets(64, 0, 0.02, 12);
    const auto c = humanize_offsets(64, 1, 0.02, 12);
    ASSERT_EQ(a.size(), 64u);
    std::set<int> velocities;
    // A single differing draw is enough, because two seeds may agree at some positions.
    bool differs = false;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].timeOffset, b[i].timeOffset);
        EXPECT_EQ(a[i].velocityOffset, b[i].velocityOffset);
        differs |= a[i].timeOffset != c[i].timeOffset;
        EXPECT_GT(a[i].timeOffset, -0.02);
        EXPECT_LT(a[i].timeOffset, 0.02);
        EXPECT_GE(a[i].velocityOffset, -12);
        EXPECT_LE(a[i].velocityOffset, 12);
        velocities.insert(a[i].velocityOffset);
    }
    EXPECT_TRUE(differs);
    EXPECT_GT(velocities.size(), 8u);

    // Seed 0 starts from 1234567: the first step gives 2987172410, so the
    // first time draw is 2 * 2987172410 / 2^32 - 1 of the amount.
    const auto first = humanize_offsets(1, 0, 1.0, 0);
    // The 32-bit draw is scaled to run from -1 to just under 1, which puts this one at about
    // 0.391.
    EXPECT_DOUBLE_EQ(first[0].timeOffset, 2.0 * 2987172410.0 / 4294967296.0 - 1.0);
    // A velocity-only call keeps the time draw but still moves past it.
    const auto velocityOnly = humanize_offsets(4, 9, 0.0, 12);
    const auto both = humanize_offsets(4, 9, 0.5, 12);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(velocityOnly[i].timeOffset, 0.0);
        EXPECT_EQ(velocityOnly[i].velocityOffset, both[i].velocityOffset);
    }
}

// Offsets are evenly spaced, the span divided by one less than the count: 0.3 over four notes
// gives steps of 0.1. One note stays at zero, and a zero or negative span moves nothing.
TEST(Chords, StrumSpreadsFromZeroToTheSpan) {
    EXPECT_EQ(strum_offsets(1, 0.5), (std::vector<double>{0.0}));
    EXPECT_EQ(strum_offsets(4, 0.0), (std::vector<double>(4, 0.0)));
    EXPECT_EQ(strum_offsets(4, -1.0), (std::vector<double>(4, 0.0)));
    const auto s = strum_offsets(4, 0.3);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_DOUBLE_EQ(s[1], 0.1);
    EXPECT_DOUBLE_EQ(s[2], 0.2);
    // Compared exactly, unlike the inner offsets, so the last note has to land on the span without
    // rounding error.
    EXPECT_EQ(s[3], 0.3);
    EXPECT_TRUE(strum_offsets(0, 1.0).empty());
}

} // namespace
} // namespace vireon::services
