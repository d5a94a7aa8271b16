#pragma once

#include "engine/node.h"
#include "engine/node_graph.h"

#include <cstdint>
#include <vector>

namespace vireon::engine {

struct OfflineRenderJob {
    double sampleRate = 48000.0;
    int32_t blockFrames = 512;
    int64_t frames = 0;
    int64_t startFrame = 0;
    bool playing = true;
    double tempo = 120.0;
    int32_t beatsPerBar = 4;
    std::vector<TimedEvent> events; // on the same time line as startFrame
};

// Renders the graph faster than real time into job.frames × channels interleaved
// samples (empty when there is nothing to render). Never on the audio thread.
std::vector<float> render_graph_offline(CompiledGraph& graph, const OfflineRenderJob& job);

} // namespace vireon::engine
