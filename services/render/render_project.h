#pragma once

#include "model/records.h"
#include "services/render/render_records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vireon::services {

// Receives one track's post-fader output (interleaved, the full render length,
// before the master volume, the master chain and the limiter).
using StemSink = std::function<void(std::size_t trackIndex, const std::string& trackName,
                                    const std::vector<float>& audio)>;

// The longest render, in seconds at the render's rate; longer songs fail with
// a clear error instead of exhausting memory.
inline constexpr double kMaxRenderSeconds = 2.0 * 60.0 * 60.0;

// The length in frames of the song render_project would make, found without
// rendering: false with render_project's error when the song is too long.
bool render_length_frames(const model::Project& project, const RenderSettings& settings,
                          std::int64_t& frames, std::string* error = nullptr);

// How many whole-song renders this process has begun (render_project calls).
std::uint64_t project_renders_started();

// Renders the whole project offline into `result`: every track through its
// chain and fader, the group buses, the returns fed by sends, the master volume,
// the master chain and the master limiter. False with the reason in `error`; the
// result must then not be used. `trackPeaks` gets one entry per track (0 for a
// track that produced nothing), `outputPeak` the finished mix's peak.
bool render_project(const model::Project& project, const RenderSettings& settings,
                    RenderResult& result, std::string* error = nullptr,
                    std::vector<float>* trackPeaks = nullptr, double* outputPeak = nullptr,
                    const StemSink& stemSink = {});

} // namespace vireon::services
