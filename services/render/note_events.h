#pragma once

#include "model/records.h"
#include "services/render/note_effects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vireon::services {

// One edge of a note, in ticks from the song start (960 per beat).
struct NoteEvent {
    std::int64_t tick = 0;
    bool off = false;
    std::int32_t key = 60;
    std::int32_t velocity = 0; // 0 on an end

    bool operator==(const NoteEvent&) const = default;
};

// The track's clips as sorted note edges after its note effects; the effect
// step's warnings are appended to `warnings`.
std::vector<NoteEvent> collect_note_events(const model::Track& track,
                                           std::vector<std::string>& warnings);

// Runs the track's enabled note effects of known ids over `events`.
std::vector<NoteEvent> apply_track_note_effects(const model::Track& track,
                                                std::vector<NoteEvent> events,
                                                std::vector<std::string>& warnings);

} // namespace vireon::services
