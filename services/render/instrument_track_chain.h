#pragma once

#include "engine/node_cache.h"
#include "model/records.h"
#include "model/tempo_map.h"
#include "services/render/render_records.h"

#include <filesystem>
#include <string>

namespace vireon::services {

// One instrument track as a compiled graph (its instrument's voices, then its
// enabled effects) plus the sorted note, bend and knob events that drive it.
bool build_instrument_track_chain(const model::Track& track, const model::TempoMap& tempo,
                                  double sampleRate, int maxFrames, int channels, TrackChain& out,
                                  std::string* error, const std::filesystem::path& samplesDir,
                                  engine::NodeCache* cache);

} // namespace vireon::services
