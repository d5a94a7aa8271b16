#pragma once

#include "engine/node.h"
#include "engine/node_graph.h"
#include "engine/song_palette.h"
#include "model/ids.h"
#include "model/records.h"
#include "model/tempo_map.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vireon::services {

// The parameters of every render; copied whole into background jobs.
struct RenderSettings {
    double sampleRate = 48000.0;
    std::uint32_t blockFrames = 512;
    std::uint32_t channels = 2;       // 2 mixes with pan; any other count without
    std::int64_t lengthFrames = 0;    // 0: worked out from the tracks
    std::int64_t trimStartFrames = 0; // removed from the start after the limiter
    std::filesystem::path samplesDir;
    bool masterLimiter = true;
    float limiterThresholdDb = 0.0f;
    float limiterCeilingDb = -1.0f;
    float limiterReleaseMs = 100.0f;
    // Threads that render tracks side by side; 0: one per core. The result
    // does not depend on it.
    std::uint32_t renderThreads = 0;
};

struct RenderResult {
    std::vector<float> samples; // interleaved, frames x channels
    std::int32_t channels = 2;
    double sampleRate = 48000.0;
    std::int64_t frames = 0;
    std::vector<std::string> warnings;
};

struct SidechainTap {
    model::Uuid deviceId;
    engine::DeviceNode* node = nullptr; // inside the owning chain's graph
};

// What a track builder makes of one track.
struct TrackChain {
    std::unique_ptr<engine::CompiledGraph> graph;
    std::vector<engine::TimedEvent> events; // stable-sorted by song frame
    std::vector<std::string> warnings;
    std::vector<SidechainTap> sidechains;
};

using FaderPoints = std::shared_ptr<std::vector<engine::FaderPoint>>;

// What the project render keeps of one track while it mixes.
struct TrackRender {
    std::size_t trackIndex = 0;
    TrackChain chain;
    double volume = 1.0;
    double pan = 0.0;
    bool audible = false;
    FaderPoints volumePoints;
    FaderPoints panPoints;
};

// The first lane of `kind` with points, as frame points; null when there is none.
FaderPoints fader_points(const model::Track& track, model::AutomationTargetKind kind,
                         const model::TempoMap& tempo, double sampleRate);

// Frames an instrument track needs, with its release tail.
std::int64_t instrument_track_frames(const model::Track& track, const model::TempoMap& tempo,
                                     double sampleRate);
// Frames an audio track needs, with its effect tail.
std::int64_t audio_track_frames(const model::Track& track, const model::TempoMap& tempo,
                                double sampleRate);

// Beats to ticks at 960 ticks per beat.
std::int64_t beats_to_ticks(double beats);

} // namespace vireon::services
