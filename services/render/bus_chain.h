#pragma once

#include "engine/offline_render.h"
#include "engine/song_palette.h"
#include "model/records.h"
#include "services/render/render_records.h"
#include "services/render/sidechain_plan.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vireon::services {

// What render_bus needs to feed the sidechain keys of bus effects.
struct BusKeyContext {
    const SidechainPlan* plan = nullptr;
    std::size_t trackIndex = 0; // the bus track; not read for the master chain
    bool master = false;
    const std::vector<std::vector<float>>* outputs = nullptr; // post-fader, by track index
};

struct FaderOutput {
    std::vector<float> samples; // interleaved
    float peak = 0.0f;
};

// Runs a mixed bus buffer (interleaved, `channels` per frame) through the bus's
// enabled effects. Empty when the chain cannot be compiled.
std::vector<float> render_bus(const model::Track& bus, std::vector<float>&& mix,
                              const engine::OfflineRenderJob& job, std::uint32_t blockFrames,
                              std::uint32_t channels, std::vector<std::string>* warnings,
                              const BusKeyContext* keys);

// A bus's enabled effects, built once and played over its mixed input piece
// by piece; the pieces together give render_bus's result.
class BusChain {
public:
    BusChain();
    ~BusChain();
    BusChain(BusChain&&) noexcept;
    BusChain& operator=(BusChain&&) noexcept;

    // Builds the chain like render_bus (unknown effects skipped with a warning).
    // False, with a warning, when it does not compile: the bus is then silent.
    // A bus without enabled effects passes its input through.
    bool build(const model::Track& bus, const engine::OfflineRenderJob& job,
               std::uint32_t blockFrames, std::uint32_t channels,
               std::vector<std::string>* warnings);
    bool passes_through() const { return passThrough_; }
    bool silent() const { return !passThrough_ && !renderer_; }
    const std::vector<SidechainTap>& taps() const { return taps_; }
    // The next frames: `mix` (interleaved) in, `out` (the same size) filled.
    // `first` is the song frame of their first frame.
    void process(std::span<const float> mix, std::int64_t first, std::span<float> out);

private:
    struct Source;
    bool passThrough_ = true;
    Source* source_ = nullptr; // inside graph_
    std::unique_ptr<engine::CompiledGraph> graph_;
    std::unique_ptr<engine::OfflineRenderer> renderer_;
    std::vector<SidechainTap> taps_;
};

// Gain and linear balance pan (with their automation) from `in` into `out`
// (the same size; they may be one buffer), `startFrame` being the song frame
// of the first frame. Returns the largest magnitude written.
float fade_into(std::span<const float> in, std::span<float> out, bool stereo, double pan,
                double volume, std::int64_t startFrame,
                const std::shared_ptr<std::vector<engine::FaderPoint>>& volumePoints,
                const std::shared_ptr<std::vector<engine::FaderPoint>>& panPoints);

// Gain and linear balance pan (with their automation) over a rendered buffer,
// cut or padded with silence to `totalSamples`. The result reuses the input's
// storage: move a buffer in that is not needed afterwards.
FaderOutput apply_fader(std::size_t totalSamples, bool stereo, std::vector<float> input, double pan,
                        double volume, std::int64_t startFrame,
                        const std::shared_ptr<std::vector<engine::FaderPoint>>& volumePoints,
                        const std::shared_ptr<std::vector<engine::FaderPoint>>& panPoints);

// Hands a keyed device a track's post-fader output (interleaved, `channels` per
// frame) as its sidechain key; an empty output is a silent key of 0 frames.
void feed_key(engine::DeviceNode& node, const std::vector<float>& audio, std::uint32_t channels);
// The same for a piece of the output whose first frame is song frame `first`;
// an empty piece is a silent key.
void feed_key(engine::DeviceNode& node, std::span<const float> audio, std::uint32_t channels,
              std::int64_t first);

// Left and right gains of the linear balance law at pan -1..+1.
float balance_gain(double pan, bool right);

} // namespace vireon::services
