/*
 * Checks how a ChordRequest becomes notes through chord_notes and a label through chord_symbol.
 * Each test starts from the C major request of cMajor and changes just the fields it is about, so
 * there is no state shared between tests. The first table checks notes and label together, since
 * an inversion changes both. The later tests cover fallbacks, folding, the upper pitch limit and
 * the repeatable variation of humanize.
 */
#include "app/project/chord_voicing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

// With base 60 and root 0, the major intervals 0, 4 and 7 give 60, 64 and 67. The exact velocity
// of 100 expected below holds only while humanize stays off.
ChordRequest cMajor(const std::string& voicing, int inversion) {
    ChordRequest request;
    request.root = 0;
    request.quality = "major";
    request.startBeats = 0.0;
    request.lengthBeats = 4.0;
    request.octaveBase = 60;
    request.voicing = voicing;
    request.inversion = inversion;
    return request;
}

TEST(ChordVoicingTest, VoicingsAndInversionsGiveExactNotes) {
    // An arpeggio divides the 4 beats evenly among its three notes.
    const double third = 4.0 / 3.0;
    const struct {
        const char* voicing;
        int inversion;
        const char* symbol;
        // Compared in the order produced, so "arpdown" lists 67 first. A strum delays each note by
        // 0.125 and shortens it equally: 0.25 + 3.75 still ends at 4. Inversion 1 lifts 60 to 72;
        // -1 wraps to 2, and 3 wraps to 0 for the notes while the label keeps its slash.
        std::vector<std::array<double, 3>> notes; // pitch, start, length
    } cases[] = {
        {"block", 0, "C major", {{60, 0, 4}, {64, 0, 4}, {67, 0, 4}}},
        {"arpup", 0, "C major", {{60, 0, third}, {64, third, third}, {67, 2 * third, third}}},
        {"arpdown", 0, "C major", {{67, 0, third}, {64, third, third}, {60, 2 * third, third}}},
        {"strum", 0, "C major", {{60, 0, 4}, {64, 0.125, 3.875}, {67, 0.25, 3.75}}},
        {"block", 1, "C/E", {{64, 0, 4}, {67, 0, 4}, {72, 0, 4}}},
        {"block", 2, "C/G", {{67, 0, 4}, {72, 0, 4}, {76, 0, 4}}},
        {"block", -1, "C/G", {{67, 0, 4}, {72, 0, 4}, {76, 0, 4}}},
        {"block", 3, "C/C", {{60, 0, 4}, {64, 0, 4}, {67, 0, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.voicing << " " << c.inversion);
        const ChordRequest request = cMajor(c.voicing, c.inversion);
        EXPECT_EQ(chord_symbol(request), c.symbol);
        const std::vector<ChordNote> notes = chord_notes(request);
        // The loop indexes both lists with one counter, so a difference in size has to stop the
        // test here.
        ASSERT_EQ(notes.size(), c.notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].pitch, static_cast<int>(c.notes[i][0])) << i;
            // Thirds of a beat have no exact double value, hence the tolerance.
            EXPECT_NEAR(notes[i].startBeats, c.notes[i][1], 1e-9) << i;
            EXPECT_NEAR(notes[i].lengthBeats, c.notes[i][2], 1e-9) << i;
            EXPECT_EQ(notes[i].velocity, 100);
        }
    }
}

TEST(ChordVoicingTest, AnUnknownQualityIsATriadAtLeastAQuarterBeatLongFromZero) {
    ChordRequest request = cMajor("block", 0);
    // An unknown quality falls back to the major intervals, the start of -2 is raised to 0 and the
    // empty length to 0.25.
    request.quality = "foo";
    request.startBeats = -2.0;
    request.lengthBeats = 0.0;
    std::vector<int> pitches;
    for (const ChordNote& note : chord_notes(request)) {
        pitches.push_back(note.pitch);
        EXPECT_DOUBLE_EQ(note.startBeats, 0.0);
        EXPECT_DOUBLE_EQ(note.lengthBeats, 0.25);
    }
    EXPECT_EQ(pitches, (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(chord_symbol(request), "C foo");
    request.inversion = 1;
    EXPECT_EQ(chord_symbol(request), "Cfoo/C");
}

TEST(ChordVoicingTest, SymbolsFoldTheRootAndNameTheBass) {
    ChordRequest request = cMajor("block", 1);
    // 15 folds to 15 - 12 = 3, which is D#. The first inversion puts the minor third in the bass,
    // 3 + 3 = 6, which is F#.
    request.root = 15;
    request.quality = "minor";
    EXPECT_EQ(chord_symbol(request), "D#m/F#");
    // -1 folds up to 11, which is B. A bare % in C++ would leave it at -1.
    request.root = -1;
    request.quality = "minor7";
    request.inversion = 0;
    EXPECT_EQ(chord_symbol(request), "B minor7");
}

TEST(ChordVoicingTest, NotesAbove127AreLeftOut) {
    ChordRequest request = cMajor("block", 0);
    // The lowest note is already 120 + 11 = 131, so nothing is left of the chord.
    request.root = 11;
    request.octaveBase = 120;
    EXPECT_TRUE(chord_notes(request).empty());
    request.root = 0;
    request.octaveBase = 120; // 120, 124; 127 fits
    EXPECT_EQ(chord_notes(request).size(), 3u);
    request.octaveBase = 121; // 128 does not
    EXPECT_EQ(chord_notes(request).size(), 2u);
}

TEST(ChordVoicingTest, HumanizeRepeatsItselfWithinItsBounds) {
    ChordRequest request = cMajor("block", 0);
    request.quality = "major7";
    request.humanize = true;
    const std::vector<ChordNote> a = chord_notes(request);
    // The same request must give the same variation, so it cannot come from a generator that runs
    // on between calls.
    const std::vector<ChordNote> b = chord_notes(request);
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), 4u);
    bool varied = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].velocity, b[i].velocity);
        EXPECT_DOUBLE_EQ(a[i].startBeats, b[i].startBeats);
        // Velocity may move by 12 either way from 100, and the start may only be late, by at most
        // 0.02 beats.
        EXPECT_GE(a[i].velocity, 88);
        EXPECT_LE(a[i].velocity, 112);
        EXPECT_GE(a[i].startBeats, 0.0);
        EXPECT_LE(a[i].startBeats, 0.02);
        varied = varied || a[i].velocity != 100;
    }
    // Without this, a humanize that did nothing would pass every bound above.
    EXPECT_TRUE(varied);
    // Elsewhere in the song it comes out otherwise.
    request.startBeats = 8.0;
    // The start position feeds the variation. Taking 8.0 off again compares only the offsets, not
    // the positions.
    const std::vector<ChordNote> later = chord_notes(request);
    bool differs = false;
    for (std::size_t i = 0; i < a.size(); ++i)
        differs = differs || later[i].velocity != a[i].velocity ||
                  later[i].startBeats - 8.0 != a[i].startBeats;
    EXPECT_TRUE(differs);
}

} // namespace
} // namespace vireon::app::project
