#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vireon::services {

struct ChordQuality {
    const char* name;
    std::vector<int> intervals;
};

struct Chord {
    int root = 0; // pitch class when made here; consumers fold any value
    std::string quality;
    std::vector<int> intervals; // empty: look the quality up
};

struct HumanizeOffset {
    double timeOffset = 0.0; // beats
    int velocityOffset = 0;
};

// The nine qualities in their fixed order, built once.
const std::vector<ChordQuality>& chord_qualities();
// The quality's intervals; empty for a name no row has (case counts).
std::vector<int> chord_intervals(const std::string& quality);

// Sharp note name of the pitch's class ("C", "C#", ... "B").
std::string note_name(int pitch);
std::string chord_name(int root, const std::string& quality);

// Names the pitches: most pitches covered, then fewest chord tones missing,
// then the root in the bass, then the earliest root and quality.
Chord chord_from_pitches(const std::vector<int>& pitches);
// The quality's intervals rotated by the inversion (any whole number), the
// rotated-out notes an octave up; empty for an unknown quality.
std::vector<int> chord_inversion_intervals(const std::string& quality, int inversion);

// Seeded offsets: times in (-timeAmount, timeAmount) beats, velocities in
// -velocityRange..velocityRange; the same arguments give the same list.
std::vector<HumanizeOffset> humanize_offsets(size_t count, uint32_t seed, double timeAmount,
                                             int velocityRange);
// Start offsets spread evenly from 0 to `span` beats.
std::vector<double> strum_offsets(size_t count, double span);

} // namespace vireon::services
