#pragma once

// Small nodes shared by the engine tests.

#include "engine/node.h"
#include "engine/node_graph.h"

#include <algorithm>
#include <vector>

namespace vireon::engine::testing {

// Writes a constant on every channel.
class ConstNode : public Node {
public:
    explicit ConstNode(float v = 1.0f, int lat = 0) : value(v), lag(lat) {}
    void prepare(double, int) override { ++prepareCalls; }
    int latency() const override { return lag; }
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                 AudioBuffer& out) override {
        const int n = std::min(ctx.frames, out.frames);
        for (int c = 0; c < out.channels; ++c) std::fill_n(out.channel(c), n, value);
    }
    float value;
    int lag;
    int prepareCalls = 0;
};

// Writes the time line position of each frame (position + i) on every channel.
class RampNode : public Node {
public:
    explicit RampNode(int lat = 0) : lag(lat) {}
    int latency() const override { return lag; }
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                 AudioBuffer& out) override {
        const int n = std::min(ctx.frames, out.frames);
        for (int c = 0; c < out.channels; ++c)
            for (int i = 0; i < n; ++i) out.channel(c)[i] = static_cast<float>(ctx.position + i);
    }
    int lag;
};

// Sums its connected inputs; records how many inputs it saw and its events.
class SumNode : public Node {
public:
    explicit SumNode(int lat = 0) : lag(lat) {}
    int latency() const override { return lag; }
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override {
        inputCount = static_cast<int>(inputs.size());
        ++calls;
        const int n = std::min(ctx.frames, out.frames);
        out.clear(n);
        for (AudioBuffer* in : inputs) {
            if (in == nullptr) continue;
            for (int c = 0; c < std::min(out.channels, in->channels); ++c)
                for (int i = 0; i < n; ++i) out.channel(c)[i] += in->channel(c)[i];
        }
    }
    int lag;
    int inputCount = -1;
    int calls = 0;
};

// Records the order in which nodes run.
class OrderNode : public Node {
public:
    OrderNode(std::vector<int>* log, int id) : log_(log), id_(id) {}
    void process(const ProcessContext&, std::span<AudioBuffer* const>, AudioBuffer&) override {
        log_->push_back(id_);
    }

private:
    std::vector<int>* log_;
    int id_;
};

// A device that writes a knob value and the note count of each block; channel 1 gets the
// offset of the first note-on (or -1).
class EventProbe : public DeviceNode {
public:
    static constexpr KnobSpec kTable[] = {
        {0, "level", "Level", "", 0.0f, 1.0f, 0.5f, KnobKind::Continuous, "Output level."}};
    EventProbe() : DeviceNode(kTable) {}
    const char* typeId() const override { return "vireon.test.probe"; }
    const char* displayName() const override { return "Probe"; }
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                 AudioBuffer& out) override {
        knobs.apply_events(ctx.events, ctx.frames);
        const int n = std::min(ctx.frames, out.frames);
        int firstNote = -1;
        for (const Event& e : ctx.events) {
            if (e.type == EventType::NoteOn && firstNote < 0) firstNote = e.offset;
            seen.push_back(e);
        }
        positions.push_back(ctx.position);
        for (int i = 0; i < n; ++i) {
            out.channel(0)[i] = knobs.value(0);
            if (out.channels > 1) out.channel(1)[i] = static_cast<float>(firstNote);
        }
    }
    std::vector<Event> seen;
    std::vector<int64_t> positions;
};

} // namespace vireon::engine::testing
