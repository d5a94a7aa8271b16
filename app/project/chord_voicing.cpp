/*
 * Turns a chord request into timed notes for a clip and into a printed symbol. Both ways fold the
 * root into one octave and take their intervals from the same helper, so the symbol's bass rests
 * on the intervals the notes use. The voicing decides how the notes are spread in time, and seeded
 * offsets may then shift starts and velocities.
 */
#include "app/project/chord_voicing.h"

#include "services/theory/chords.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace vireon::app::project {

namespace {

constexpr int kChordVelocity = 100;
constexpr double kShortestChord = 0.25;

int foldRoot(int value) {
    // The remainder of a negative number is negative in C++, hence the second step: -1 becomes 11,
    // and 14 becomes 2.
    return ((value % 12) + 12) % 12;
}

std::vector<int> intervalsOf(const ChordRequest& request) {
    std::vector<int> intervals =
        services::chord_inversion_intervals(request.quality, request.inversion);
    // The fallback also guarantees at least one interval, which the division by the note count and
    // the call to front() rely on.
    if (intervals.empty()) intervals = {0, 4, 7};
    return intervals;
}

// The text after the root in a chord symbol.
std::string qualitySuffix(const std::string& quality) {
    static const std::map<std::string, std::string> table = {
        {"major", ""},    {"minor", "m"},     {"dominant7", "7"},
        {"minor7", "m7"}, {"major7", "maj7"}, {"sus2", "sus2"},
        {"sus4", "sus4"}, {"dim", "dim"},     {"aug", "aug"},
    };
    const auto found = table.find(quality);
    // A quality outside the table is printed as it stands.
    return found == table.end() ? quality : found->second;
}

} // namespace

std::vector<ChordNote> chord_notes(const ChordRequest& request) {
    std::vector<int> intervals = intervalsOf(request);
    const std::size_t n = intervals.size();
    const int root = foldRoot(request.root);
    const double start = std::max(request.startBeats, 0.0);

    std::vector<services::HumanizeOffset> offsets(n);
    if (request.humanize) {
        // Wrapping 32-bit arithmetic: the same chord at the same place
        // always comes out the same.
        const std::uint32_t seed = static_cast<std::uint32_t>(std::lround(start * 480.0)) * 31u +
                                   static_cast<std::uint32_t>(root) +
                                   static_cast<std::uint32_t>(request.octaveBase);
        // Start 2.0, root 0 and octave base 48 give the seed 960 * 31 + 48 = 29808.
        offsets = services::humanize_offsets(n, seed, 0.02, 12);
    }
    const double length = std::max(request.lengthBeats, kShortestChord);

    const bool arpeggio = request.voicing == "arpup" || request.voicing == "arpdown";
    const bool strum = request.voicing == "strum";
    // An arpeggio runs strictly up or down, so the intervals are sorted; the other voicings keep
    // the order of the inversion.
    if (arpeggio) {
        std::sort(intervals.begin(), intervals.end());
        if (request.voicing == "arpdown") std::reverse(intervals.begin(), intervals.end());
    }
    const double step = length / static_cast<double>(n);
    // The roll takes a quarter of the length but at most a quarter beat: 0.125 for half a beat,
    // 0.25 for four beats.
    const std::vector<double> strumOffsets =
        strum ? services::strum_offsets(n, std::min(length * 0.25, 0.25)) : std::vector<double>();

    std::vector<ChordNote> notes;
    for (std::size_t i = 0; i < n; ++i) {
        const int pitch = intervals[i] + request.octaveBase + root;
        // The index still advances, so in an arpeggio the skipped note leaves its slot silent and
        // the others keep their time.
        if (pitch > 127) continue;
        ChordNote note;
        note.pitch = pitch;
        note.velocity = std::clamp(kChordVelocity + offsets[i].velocityOffset, 1, 127);
        note.lengthBeats = length;
        if (arpeggio) {
            note.startBeats =
                std::max(start + static_cast<double>(i) * step + offsets[i].timeOffset, 0.0);
            note.lengthBeats = step;
        } else if (strum) {
            note.startBeats = std::max(start + strumOffsets[i] + offsets[i].timeOffset, 0.0);
            // Shortened by its own delay, so that apart from humanizing the strummed notes end
            // together.
            note.lengthBeats = std::max(length - strumOffsets[i], 0.05);
        } else {
            note.startBeats = std::max(start + offsets[i].timeOffset, 0.0);
        }
        notes.push_back(note);
    }
    return notes;
}

std::string chord_symbol(const ChordRequest& request) {
    const int root = foldRoot(request.root);
    if (request.inversion == 0) return services::chord_name(root, request.quality);
    // The first interval is the bass: for a C minor seventh in first inversion it is 3, which
    // gives the "/Eb".
    const int bass = intervalsOf(request).front();
    return services::note_name(root) + qualitySuffix(request.quality) + "/" +
           services::note_name(bass + root);
}

} // namespace vireon::app::project
