#pragma once

#include <string>
#include <vector>

namespace vireon::services {

// One row of the application's scale table. `intervals` rise from 0 and end
// with the octave, 12.
struct Scale {
    std::string id;
    std::string name;
    std::vector<int> intervals;
};

struct KeyEstimate {
    std::string scaleId;
    int root = 0;
    int inScale = 0; // pitches (repeats counted) that belong to the key
    int total = 0;   // pitches given
};

// The 13 scales in their fixed order, built once.
const std::vector<Scale>& all_scales();
// Exact, case-sensitive id match; null when no row has the id.
const Scale* find_scale(const std::string& id);

// A pitch folded into 0..11 (C = 0); -1 gives 11.
int pitch_class(int pitch);
bool pitch_in_scale(int pitch, const Scale& scale, int root);
// The pitch itself or the nearest scale tone within six semitones, the lower
// one on a tie; not clamped to the MIDI range.
int snap_to_scale(int pitch, const Scale& scale, int root);
// The scale and root holding the most of the pitches; ties keep the first
// visited unless a later one stands on the bass note. Never "chromatic".
KeyEstimate detect_key(const std::vector<int>& pitches);

} // namespace vireon::services
