#pragma once

#include "engine/audio_buffer.h"
#include "engine/instruments/drum_pad.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vireon::services {

// One pad of a drum rack, as the drum-kit builder takes it.
using DrumPad = engine::DrumPad;

// True for a non-empty name without '/', '\\', ".." or ':'.
bool is_plain_file_name(const std::string& name);

// The sound named `fileName` in `samplesDir`, at the file's own rate and
// channel count; empty when there is none. A sound that cannot be used adds
// "<place>: the sound file \"<name>\" could not be used (<reason>); skipped"
// to `warnings` (when given); an empty name adds nothing.
// The sounds one instrument build has read, by file name, so that a sound
// many pads name is decoded once and shared (a failure is remembered too).
struct InstrumentSoundCache {
    struct Entry {
        std::shared_ptr<const engine::AudioData> sound;
        std::string reason; // why it could not be used, when it has no sound
    };
    std::map<std::string, Entry> byName;
};

std::shared_ptr<const engine::AudioData>
load_instrument_sample(const std::string& fileName, const std::filesystem::path& samplesDir,
                       const std::string& place, std::vector<std::string>* warnings,
                       InstrumentSoundCache* cache = nullptr);

// A pad read from one object of a drum rack's "pads", its sound loaded from
// `samplesDir` (through `cache` when given). Keys that are absent or not
// numbers take the pad defaults.
DrumPad read_drum_pad(const nlohmann::json& object, const std::filesystem::path& samplesDir,
                      std::vector<std::string>* warnings, InstrumentSoundCache* cache = nullptr);

} // namespace vireon::services
