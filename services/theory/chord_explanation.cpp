/*
 * Explains and suggests chords by comparing them with the chords a key builds from its own scale.
 * A chord is placed by its root alone: its position among the key's first seven chords picks the
 * numeral, the wording and the row of follow-up degrees. The explanation functions put these
 * together into one sentence, and a root found at none of those positions is described as outside
 * the key and has its own row of suggestions.
 */
#include "services/theory/chord_explanation.h"

#include <algorithm>
#include <array>

namespace vireon::services {

namespace {

struct DegreeText {
    const char* lowerNumeral;
    const char* upperNumeral;
    const char* function;
    const char* description;
};

// Row k describes the k-th chord of `diatonic_chords`. The same 0-based position indexes
// `next_degrees`, so the rows of both tables must stay in step.
constexpr std::array<DegreeText, 7> kDegrees = {{
    {"i", "I", "tonic", "home \u2014 the chord everything else pulls back towards"},
    {"ii", "II", "supertonic", "usually steps up to the dominant"},
    {"iii", "III", "mediant", "a soft colour chord that often drifts to the submediant"},
    {"iv", "IV", "subdominant",
     "a step away from home that leads back to the tonic or up to the dominant"},
    {"v", "V", "dominant", "the chord that most wants to resolve home to the tonic"},
    {"vi", "VI", "submediant",
     "the relative-minor colour, often heading for the supertonic or subdominant"},
    {"vii", "VII", "leading tone", "unstable \u2014 it leans hard towards the tonic"},
}};

// Degrees to suggest after a chord on each degree, most likely first; the
// last row is for a chord outside the key.
const std::vector<std::vector<int>>& next_degrees() {
    // Entries are 0-based degrees: row 0 suggests 4, 3, 5, 1, which in C major are the chords on
    // G, F, A and D.
    static const std::vector<std::vector<int>> table = {
        {4, 3, 5, 1}, {4, 5, 0}, {5, 3, 1}, {0, 4, 1}, {0, 5, 3}, {1, 3, 4}, {0, 4}, {0, 3, 4},
    };
    return table;
}
// Must stay one past the last degree row, since `degree_index` results 0 to 6 select the rows
// before it.
constexpr size_t kOutsideRow = 7;

// Both arguments are semitones above the chord's root. Combinations without a name of their own
// are labelled "major"; the caller stores the real intervals beside the label.
const char* stacked_quality(int third, int fifth) {
    if (third == 4) return fifth == 8 ? "aug" : "major";
    if (third == 3) return fifth == 7 ? "minor" : fifth == 6 ? "dim" : "major";
    if (third == 2 && fifth == 7) return "sus2";
    if (third == 5 && fifth == 7) return "sus4";
    return "major";
}

// Index among the key's first seven chords whose root is the chord's, or -1.
int degree_index(const std::vector<Chord>& keyChords, int root) {
    // The cap keeps a found index valid for `kDegrees` too: in a scale of eight tones the eighth
    // chord is treated as outside the key.
    const size_t n = std::min<size_t>(keyChords.size(), kDegrees.size());
    for (size_t k = 0; k < n; ++k)
        if (keyChords[k].root == pitch_class(root)) return static_cast<int>(k);
    return -1;
}

} // namespace

std::vector<Chord> diatonic_chords(int keyRoot, const Scale& scale) {
    std::vector<int> tones;
    // Intervals of an octave or more are left out, so they add no chord of their own.
    for (int i : scale.intervals)
        if (i < 12) tones.push_back(pitch_class(keyRoot + i));
    const size_t n = tones.size();
    std::vector<Chord> chords;
    chords.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        const int tone = tones[k];
        // Two and four scale steps up, wrapping past the last tone. On B in C major (k = 6) the
        // tones are D (2) and F (5): (2 - 11 + 12) % 12 = 3 and (5 - 11 + 12) % 12 = 6, a "dim"
        // chord. Adding 12 keeps the difference from going negative before the remainder is taken.
        const int third = (tones[(k + 2) % n] - tone + 12) % 12;
        const int fifth = (tones[(k + 4) % n] - tone + 12) % 12;
        chords.push_back({tone, stacked_quality(third, fifth), {0, third, fifth}});
    }
    return chords;
}

ChordDegree chord_degree_in_key(int keyRoot, const Scale& scale, const Chord& chord) {
    const std::vector<Chord> keyChords = diatonic_chords(keyRoot, scale);
    const int k = degree_index(keyChords, chord.root);
    if (k < 0) return {};
    // The numeral follows the quality the key itself has on this degree, not that of the chord
    // passed in: C minor in C major is still "I".
    const std::string& keyQuality = keyChords[static_cast<size_t>(k)].quality;
    const DegreeText& text = kDegrees[static_cast<size_t>(k)];
    ChordDegree degree;
    degree.numeral =
        keyQuality == "major" || keyQuality == "aug" ? text.upperNumeral : text.lowerNumeral;
    if (keyQuality == "dim") degree.numeral += "\u00b0";
    if (keyQuality == "aug") degree.numeral += "+";
    degree.function = text.function;
    return degree;
}

ChordExplanation explain_chord_in_key(int keyRoot, const Scale& scale, const Chord& chord) {
    ChordExplanation out;
    out.name = chord_name(chord.root, chord.quality);

    // The chord's own intervals take precedence over its quality name, which is looked up only
    // when there are none.
    const std::vector<int> intervals =
        chord.intervals.empty() ? chord_intervals(chord.quality) : chord.intervals;
    for (int i : intervals) {
        if (!out.notes.empty()) out.notes += ", ";
        out.notes += note_name(chord.root + i);
    }
    // A quality the table does not have, given without intervals, still lists its root.
    if (out.notes.empty()) out.notes = note_name(chord.root);

    const ChordDegree degree = chord_degree_in_key(keyRoot, scale, chord);
    out.degree = degree.numeral;
    out.function = degree.function;
    // `ChordDegree` does not carry the position, so it is found again for the description text.
    const int index =
        degree.numeral.empty() ? -1 : degree_index(diatonic_chords(keyRoot, scale), chord.root);
    const std::string keyName = note_name(keyRoot) + " " + scale.name;
    out.explanation = chord_explanation_text(out.name, degree, index, keyName, out.notes);
    return out;
}

std::string chord_explanation_text(const std::string& chordName, const ChordDegree& degree,
                                   int degreeIndex, const std::string& keyName,
                                   const std::string& notes) {
    std::string text;
    if (degree.numeral.empty() || degree.function.empty()) {
        text = chordName + " is not in " + keyName +
               ", so it is an \"outside\" chord \u2014 it borrows from a neighbouring key and "
               "stands out";
    } else {
        // The index comes from the caller and may be out of range; the sentence then simply has no
        // description after the colon.
        const bool known = degreeIndex >= 0 && degreeIndex < static_cast<int>(kDegrees.size());
        text = chordName + " is the " + degree.function + " (" + degree.numeral + ") of " +
               keyName + ": " +
               (known ? kDegrees[static_cast<size_t>(degreeIndex)].description : "");
    }
    return text + ". Notes: " + notes + ".";
}

std::vector<Chord> suggest_next_chords(int keyRoot, const Scale& scale, const Chord& current,
                                       int count) {
    const std::vector<Chord> keyChords = diatonic_chords(keyRoot, scale);
    if (keyChords.empty()) return {};
    // A `count` of 0 or less is raised to 1, and 10 in a key of seven chords is cut to 7. The
    // row's own length limits the result further.
    const size_t limit =
        static_cast<size_t>(std::max(std::min(static_cast<int>(keyChords.size()), count), 1));
    const int k = degree_index(keyChords, current.root);
    const std::vector<int>& row = next_degrees()[k < 0 ? kOutsideRow : static_cast<size_t>(k)];

    std::vector<Chord> out;
    for (int degree : row) {
        if (out.size() >= limit) break;
        // Short scales lack the higher degrees: with five chords, row 0 (4, 3, 5, 1) gives 4, 3
        // and 1.
        if (degree < static_cast<int>(keyChords.size()))
            out.push_back(keyChords[static_cast<size_t>(degree)]);
    }
    return out;
}

} // namespace vireon::services
