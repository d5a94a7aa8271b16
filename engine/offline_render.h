#pragma once

#include "engine/audio_buffer.h"
#include "engine/node.h"
#include "engine/node_graph.h"

#include <cstdint>
#include <span>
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

// Plays a graph through a job piece by piece, faster than real time: each call
// renders the next frames. Pieces that are whole multiples of the block give
// the graph the same blocks and events as one whole render. Never on the audio
// thread.
class OfflineRenderer {
public:
    OfflineRenderer(CompiledGraph& graph, OfflineRenderJob job);

    // Fills `out` (interleaved, channels() per frame) with the next frames.
    void render(std::span<float> out);
    int32_t channels() const { return graph_->channels; }
    // Frames rendered so far.
    int64_t done() const { return done_; }

private:
    CompiledGraph* graph_;
    OfflineRenderJob job_;
    int32_t block_ = 1;
    AudioBuffer work_;
    std::vector<Event> blockEvents_;
    size_t next_ = 0;
    int64_t done_ = 0;
};

// Renders the graph into job.frames × channels interleaved samples (empty when
// there is nothing to render). Never on the audio thread.
std::vector<float> render_graph_offline(CompiledGraph& graph, const OfflineRenderJob& job);

} // namespace vireon::engine
