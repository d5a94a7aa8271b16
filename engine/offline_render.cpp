/*
 * Runs a compiled graph without a sound card, block by block, and interleaves its output. The
 * renderer keeps its place in the sorted events and on the time line between calls, so successive
 * calls continue one another.
 */
#include "engine/offline_render.h"

#include "engine/dsp/denormals.h"

#include <algorithm>

namespace vireon::engine {

// The initialisers rely on the member order: job_ is filled before block_ reads it. A job block of
// 512 on a graph built for 256 gives 256.
OfflineRenderer::OfflineRenderer(CompiledGraph& graph, OfflineRenderJob job)
    : graph_(&graph), job_(std::move(job)),
      block_(std::max(1, std::min(graph.maxFrames, job_.blockFrames))),
      work_(std::max(1, graph.channels), std::max(1, graph.maxFrames)) {
    // Stable, so events on the same frame keep the order the job gave them.
    std::stable_sort(job_.events.begin(), job_.events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
}

void OfflineRenderer::render(std::span<float> out) {
    const int32_t channels = graph_->channels;
    if (channels < 1) return;
    const dsp::ScopedFlushDenormals noDenormals;
    const std::vector<TimedEvent>& sorted = job_.events;
    // Whole frames only: five floats in stereo make two frames, and the last float is left
    // untouched.
    const auto frames = static_cast<int64_t>(out.size() / static_cast<size_t>(channels));
    for (int64_t written = 0; written < frames;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(frames - written, block_));
        const int64_t position = job_.startFrame + done_;
        blockEvents_.clear();
        while (next_ < sorted.size() && sorted[next_].frame < position + n) {
            Event e = sorted[next_].event;
            // Offsets count from the block start: at position 1512, an event on frame 1600 gets
            // 88. Events from before the block are clamped to 0 and so still play.
            e.offset = static_cast<int32_t>(std::max<int64_t>(0, sorted[next_].frame - position));
            blockEvents_.push_back(e);
            ++next_;
        }
        ProcessContext ctx;
        ctx.frames = n;
        ctx.sampleRate = job_.sampleRate;
        ctx.position = position;
        ctx.playing = job_.playing;
        ctx.tempo = job_.tempo;
        ctx.beatsPerBar = job_.beatsPerBar;
        ctx.events = blockEvents_;
        graph_->process(ctx, work_);
        float* const into = out.data() + static_cast<size_t>(written) * channels;
        for (int32_t c = 0; c < channels; ++c) {
            const float* from = work_.channel(c);
            for (int32_t i = 0; i < n; ++i) into[static_cast<size_t>(i) * channels + c] = from[i];
        }
        written += n;
        done_ += n;
    }
}

std::vector<float> render_graph_offline(CompiledGraph& graph, const OfflineRenderJob& job) {
    // Checked before the size is computed, where a negative count would turn into a huge unsigned
    // one.
    if (job.frames < 1 || graph.channels < 1) return {};
    std::vector<float> result(static_cast<size_t>(job.frames) *
                              static_cast<size_t>(graph.channels));
    OfflineRenderer renderer(graph, job);
    renderer.render(result);
    return result;
}

} // namespace vireon::engine
