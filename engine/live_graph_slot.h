#pragma once

#include "engine/audio_buffer.h"
#include "engine/node_graph.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vireon::engine {

// Hands compiled instrument graphs from the GUI thread to the audio thread,
// crossfading from the old graph, and hands retired graphs back for deletion.
class alignas(64) LiveGraphSlot {
public:
    static constexpr uint32_t kRetireSlots = 16;

    LiveGraphSlot(int channels, int maxFrames, int crossfadeFrames);
    ~LiveGraphSlot();
    LiveGraphSlot(const LiveGraphSlot&) = delete;
    LiveGraphSlot& operator=(const LiveGraphSlot&) = delete;

    // GUI thread. False (and the graph deleted) for an empty graph or one of the
    // wrong channel count or too small a block.
    bool publish(std::unique_ptr<CompiledGraph> graph);
    // Audio thread, once per engine chunk.
    void process(const ProcessContext& ctx, AudioBuffer& out);
    // GUI thread: deletes what the audio thread retired; returns the slots emptied.
    int collect_retired();

    int32_t channels() const { return channels_; }
    int32_t maxFrames() const { return maxFrames_; }

private:
    int32_t channels_;
    int32_t maxFrames_;
    int32_t crossfadeFrames_;
    std::atomic<CompiledGraph*> pending_{nullptr};
    CompiledGraph* current_ = nullptr;
    CompiledGraph* fading_ = nullptr;
    int32_t fadePosition_ = 0;
    AudioBuffer scratch_;
    alignas(64) std::atomic<uint64_t> retireWrite_{0};
    alignas(64) std::atomic<uint64_t> retireRead_{0};
    CompiledGraph* retired_[kRetireSlots] = {};
};

} // namespace vireon::engine
