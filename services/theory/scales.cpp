/*
 * Holds the scale table and answers questions about it: whether a pitch lies in a scale, which
 * scale tone is nearest, and which key fits a set of pitches best. Intervals are semitones above
 * the root, so octaves are folded away before a lookup. Key detection scores the rows through
 * pitch-class masks instead, and its tie rule depends on the order of the rows.
 */
#include "services/theory/scales.h"

#include "services/theory/pitch_class_mask.h"

#include <algorithm>
#include <array>

namespace vireon::services {

const std::vector<Scale>& all_scales() {
    // Key detection visits the rows in this order.
    static const std::vector<Scale> table = {
        {"major", "Major (Ionian)", {0, 2, 4, 5, 7, 9, 11, 12}},
        {"minor", "Natural minor (Aeolian)", {0, 2, 3, 5, 7, 8, 10, 12}},
        {"harmonic_minor", "Harmonic minor", {0, 2, 3, 5, 7, 8, 11, 12}},
        {"melodic_minor", "Melodic minor", {0, 2, 3, 5, 7, 9, 11, 12}},
        {"dorian", "Dorian", {0, 2, 3, 5, 7, 9, 10, 12}},
        {"phrygian", "Phrygian", {0, 1, 3, 5, 7, 8, 10, 12}},
        {"lydian", "Lydian", {0, 2, 4, 6, 7, 9, 11, 12}},
        {"mixolydian", "Mixolydian", {0, 2, 4, 5, 7, 9, 10, 12}},
        {"locrian", "Locrian", {0, 1, 3, 5, 6, 8, 10, 12}},
        {"major_pentatonic", "Major pentatonic", {0, 2, 4, 7, 9, 12}},
        {"minor_pentatonic", "Minor pentatonic", {0, 3, 5, 7, 10, 12}},
        {"blues", "Blues", {0, 3, 5, 6, 7, 10, 12}},
        {"chromatic", "Chromatic (all notes)", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    return table;
}

const Scale* find_scale(const std::string& id) {
    for (const Scale& scale : all_scales())
        if (scale.id == id) return &scale;
    return nullptr;
}

int pitch_class(int pitch) {
    const int pc = pitch % 12;
    return pc < 0 ? pc + 12 : pc;
}

bool pitch_in_scale(int pitch, const Scale& scale, int root) {
    if (scale.id == "chromatic") return true;
    // The difference of two folded values lies in -11..11, and the outer fold lifts a negative
    // one: pitch 60 with root 9 gives 0 - 9 = -9, so degree 3.
    const int degree = pitch_class(pitch_class(pitch) - pitch_class(root));
    return std::find(scale.intervals.begin(), scale.intervals.end(), degree) !=
           scale.intervals.end();
}

int snap_to_scale(int pitch, const Scale& scale, int root) {
    if (pitch_in_scale(pitch, scale, root)) return pitch;
    // Six steps each way span a whole octave, so a scale that holds its root is always hit. In C
    // major, 61 tries 60 before 62 and gives 60.
    for (int d = 1; d <= 6; ++d) {
        if (pitch_in_scale(pitch - d, scale, root)) return pitch - d;
        if (pitch_in_scale(pitch + d, scale, root)) return pitch + d;
    }
    return pitch;
}

KeyEstimate detect_key(const std::vector<int>& pitches) {
    // An empty list has no lowest pitch for the bass lookup below to read.
    if (pitches.empty()) return {"major", 0, 0, 0};

    std::array<int, 12> histogram{};
    for (int pitch : pitches) ++histogram[pitch_class(pitch)];
    const int bass = pitch_class(*std::min_element(pitches.begin(), pitches.end()));

    const std::vector<Scale>& scales = all_scales();
    std::vector<uint16_t> masks(scales.size());
    for (size_t s = 0; s < scales.size(); ++s) masks[s] = pitch_class_mask(scales[s].intervals, 0);

    const Scale* best = nullptr;
    int bestRoot = 0, bestScore = 0;
    for (int root = 0; root < 12; ++root) {
        for (size_t s = 0; s < scales.size(); ++s) {
            const Scale& scale = scales[s];
            // It holds every pitch class, so it would score the full count at every root.
            if (scale.id == "chromatic") continue;
            const uint16_t members = transpose_mask(masks[s], root);
            int score = 0;
            for (int pc = 0; pc < 12; ++pc)
                if (members & (1u << pc)) score += histogram[size_t(pc)];
            // For the seven white-key classes over a bass A, C major scores 7 first; natural minor
            // at root 9 ties and replaces it, and no later tie can.
            const bool better = best == nullptr || score > bestScore ||
                                (score == bestScore && root == bass && bestRoot != bass);
            if (better) {
                best = &scale;
                bestRoot = root;
                bestScore = score;
            }
        }
    }
    return {best->id, bestRoot, bestScore, static_cast<int>(pitches.size())};
}

} // namespace vireon::services
