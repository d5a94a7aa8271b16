#pragma once

#include "services/theory/chords.h"
#include "services/theory/scales.h"

#include <string>
#include <vector>

namespace vireon::services {

// Roman numeral and harmonic function of a chord in a key; both empty when
// the chord's root is not one of the key's first seven degrees.
struct ChordDegree {
    std::string numeral;
    std::string function;
};

struct ChordExplanation {
    std::string name;
    std::string notes; // note names joined by ", "
    std::string degree;
    std::string function;
    std::string explanation;
};

// One chord per scale tone, stacked in thirds from the scale's own tones.
std::vector<Chord> diatonic_chords(int keyRoot, const Scale& scale);
ChordDegree chord_degree_in_key(int keyRoot, const Scale& scale, const Chord& chord);
ChordExplanation explain_chord_in_key(int keyRoot, const Scale& scale, const Chord& chord);
std::string chord_explanation_text(const std::string& chordName, const ChordDegree& degree,
                                   int degreeIndex, const std::string& keyName,
                                   const std::string& notes);
// Likely next chords of the key, most likely first; at least one when the
// key has chords.
std::vector<Chord> suggest_next_chords(int keyRoot, const Scale& scale, const Chord& current,
                                       int count);

} // namespace vireon::services
