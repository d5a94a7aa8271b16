#pragma once

#include "model/records.h"
#include "model/tempo_map.h"
#include "services/render/render_records.h"

#include <filesystem>
#include <string>

namespace vireon::services {

// Plays the track's audio clips from their sounds (stereo, a block at a time)
// through the track's enabled effects, and adds the knob events of its effect
// automation. False, with the reason, when an effect is unknown or the graph
// does not compile.
bool build_audio_track_chain(const model::Track& track, const model::TempoMap& tempo,
                             double sampleRate, int maxFrames, int channels,
                             const std::filesystem::path& samplesDir, TrackChain& out,
                             std::string* error);

} // namespace vireon::services
