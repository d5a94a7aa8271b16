/*
 * Pins down the scale table and the functions that work on it: lookup, pitch folding, membership,
 * snapping and key detection. Most checks take a row through scale_named; a few build a Scale by
 * hand to get a shape that isolates one rule. Negative pitches and roots appear throughout,
 * because the arithmetic has to fold them the same way as positive ones.
 */
#include "services/theory/scales.h"

#include <gtest/gtest.h>

#include <thread>

namespace vireon::services {
namespace {

const Scale& scale_named(const char* id) {
    const Scale* s = find_scale(id);
    EXPECT_NE(s, nullptr) << id;
    return *s;
}

TEST(Scales, TableRowsEndOnTheOctaveAndLookupIsExact) {
    const auto& table = all_scales();
    ASSERT_EQ(table.size(), 13u);
    EXPECT_EQ(table.front().id, "major");
    EXPECT_EQ(table.back().id, "chromatic");
    for (const Scale& s : table) {
        ASSERT_FALSE(s.intervals.empty()) << s.id;
        EXPECT_EQ(s.intervals.front(), 0) << s.id;
        EXPECT_EQ(s.intervals.back(), 12) << s.id;
        EXPECT_TRUE(std::is_sorted(s.intervals.begin(), s.intervals.end())) << s.id;
        // Compares addresses: the lookup has to return the table's own row, not an equal copy.
        EXPECT_EQ(find_scale(s.id), &s);
    }
    EXPECT_EQ(scale_named("minor").name, "Natural minor (Aeolian)");
    // Six tones plus the closing 12, since each row stores the octave as well as the root.
    EXPECT_EQ(scale_named("blues").intervals.size(), 7u);
    EXPECT_EQ(find_scale("Major"), nullptr);
    EXPECT_EQ(find_scale(""), nullptr);
}

TEST(Scales, TableIsBuiltOnceAcrossThreads) {
    const std::vector<Scale>* seen[4] = {};
    std::vector<std::thread> threads;
    // Each lambda refers to its own array element, so the threads never write the same slot. The
    // joins below must come before the slots are read.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &all_scales(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, &all_scales());
}

TEST(Scales, PitchClassFoldsNegativesUpwards) {
    EXPECT_EQ(pitch_class(-1), 11);
    EXPECT_EQ(pitch_class(-12), 0);
    // -13 lies one semitone below -12, which folds to 0, so the answer is 11; a plain % would give
    // -1.
    EXPECT_EQ(pitch_class(-13), 11);
    EXPECT_EQ(pitch_class(61), 1);
}

TEST(Scales, Membership) {
    struct Case {
        int pitch;
        const char* scale;
        int root;
        bool in;
    } cases[] = {
        {61, "chromatic", 0, true}, {61, "major", 0, false}, {-12, "major", 0, true},
        {-11, "major", 0, false},   {61, "major", 1, true},  {61, "major", -11, true},
        {70, "blues", 0, true},     {71, "blues", 0, false}, {66, "blues", 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pitch_in_scale(c.pitch, scale_named(c.scale), c.root), c.in)
            << c.pitch << " " << c.scale << " " << c.root;
    // The chromatic row passes everything, whatever its intervals say.
    Scale odd{"chromatic", "x", {0}};
    EXPECT_TRUE(pitch_in_scale(5, odd, 0));
}

TEST(Scales, SnapGoesToTheNearestToneAndDownOnATie) {
    const Scale& major = scale_named("major");
    EXPECT_EQ(snap_to_scale(61, major, 0), 60);
    // 65 and 67 are both one semitone away, and the lower one wins.
    EXPECT_EQ(snap_to_scale(66, major, 0), 65);
    EXPECT_EQ(snap_to_scale(62, major, 0), 62);
    EXPECT_EQ(snap_to_scale(-1, major, 0), -1);
    EXPECT_EQ(snap_to_scale(133, major, 0), 132); // no clamping to the MIDI range
    EXPECT_EQ(snap_to_scale(63, scale_named("minor_pentatonic"), 0), 63);
    EXPECT_EQ(snap_to_scale(62, scale_named("minor_pentatonic"), 0), 63);
    EXPECT_EQ(snap_to_scale(61, scale_named("minor_pentatonic"), 0), 60);
    // A step of 7 shares no factor with 12, so the loop reaches all twelve pitch classes.
    for (int x = -30; x < 150; x += 7)
        for (int r : {0, 5, -3}) EXPECT_EQ(snap_to_scale(x, scale_named("chromatic"), r), x);
    // A scale whose only tone is the root: nothing within six semitones above
    // E but the root below it, and a tritone away nothing fits from either side
    // until six.
    Scale rootOnly{"root", "Root", {0, 12}};
    EXPECT_EQ(snap_to_scale(64, rootOnly, 0), 60);
    // 60 and 72 are both six away, so the tie goes down; at 67 the upper root is nearer, five
    // against seven.
    EXPECT_EQ(snap_to_scale(66, rootOnly, 0), 60);
    EXPECT_EQ(snap_to_scale(67, rootOnly, 0), 72);
    Scale empty{"none", "None", {}};
    // With no tones to snap to, the pitch comes back unchanged.
    EXPECT_EQ(snap_to_scale(64, empty, 0), 64);
}

TEST(Scales, KeyDetection) {
    struct Case {
        std::vector<int> pitches;
        const char* scaleId;
        int root, inScale, total;
    } cases[] = {
        {{}, "major", 0, 0, 0},
        {{60, 64, 67}, "major", 0, 3, 3},
        // Ties go to the bass note's pitch class.
        {{69, 72, 76}, "minor", 9, 3, 3},
        // Repeats count each time.
        {{60, 60, 60, 61}, "phrygian", 0, 4, 4},
        {{61, 63, 65, 66, 68, 70, 72}, "major", 1, 7, 7},
        {{-3, 0, 4}, "minor", 9, 3, 3},
    };
    for (const Case& c : cases) {
        // In the phrygian case, major on root 1 also holds all four notes, so the bass note 60
        // decides for root 0.
        const KeyEstimate k = detect_key(c.pitches);
        EXPECT_EQ(k.scaleId, c.scaleId) << testing::PrintToString(c.pitches);
        EXPECT_EQ(k.root, c.root) << testing::PrintToString(c.pitches);
        EXPECT_EQ(k.inScale, c.inScale);
        EXPECT_EQ(k.total, c.total);
    }
}

TEST(Scales, KeyDetectionNeverAnswersChromatic) {
    std::vector<int> all;
    for (int p = 48; p < 72; ++p) all.push_back(p);
    const KeyEstimate k = detect_key(all);
    EXPECT_NE(k.scaleId, "chromatic");
    EXPECT_EQ(k.total, 24);
    // The 24 notes hold each pitch class twice, so a scale of seven tones covers 14 of them. Only
    // a full chromatic match could reach 24.
    EXPECT_LT(k.inScale, 24);
}

} // namespace
} // namespace vireon::services
