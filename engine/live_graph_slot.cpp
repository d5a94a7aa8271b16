/*
 * Swaps compiled graphs under a running audio thread, which takes no lock for it and deletes
 * nothing. A graph moves from pending_ to current_, then to fading_ while its successor fades in,
 * then through the retired_ ring to collect_retired, which deletes it. One crossfade runs at a
 * time, so a newer graph waits in pending_ until fading_ is free.
 */
#include "engine/live_graph_slot.h"

#include <algorithm>

namespace vireon::engine {

LiveGraphSlot::LiveGraphSlot(int channels, int maxFrames, int crossfadeFrames)
    : channels_(channels), maxFrames_(maxFrames), crossfadeFrames_(std::max(1, crossfadeFrames)) {
    scratch_.resize(channels, maxFrames);
}

LiveGraphSlot::~LiveGraphSlot() {
    // current_ and fading_ are plain pointers, so process must have stopped for good before this
    // runs.
    delete pending_.exchange(nullptr);
    delete current_;
    delete fading_;
    collect_retired();
}

bool LiveGraphSlot::publish(std::unique_ptr<CompiledGraph> graph) {
    if (!graph) return false;
    if (graph->channels != channels_ || graph->maxFrames < maxFrames_) return false;
    // A graph the audio thread never took is unreachable for it now.
    delete pending_.exchange(graph.release(), std::memory_order_acq_rel);
    return true;
}

void LiveGraphSlot::process(const ProcessContext& ctx, AudioBuffer& out) {
    const int32_t n = std::min({ctx.frames, maxFrames_, out.frames});
    if (fading_ != nullptr && fadePosition_ >= crossfadeFrames_) {
        const uint64_t write = retireWrite_.load(std::memory_order_relaxed);
        // With all 16 slots full the graph stays in fading_, which also holds back the next swap
        // until collect_retired makes room.
        if (write - retireRead_.load(std::memory_order_acquire) != kRetireSlots) {
            retired_[write % kRetireSlots] = fading_;
            retireWrite_.store(write + 1, std::memory_order_release);
            fading_ = nullptr;
        }
    }
    if (fading_ == nullptr) {
        if (CompiledGraph* next = pending_.exchange(nullptr, std::memory_order_acq_rel)) {
            // For the first graph current_ is null, so nothing fades and it plays at full level at
            // once.
            fading_ = current_;
            fadePosition_ = 0;
            current_ = next;
        }
    }
    if (current_ == nullptr) {
        out.clear(n);
        return;
    }
    if (n < 1) return;
    ProcessContext local = ctx;
    local.frames = n;
    current_->process(local, out);
    if (fading_ != nullptr && fadePosition_ < crossfadeFrames_) {
        fading_->process(local, scratch_);
        const int32_t m = std::min(scratch_.channels, out.channels);
        const auto fade = static_cast<float>(crossfadeFrames_);
        for (int32_t c = 0; c < m; ++c) {
            const float* old = scratch_.channel(c);
            float* dst = out.channel(c);
            for (int32_t i = 0; i < n; ++i) {
                // With crossfadeFrames_ at 4 the gains run 0.25, 0.5, 0.75, 1.
                const float g = std::min(1.0f, static_cast<float>(fadePosition_ + 1 + i) / fade);
                dst[i] = (1.0f - g) * old[i] + g * dst[i];
            }
        }
        fadePosition_ += n;
    }
}

int LiveGraphSlot::collect_retired() {
    uint64_t read = retireRead_.load(std::memory_order_relaxed);
    const uint64_t write = retireWrite_.load(std::memory_order_acquire);
    int emptied = 0;
    while (read != write) {
        CompiledGraph*& slot = retired_[read % kRetireSlots];
        delete slot;
        slot = nullptr;
        ++read;
        ++emptied;
    }
    // Stored after the slots are cleared, because the audio thread may refill them once it sees
    // this count.
    retireRead_.store(read, std::memory_order_release);
    return emptied;
}

} // namespace vireon::engine
