#pragma once

#include "engine/offline_render.h"
#include "engine/song_palette.h"
#include "model/records.h"
#include "services/render/render_records.h"
#include "services/render/sidechain_plan.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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

// Left and right gains of the linear balance law at pan -1..+1.
float balance_gain(double pan, bool right);

} // namespace vireon::services
