#pragma once

// Playing instrument modules in tests: note events at absolute frames, block
// rendering into whole channels, and a frequency measured on the result.

#include "engine/audio_buffer.h"
#include "engine/node.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vireon::engine::testing {

// An event at an absolute frame of a render.
struct TimedNote {
    int64_t frame;
    Event event;
};

inline Event note_on(int key, int velocity = 127, int channel = 0) {
    Event e;
    e.type = EventType::NoteOn;
    e.key = static_cast<uint8_t>(key);
    e.velocity = static_cast<uint8_t>(velocity);
    e.channel = static_cast<uint8_t>(channel);
    return e;
}

inline Event note_off(int key, int channel = 0) {
    Event e = note_on(key, 0, channel);
    e.type = EventType::NoteOff;
    return e;
}

inline Event knob_change(uint32_t knob, float value) {
    Event e;
    e.type = EventType::Knob;
    e.knobIndex = knob;
    e.value = value;
    return e;
}

// Rendered channels, each `frames` long.
struct Rendered {
    std::vector<std::vector<float>> channels;
    const std::vector<float>& operator[](int c) const { return channels[static_cast<size_t>(c)]; }
    int frames() const { return channels.empty() ? 0 : static_cast<int>(channels[0].size()); }
};

// Renders `frames` frames in blocks of `block` with no inputs; each event goes
// to the block holding its frame, with the offset within that block.
inline Rendered play(Node& node, int frames, std::vector<TimedNote> events = {}, int block = 256,
                     int channels = 2, double rate = 48000.0) {
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedNote& a, const TimedNote& b) { return a.frame < b.frame; });
    Rendered result;
    result.channels.assign(static_cast<size_t>(channels), std::vector<float>());
    AudioBuffer out(channels, block);
    std::vector<Event> blockEvents;
    size_t next = 0;
    for (int start = 0; start < frames; start += block) {
        const int n = std::min(block, frames - start);
        blockEvents.clear();
        while (next < events.size() && events[next].frame < start + n) {
            const TimedNote& timed = events[next++];
            Event e = timed.event;
            e.offset = static_cast<int32_t>(std::max<int64_t>(0, timed.frame - start));
            blockEvents.push_back(e);
        }
        ProcessContext ctx;
        ctx.frames = n;
        ctx.sampleRate = rate;
        ctx.position = start;
        ctx.events = blockEvents;
        node.process(ctx, {}, out);
        for (int c = 0; c < channels; ++c)
            result.channels[static_cast<size_t>(c)].insert(
                result.channels[static_cast<size_t>(c)].end(), out.channel(c), out.channel(c) + n);
    }
    return result;
}

// Frequency from the rising zero crossings of x[from, to), interpolated
// between samples; 0 when fewer than two are found.
inline double measured_frequency(const std::vector<float>& x, int from, int to, double rate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = std::max(from, 1); i < to; ++i) {
        if (x[static_cast<size_t>(i) - 1] < 0.0f && x[static_cast<size_t>(i)] >= 0.0f) {
            const double a = x[static_cast<size_t>(i) - 1], b = x[static_cast<size_t>(i)];
            const double at = (i - 1) + a / (a - b);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

inline float peak_of(const std::vector<float>& x, int from = 0, int to = -1) {
    if (to < 0) to = static_cast<int>(x.size());
    float p = 0.0f;
    for (int i = from; i < to; ++i) p = std::max(p, std::fabs(x[static_cast<size_t>(i)]));
    return p;
}

} // namespace vireon::engine::testing
