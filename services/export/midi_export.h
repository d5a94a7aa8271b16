#pragma once

#include "model/records.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vireon::services {

// One track event before encoding: its tick (960 per quarter note), its bytes
// after the delta time, and its place among events of the same tick (note-offs
// 0, everything else 1).
struct MidiFileEvent {
    std::int64_t tick = 0;
    std::vector<std::uint8_t> bytes;
    std::int32_t order = 1;
};

struct MidiExportReport {
    std::int32_t tracks = 0;
    std::int32_t notes = 0;
    std::int32_t tempoEvents = 0;
    std::vector<std::string> warnings;
};

// Writes the project's notes as a Standard MIDI File (format 1, 960 ticks per
// quarter note): a conductor track, then one track per project track with
// notes. `report` and `error` may be null.
bool export_midi_file(const model::Project& project, const std::filesystem::path& file,
                      MidiExportReport* report, std::string* error);
// Sorts the events and returns the whole "MTrk" chunk.
std::string write_midi_track(std::vector<MidiFileEvent> events);
void append_variable_length(std::string& out, std::uint32_t value);
std::vector<std::uint8_t> make_meta_event(std::uint8_t type, const std::string& text);

} // namespace vireon::services
