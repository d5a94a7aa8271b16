/*
 * Checks how chords are derived from a key, given a numeral and a function, explained in a
 * sentence and followed by suggested next chords. Tables of cases pass through two helpers: one
 * turns a scale id into the scale, the other flattens a chord list into one string, so a single
 * comparison covers roots, qualities, order and count. Pitch classes count semitones from C, so 7
 * is G and 3 is D#. The expected sentences are compared word for word, so a change of wording in
 * the service has to be repeated here.
 */
#include "services/theory/chord_explanation.h"

#include <gtest/gtest.h>

namespace vireon::services {
namespace {

// Dereferences the lookup directly, so the id has to be one that find_scale() knows.
const Scale& scale(const char* id) {
    return *find_scale(id);
}

// The separator goes in front of each chord but the first, so an empty list gives an empty string.
std::string names(const std::vector<Chord>& chords) {
    std::string out;
    for (const Chord& c : chords) out += (out.empty() ? "" : ", ") + chord_name(c.root, c.quality);
    return out;
}

TEST(ChordExplanation, DiatonicChordsStackTheScalesOwnTones) {
    // A chord takes every second scale tone above its root. On harmonic minor the third chord
    // takes 3, 7 and 11, which is 0, 4, 8 above D#, an aug chord. Stacks that match no known
    // quality are labelled "major": F# in the blues scale takes 6, 10 and 15, or 0, 4, 9.
    struct Case {
        const char* scale;
        int root;
        const char* chords;
    } cases[] = {
        {"major", 0, "C major, D minor, E minor, F major, G major, A minor, B dim"},
        {"harmonic_minor", 0, "C minor, D dim, D# aug, F minor, G major, G# major, B dim"},
        {"major", 7, "G major, A minor, B minor, C major, D major, E minor, F# dim"},
        {"major_pentatonic", 0, "C major, D major, E major, G major, A major"},
        {"blues", 0, "C sus4, D# minor, F sus2, F# major, G major, A# major"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(diatonic_chords(c.root, scale(c.scale))), c.chords) << c.scale;

    // The intervals keep the real stack even where the quality is the fallback. From tones 0, 2,
    // 4, 7, 9 the chord on C takes 0, 4, 9, and the one on D takes 2, 7, 12, which is 0, 5, 10
    // above D.
    const auto pentatonic = diatonic_chords(0, scale("major_pentatonic"));
    EXPECT_EQ(pentatonic[0].intervals, (std::vector<int>{0, 4, 9}));
    EXPECT_EQ(pentatonic[1].intervals, (std::vector<int>{0, 5, 10}));
    const auto chromatic = diatonic_chords(0, scale("chromatic"));
    ASSERT_EQ(chromatic.size(), 12u);
    for (const Chord& c : chromatic) {
        EXPECT_EQ(c.quality, "major");
        EXPECT_EQ(c.intervals, (std::vector<int>{0, 2, 4}));
    }
}

TEST(ChordExplanation, DegreesTakeTheirCaseAndSignFromTheKeysChord) {
    // The numeral follows the root's position in the scale, reduced to one octave first: 19
    // becomes 7, the fifth tone, hence V. There are seven numerals, so in the chromatic scale root
    // 6 is still VII while root 7, the eighth tone, gets empty strings, as does a root outside the
    // scale.
    struct Case {
        const char* scale;
        int chordRoot;
        const char* quality;
        const char* numeral;
        const char* function;
    } cases[] = {
        {"major", 7, "major", "V", "dominant"},
        {"major", 0, "minor", "I", "tonic"}, // the key's chord decides, not the chord's own
        {"major", 9, "minor", "vi", "submediant"},
        {"major", 11, "dim", "vii\u00b0", "leading tone"},
        {"major", 3, "major", "", ""},
        {"harmonic_minor", 3, "aug", "III+", "mediant"},
        {"harmonic_minor", 2, "dim", "ii\u00b0", "supertonic"},
        {"blues", 0, "sus4", "i", "tonic"},
        {"chromatic", 6, "major", "VII", "leading tone"},
        {"chromatic", 7, "major", "", ""},
        {"major", 19, "major", "V", "dominant"},
    };
    for (const Case& c : cases) {
        const ChordDegree d = chord_degree_in_key(0, scale(c.scale), {c.chordRoot, c.quality, {}});
        EXPECT_EQ(d.numeral, c.numeral) << c.scale << " " << c.chordRoot;
        EXPECT_EQ(d.function, c.function) << c.scale << " " << c.chordRoot;
    }
}

TEST(ChordExplanation, ExplanationSentences) {
    const Scale& major = scale("major");
    const ChordExplanation g = explain_chord_in_key(0, major, {7, "major", {0, 4, 7}});
    EXPECT_EQ(g.name, "G major");
    EXPECT_EQ(g.notes, "G, B, D");
    EXPECT_EQ(g.degree, "V");
    EXPECT_EQ(g.function, "dominant");
    EXPECT_EQ(g.explanation, "G major is the dominant (V) of C Major (Ionian): the chord that "
                             "most wants to resolve home to the tonic. Notes: G, B, D.");

    // With no intervals given, the notes come from the quality: major on 3 gives 3, 7 and 10.
    const ChordExplanation outside = explain_chord_in_key(0, major, {3, "major", {}});
    EXPECT_EQ(outside.notes, "D#, G, A#");
    EXPECT_EQ(outside.degree, "");
    EXPECT_EQ(outside.explanation,
              "D# major is not in C Major (Ionian), so it is an \"outside\" chord \u2014 it "
              "borrows from a neighbouring key and stands out. Notes: D#, G, A#.");

    const ChordExplanation cMinor = explain_chord_in_key(0, major, {0, "minor", {}});
    EXPECT_EQ(cMinor.explanation, "C minor is the tonic (I) of C Major (Ionian): home \u2014 the "
                                  "chord everything else pulls back towards. Notes: C, D#, G.");

    // No intervals and no known quality: only the root is listed.
    const ChordExplanation bare = explain_chord_in_key(0, major, {2, "cluster", {}});
    EXPECT_EQ(bare.notes, "D");
    EXPECT_EQ(bare.name, "D cluster");
    EXPECT_EQ(bare.degree, "ii");

    // A sus chord in the key gets a lower-case numeral without a sign.
    const ChordExplanation sus = explain_chord_in_key(0, scale("blues"), {0, "sus4", {}});
    EXPECT_EQ(sus.degree, "i");

    // A degree number of 9 has no describing phrase, so nothing stands between the colon and the
    // full stop.
    EXPECT_EQ(chord_explanation_text("X", {"I", "tonic"}, 9, "K", "x"),
              "X is the tonic (I) of K: . Notes: x.");
    // An empty function is enough to select the "outside" wording, even though a numeral is
    // present.
    EXPECT_EQ(chord_explanation_text("X", {"I", ""}, 0, "K", "x"),
              "X is not in K, so it is an \"outside\" chord \u2014 it borrows from a neighbouring "
              "key and stands out. Notes: x.");
}

TEST(ChordExplanation, Suggestions) {
    // Suggestions are scale positions in order of preference, cut to the count, which is raised to
    // at least 1. After V they are I, vi and IV; a pentatonic scale has no sixth chord, so C and G
    // remain. A chord without one of the seven degrees, such as D# in C major or root 8 in the
    // chromatic scale, is followed by the first, fourth and fifth chords.
    struct Case {
        const char* scale;
        int current;
        int count;
        const char* chords;
    } cases[] = {
        {"major", 7, 3, "C major, A minor, F major"},
        {"major", 0, 3, "G major, F major, A minor"},
        {"major", 3, 3, "C major, F major, G major"}, // outside
        {"major", 0, 0, "G major"},
        {"major", 0, -5, "G major"},
        {"major", 0, 10, "G major, F major, A minor, D minor"},
        {"major", 11, 5, "C major, G major"},
        {"major_pentatonic", 9, 3, "C major, G major"},
        {"blues", 10, 3, "D# minor, F# major, G major"},
        {"chromatic", 8, 3, "C major, D# major, E major"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(suggest_next_chords(0, scale(c.scale), {c.current, "major", {}}, c.count)),
                  c.chords)
            << c.scale << " " << c.current << " " << c.count;

    // A scale whose single step is 12 offers no chord to suggest, so here the minimum of one does
    // not apply.
    Scale empty{"none", "None", {12}};
    EXPECT_TRUE(suggest_next_chords(0, empty, {0, "major", {}}, 3).empty());
}

} // namespace
} // namespace vireon::services
