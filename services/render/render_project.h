#pragma once

#include "model/records.h"
#include "services/render/render_records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vireon::services {

// Receives one track's post-fader output (interleaved, the full render length,
// before the master volume, the master chain and the limiter).
using StemSink = std::function<void(std::size_t trackIndex, const std::string& trackName,
                                    const std::vector<float>& audio)>;

// Receives a streamed render piece by piece.
struct RenderStreamSink {
    virtual ~RenderStreamSink() = default;
    // Interleaved master frames in song order, after the limiter and the trim;
    // false stops the render (the error taken from `failure()`).
    virtual bool master(std::span<const float> interleaved) = 0;
    // The post-fader output of track `index` (before the master volume, chain
    // and limiter; untrimmed, like StemSink's) in song order, when
    // wants_stems() is true; false stops the render.
    virtual bool wants_stems() const { return false; }
    virtual bool stem(std::size_t /*index*/, const std::string& /*name*/,
                      std::span<const float> /*interleaved*/) {
        return true;
    }
    virtual std::string failure() const { return {}; }
};

// The shape of a streamed render, known before its first piece.
struct RenderStreamInfo {
    std::int64_t frames = 0; // after the trim
    std::int32_t channels = 2;
    double sampleRate = 48000.0;
};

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

// Renders the project like render_project, handing the master (and, when the
// sink wants them, the stems) to `sink` in pieces of song order. `info` is
// filled before the first piece. False with the reason in `error` (the sink's
// failure when it stopped the render).
bool render_project_streamed(const model::Project& project, const RenderSettings& settings,
                             RenderStreamSink& sink, RenderStreamInfo* info,
                             std::vector<std::string>* warnings, std::string* error,
                             std::vector<float>* trackPeaks = nullptr,
                             double* outputPeak = nullptr);

} // namespace vireon::services
