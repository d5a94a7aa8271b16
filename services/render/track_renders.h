#pragma once

#include "model/records.h"
#include "model/tempo_map.h"
#include "services/render/render_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vireon::services {

// What a song longer than the longest render there is gets told.
std::string render_too_long_error();

// Builds the chain and fader record of every instrument and audio track that
// plays (by track index; the others are left empty), adds the chains' warnings
// to `warnings`, and works out the render's length in `frames`: the settings'
// length, or the longest track's. False, with the reason, when a chain cannot
// be built or the song is too long.
bool build_track_renders(const model::Project& project, const RenderSettings& settings,
                         const model::TempoMap& tempo, std::uint32_t channels,
                         std::vector<std::optional<TrackRender>>& tracks, std::int64_t& frames,
                         std::vector<std::string>& warnings, std::string* error);

} // namespace vireon::services
