/*
 * Names chords, spells them out and varies how their notes are played. One static table of
 * qualities serves both directions: lookups by name read its intervals, and naming a set of
 * pitches compares that set with every quality on all twelve roots. The timing helpers at the end
 * are independent of the table and return offsets for the caller to apply.
 */
#include "services/theory/chords.h"

#include "services/theory/pitch_class_mask.h"
#include "services/theory/scales.h"
#include "services/theory/seeded_random.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace vireon::services {

namespace {

constexpr std::array<const char*, 12> kNoteNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                    "F#", "G",  "G#", "A",  "A#", "B"};

// How well one root and quality fit a set of pitch classes; a smaller rank
// (compared in member order) fits better.
struct ChordFit {
    int uncovered;      // input pitch classes that are not chord tones
    int missing;        // chord tones absent from the input
    bool rootNotInBass; // the lowest pitch is not the root

    // Since false sorts before true, a root in the bass wins among equals. Reordering the members
    // would change which chord is chosen.
    auto operator<=>(const ChordFit&) const = default;
};

} // namespace

const std::vector<ChordQuality>& chord_qualities() {
    // The order matters beyond listing: `chord_from_pitches` prefers the earlier row among equal
    // fits on the same root.
    static const std::vector<ChordQuality> table = {
        {"major", {0, 4, 7}},      {"minor", {0, 3, 7}},      {"dominant7", {0, 4, 7, 10}},
        {"minor7", {0, 3, 7, 10}}, {"major7", {0, 4, 7, 11}}, {"sus4", {0, 5, 7}},
        {"sus2", {0, 2, 7}},       {"dim", {0, 3, 6}},        {"aug", {0, 4, 8}},
    };
    return table;
}

std::vector<int> chord_intervals(const std::string& quality) {
    for (const ChordQuality& row : chord_qualities())
        if (quality == row.name) return row.intervals;
    return {};
}

std::string note_name(int pitch) {
    return kNoteNames[static_cast<size_t>(pitch_class(pitch))];
}

std::string chord_name(int root, const std::string& quality) {
    return note_name(root) + " " + quality;
}

Chord chord_from_pitches(const std::vector<int>& pitches) {
    std::vector<int> classes;
    for (int pitch : pitches) {
        const int pc = pitch_class(pitch);
        if (std::find(classes.begin(), classes.end(), pc) == classes.end()) classes.push_back(pc);
    }
    if (classes.empty()) return {0, "major", {0, 4, 7}};
    // Taken from the pitches, not the classes, because folding loses the octave: 64, 67, 72 has E
    // in the bass. The empty case must have returned by now, as there would be no minimum to read.
    const int bass = pitch_class(*std::min_element(pitches.begin(), pitches.end()));

    const uint16_t present = pitch_class_mask(classes, 0);

    // Ties keep the candidate visited first: lowest root, then table order.
    const ChordQuality* best = nullptr;
    int bestRoot = 0;
    ChordFit bestFit{};
    const std::vector<ChordQuality>& qualities = chord_qualities();
    // Each quality is turned into a mask once on root 0 and then only rotated for the other roots.
    std::vector<uint16_t> masks(qualities.size());
    for (size_t q = 0; q < qualities.size(); ++q)
        masks[q] = pitch_class_mask(qualities[q].intervals, 0);
    for (int root = 0; root < 12; ++root) {
        for (size_t q = 0; q < qualities.size(); ++q) {
            const ChordQuality& row = qualities[q];
            const uint16_t tones = transpose_mask(masks[q], root);
            // For 60, 64, 67 the set is {0, 4, 7}: C major scores 0 uncovered and 0 missing, C
            // dominant7 has 1 missing and loses. With 69 added, C major leaves A uncovered, so A
            // minor7 wins with 0 and 0 even though its root is not in the bass.
            const ChordFit fit{std::popcount(unsigned(present & ~tones)),
                               std::popcount(unsigned(tones & ~present)), root != bass};
            if (best == nullptr || fit < bestFit) {
                best = &row;
                bestRoot = root;
                bestFit = fit;
            }
        }
    }
    return {bestRoot, best->name, best->intervals};
}

std::vector<int> chord_inversion_intervals(const std::string& quality, int inversion) {
    const std::vector<int> intervals = chord_intervals(quality);
    const int n = static_cast<int>(intervals.size());
    if (n == 0) return {};
    // Folds negative inversions as well: -1 with three notes gives 2, turning {0, 4, 7} into {7,
    // 12, 16}. The values stay relative to the root. An empty list has to return first, since the
    // remainder divides by n.
    const int k = ((inversion % n) + n) % n;
    std::vector<int> out(intervals.begin() + k, intervals.end());
    for (int i = 0; i < k; ++i) out.push_back(intervals[static_cast<size_t>(i)] + 12);
    return out;
}

std::vector<HumanizeOffset> humanize_offsets(size_t count, uint32_t seed, double timeAmount,
                                             int velocityRange) {
    SeededRandom random(seed);
    std::vector<HumanizeOffset> out(count);
    for (HumanizeOffset& offset : out) {
        // Both draws are taken for every note, used or not.
        const double timeDraw = random.next_unit();
        const double velocityDraw = random.next_unit();
        // A draw of 0.75 with a `timeAmount` of 0.1 gives 0.05 beats. Because the draws are fixed
        // per note, switching one kind of offset off leaves the other unchanged.
        if (timeAmount > 0.0) offset.timeOffset = (2.0 * timeDraw - 1.0) * timeAmount;
        if (velocityRange >= 1)
            offset.velocityOffset =
                static_cast<int>(std::lround((2.0 * velocityDraw - 1.0) * velocityRange));
    }
    return out;
}

std::vector<double> strum_offsets(size_t count, double span) {
    std::vector<double> out(count, 0.0);
    // A single note has no gap to divide by, so it stays at 0. Three notes over 0.5 beats start at
    // 0, 0.25 and 0.5.
    if (count > 1 && span > 0.0)
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<double>(i) * span / static_cast<double>(count - 1);
    return out;
}

} // namespace vireon::services
