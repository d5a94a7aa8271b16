#include "engine/offline_render.h"

#include "engine/dsp/denormals.h"

#include <algorithm>

namespace vireon::engine {

std::vector<float> render_graph_offline(CompiledGraph& graph, const OfflineRenderJob& job) {
    const int32_t channels = graph.channels;
    const int32_t block = std::max(1, std::min(graph.maxFrames, job.blockFrames));
    if (job.frames < 1 || channels < 1) return {};

    const dsp::ScopedFlushDenormals noDenormals;
    std::vector<float> result(static_cast<size_t>(job.frames) * static_cast<size_t>(channels));
    AudioBuffer work(channels, std::max(1, graph.maxFrames));

    std::vector<TimedEvent> sorted = job.events;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    std::vector<Event> blockEvents;
    size_t next = 0;

    for (int64_t done = 0; done < job.frames;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(job.frames - done, block));
        const int64_t position = job.startFrame + done;
        blockEvents.clear();
        while (next < sorted.size() && sorted[next].frame < position + n) {
            Event e = sorted[next].event;
            e.offset = static_cast<int32_t>(std::max<int64_t>(0, sorted[next].frame - position));
            blockEvents.push_back(e);
            ++next;
        }
        ProcessContext ctx;
        ctx.frames = n;
        ctx.sampleRate = job.sampleRate;
        ctx.position = position;
        ctx.playing = job.playing;
        ctx.tempo = job.tempo;
        ctx.beatsPerBar = job.beatsPerBar;
        ctx.events = blockEvents;
        graph.process(ctx, work);
        float* const into = result.data() + static_cast<size_t>(done) * channels;
        for (int32_t c = 0; c < channels; ++c) {
            const float* from = work.channel(c);
            for (int32_t i = 0; i < n; ++i) into[static_cast<size_t>(i) * channels + c] = from[i];
        }
        done += n;
    }
    return result;
}

} // namespace vireon::engine
