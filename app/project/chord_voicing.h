#pragma once

#include <string>
#include <vector>

namespace vireon::app::project {

// A chord to write into a clip: its root (folded into 0..11), quality
// ("major", "minor7", ...), where it starts and how long it lasts in beats,
// the pitch its root's octave starts at, how it is played ("arpup" and
// "arpdown" one note after another, "strum" rolled in, anything else held
// together), the inversion and whether it is humanized.
struct ChordRequest {
    int root = 0;
    std::string quality;
    double startBeats = 0.0;
    double lengthBeats = 1.0;
    int octaveBase = 48;
    std::string voicing;
    int inversion = 0;
    bool humanize = false;
};

struct ChordNote {
    int pitch = 0;
    int velocity = 0;
    double startBeats = 0.0;
    double lengthBeats = 0.0;
};

// The chord's notes in playing order, leaving out those above pitch 127. An
// unknown quality plays as a major triad; a length under a quarter beat
// becomes a quarter beat; no note starts before 0. Humanizing is seeded by
// the start, the root and the octave: the same chord at the same place comes
// out the same.
std::vector<ChordNote> chord_notes(const ChordRequest& request);

// The chord's symbol: "Cm7", and with an inversion the bass after a slash
// ("Cm7/Eb").
std::string chord_symbol(const ChordRequest& request);

} // namespace vireon::app::project
