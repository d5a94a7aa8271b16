#pragma once

#include "engine/instruments/device_registry.h"
#include "engine/node.h"
#include "note_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vireon::engine::testing {

// One module made through the registry, fed from plain sample vectors, with
// its knobs set by id.
struct ModuleRig {
    std::unique_ptr<DeviceNode> node;
    double sampleRate;

    explicit ModuleRig(const char* id, std::map<std::string, float> knobValues = {},
                       double rate = 48000.0, int maxFrames = 4096)
        : node(create_device(id)), sampleRate(rate) {
        EXPECT_NE(node, nullptr) << id;
        for (const auto& [knob, value] : knobValues) set(knob.c_str(), value);
        node->prepare(rate, maxFrames);
    }

    void set(const char* knob, float value) {
        uint32_t index = 0;
        ASSERT_TRUE(node->find_knob(knob, &index)) << knob;
        node->set_knob(index, value);
    }

    // Runs one block; inputs[k] empty means slot k unplugged. Returns channel 0.
    std::vector<float> run(int frames, const std::vector<std::vector<float>>& inputs = {},
                           const std::vector<Event>& events = {}, int channels = 1) {
        std::vector<AudioBuffer> buffers(inputs.size());
        std::vector<AudioBuffer*> pointers(inputs.size(), nullptr);
        for (size_t k = 0; k < inputs.size(); ++k) {
            if (inputs[k].empty()) continue;
            buffers[k].resize(1, frames);
            std::copy_n(inputs[k].begin(), frames, buffers[k].channel(0));
            pointers[k] = &buffers[k];
        }
        out.resize(channels, frames);
        ProcessContext ctx;
        ctx.frames = frames;
        ctx.sampleRate = sampleRate;
        ctx.events = events;
        node->process(ctx, pointers, out);
        return {out.channel(0), out.channel(0) + frames};
    }

    // Runs `frames` frames in blocks of `block` with constant inputs.
    std::vector<float> run_long(int frames, int block = 256, std::vector<float> constants = {}) {
        std::vector<float> all;
        while (static_cast<int>(all.size()) < frames) {
            const int n = std::min(block, frames - static_cast<int>(all.size()));
            std::vector<std::vector<float>> inputs;
            for (float c : constants) inputs.emplace_back(n, c);
            const std::vector<float> part = run(n, inputs);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    AudioBuffer out;
};

// An event at `offset` frames into its block.
inline Event at(int offset, Event e) {
    e.offset = offset;
    return e;
}

inline Event pitch_bend(float value, int channel = 0) {
    Event e;
    e.type = EventType::PitchBend;
    e.value = value;
    e.channel = static_cast<uint8_t>(channel);
    return e;
}

// Frequency from the rising zero crossings of the whole signal.
inline double measured_frequency(const std::vector<float>& x, double sampleRate) {
    return measured_frequency(x, 0, static_cast<int>(x.size()), sampleRate);
}

} // namespace vireon::engine::testing

namespace vireon::engine::testing {

// Amplitude of the component at `hz` (Hann-windowed single-bin transform).
inline double tone_amplitude(const std::vector<float>& x, double hz, double sampleRate,
                             size_t from = 0) {
    const size_t n = x.size() - from;
    double re = 0.0, im = 0.0, weights = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(6.283185307179586 * i / (n - 1));
        const double phase = 6.283185307179586 * hz * static_cast<double>(i) / sampleRate;
        re += w * x[from + i] * std::cos(phase);
        im -= w * x[from + i] * std::sin(phase);
        weights += w;
    }
    return 2.0 * std::hypot(re, im) / weights;
}

} // namespace vireon::engine::testing
