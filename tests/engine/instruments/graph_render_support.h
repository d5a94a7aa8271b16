/*
 * Drives a compiled graph block by block into one reused output buffer, turning notes given in
 * absolute frames into events with block-relative offsets, and gathers channel 0 into a vector
 * that the two helpers can check or measure.
 */
#pragma once

// Rendering a built patch graph with note events, for tests of the builders.

#include "engine/audio_buffer.h"
#include "engine/node.h"
#include "engine/node_graph.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vireon::engine::testing {

struct GraphNote {
    int frame;
    Event event;
};

// Renders `frames` frames of channel 0 in blocks of `block`.
inline std::vector<float> render_graph(CompiledGraph& graph, int frames,
                                       std::vector<GraphNote> notes, int block = 256,
                                       double rate = 48000.0) {
    std::vector<float> result;
    AudioBuffer out(graph.channels, block);
    std::vector<Event> events;
    for (int start = 0; start < frames; start += block) {
        const int n = std::min(block, frames - start);
        events.clear();
        for (const GraphNote& note : notes) {
            // The range is half-open, so a note on a block boundary goes to the later block only:
            // with blocks of 256, frame 256 becomes offset 0 of the second block.
            if (note.frame < start || note.frame >= start + n) continue;
            Event e = note.event;
            e.offset = note.frame - start;
            // Nothing is sorted here: events within a block keep the order of `notes`.
            events.push_back(e);
        }
        ProcessContext ctx;
        ctx.frames = n;
        ctx.sampleRate = rate;
        ctx.position = start;
        ctx.events = events;
        graph.process(ctx, out);
        result.insert(result.end(), out.channel(0), out.channel(0) + n);
    }
    return result;
}

inline bool all_finite(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

inline float peak(const std::vector<float>& v) {
    // Starting at 0 makes an empty vector peak at 0.
    float p = 0.0f;
    for (float x : v) p = std::max(p, std::fabs(x));
    return p;
}

} // namespace vireon::engine::testing
