#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vireon::services {

struct GrooveSourceEvent {
    double beat = 0.0; // from the clip start
    int note = 0;
    int velocity = 0;
};

struct GrooveEvent {
    int step = 0; // 0-based over all bars
    int note = 0;
    int velocity = 0;
    double lengthBeats = 0.0;
};

// One row of a built-in feel template: a sixteenth of the bar, an offset from
// the base note and a velocity.
struct GrooveStep {
    int step = 0;
    int noteOffset = 0;
    int velocity = 0;
};

// What `generate_groove` does after quantising the source.
enum GrooveKind : int {
    kGrooveCopy = 0,
    kGrooveHumanize = 1,
    kGrooveShuffle = 2,
    kGrooveAuto = 3,
    kGrooveTemplate = 4,
};

// One bar of the "dance", "swing", "ballad" or "trap" feel; empty for any
// other id.
std::vector<GrooveEvent> groove_template(const std::string& styleId, bool drums, int baseNote);
// The source quantised to steps (first event on a step wins), reshaped by
// `kind`, sorted by step. Seeded: the same arguments give the same pattern.
std::vector<GrooveEvent> generate_groove(const std::vector<GrooveSourceEvent>& source, int bars,
                                         int stepsPerBar, int kind, uint32_t seed, bool drums,
                                         int baseNote, const std::string& templateId);

} // namespace vireon::services
