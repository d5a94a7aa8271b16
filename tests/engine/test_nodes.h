/*
 * Supplies nodes whose output can be worked out by hand, so a test can check routing, latency,
 * event timing and resets from samples and counters. Source nodes write a constant, the time line
 * position or a simple voice, while others sum, scale or pass on their inputs, and the probes log
 * what process() was handed. A latency given to a constructor is merely reported; the samples are
 * not delayed to match. The logs and counters are plain fields without locking, so read them on
 * the thread that runs the node or once it has stopped.
 */
#pragma once

// Small nodes shared by the engine tests.

#include "engine/node.h"
#include "engine/node_graph.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vireon::engine::testing {

// Writes a constant on every channel.
class ConstNode : public Node {
public:
    explicit ConstNode(float v = 1.0f, int lat = 0) : value(v), lag(lat) {}
    void prepare(double, int) override { ++prepareCalls; }
    void reset() override { ++resets; }
    int latency() const override { return lag; }
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                 AudioBuffer& out) override {
        // The smaller count guards against an output shorter than the block. Frames past it keep
        // their old content.
        const int n = std::min(ctx.frames, out.frames);
        for (int c = 0; c < out.channels; ++c) std::fill_n(out.channel(c), n, value);
    }
    float value;
    int lag;
    int prepareCalls = 0;
    int resets = 0;
};

// One voice: 0.5 from a note-on while the note is held, then a straight
// release to silence over `releaseFrames`. Records each block's context and
// counts its resets.
class ReleasedVoice : public Node {
public:
    // The release falls by 0.5 / release a frame: with 1000 that is 0.0005, so a full level takes
    // 1000 frames to reach silence.
    explicit ReleasedVoice(int release = 1000) : releaseFrames(release) {}
    // Silences the voice at once, without a release. The recorded positions and playing flags are
    // kept, so a log can span resets.
    void reset() override {
        ++resets;
        held = false;
        level = 0.0f;
    }
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                 AudioBuffer& out) override {
        const int n = std::min(ctx.frames, out.frames);
        size_t next = 0;
        for (int i = 0; i < n; ++i) {
            // Relies on events sorted by offset. An event acts on the frame of its offset, and one
            // at or past the end of the block is dropped, not carried over.
            for (; next < ctx.events.size() && ctx.events[next].offset <= i; ++next) {
                const Event& e = ctx.events[next];
                // A note-on with velocity 0 counts as a note-off, as in MIDI. Keys are not
                // compared, so a note-off for another key also releases the voice.
                if (e.type == EventType::NoteOn && e.velocity > 0) {
                    held = true;
                    level = 0.5f;
                } else if (e.type == EventType::NoteOn || e.type == EventType::NoteOff) {
                    held = false;
                }
            }
            // The fall starts on the note-off frame itself, which already reads 0.4995 with a
            // release of 1000. The floor at 0 keeps an idle voice silent.
            if (!held) level = std::max(0.0f, level - 0.5f / static_cast<float>(releaseFrames));
            for (int c = 0; c < out.channels; ++c) out.channel(c)[i] = level;
        }
        positions.push_back(ctx.position);
        playing.push_back(ctx.playing);
    }
    int releaseFrames;
    bool held = false;
    float level = 0.0f;
    int resets = 0;
    std::vector<int64_t> positions;
    std::vector<bool> playing;
};

// Writes the time line position of each frame (position + i) on every channel.
class RampNode : public Node {
public:
    explicit RampNode(int lat = 0) : lag(lat) {}
    int latency() const override { return lag; }
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                 AudioBuffer& out) override {
        const int n = std::min(ctx.frames, out.frames);
        // A float holds whole numbers exactly up to 16,777,216, so tests that compare positions
        // exactly should stay below that.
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
        // Counts the slots, unconnected ones included. The initial -1 tells a node that never ran
        // from one that ran with no inputs.
        inputCount = static_cast<int>(inputs.size());
        ++calls;
        const int n = std::min(ctx.frames, out.frames);
        // Needed because the loop below adds to the output, which may still hold an earlier block.
        out.clear(n);
        for (AudioBuffer* in : inputs) {
            if (in == nullptr) continue;
            // Channels are matched by index without up-mixing: a mono input reaches just channel 0
            // of a stereo output.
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
    // The log is borrowed and must outlive the node. Give several nodes the same log to see their
    // relative order.
    OrderNode(std::vector<int>* log, int id) : log_(log), id_(id) {}
    // Leaves the output buffer untouched, so its content means nothing to a test.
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
    void reset() override { ++resets; }
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                 AudioBuffer& out) override {
        knobs.apply_events(ctx.events, ctx.frames);
        const int n = std::min(ctx.frames, out.frames);
        int firstNote = -1;
        for (const Event& e : ctx.events) {
            // Takes the first note-on in list order whatever its velocity, so a velocity of 0
            // counts here, unlike in ReleasedVoice.
            if (e.type == EventType::NoteOn && firstNote < 0) firstNote = e.offset;
            seen.push_back(e);
        }
        positions.push_back(ctx.position);
        for (int i = 0; i < n; ++i) {
            // Needs an output with at least one channel; the second is optional.
            out.channel(0)[i] = knobs.value(0);
            if (out.channels > 1) out.channel(1)[i] = static_cast<float>(firstNote);
        }
    }
    std::vector<Event> seen;
    std::vector<int64_t> positions;
    int resets = 0;
};

// Multiplies input 0 by a factor (silence without an input).
class ScaleNode : public Node {
public:
    explicit ScaleNode(float f) : factor(f) {}
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override {
        const int n = std::min(ctx.frames, out.frames);
        // Clearing first gives silence both on the early return and on output channels the input
        // lacks.
        out.clear(n);
        if (inputs.empty() || inputs[0] == nullptr) return;
        const AudioBuffer& in = *inputs[0];
        for (int c = 0; c < std::min(out.channels, in.channels); ++c)
            for (int i = 0; i < n; ++i) out.channel(c)[i] = factor * in.channel(c)[i];
    }
    float factor;
};

// A keyed device: records the key it holds while it processes, passes input 0 through.
class KeyProbe : public DeviceNode {
public:
    static constexpr KnobSpec kTable[] = {
        {0, "amount", "Amount", "", 0.0f, 1.0f, 1.0f, KnobKind::Continuous, "Key amount."}};
    KeyProbe() : DeviceNode(kTable) {}
    const char* typeId() const override { return "vireon.test.key"; }
    const char* displayName() const override { return "Key"; }
    bool supportsSidechain() const override { return true; }
    // Keeps the pointer without copying, so the samples must stay alive until another key is set.
    // The last argument is ignored.
    void setSidechainInput(const float* data, size_t frames, uint32_t channels,
                           int64_t = 0) override {
        key = data;
        keyFrames = frames;
        keyChannels = channels;
    }
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override {
        // Copied while processing, so a test can still see which key was in force after the caller
        // has changed or cleared it.
        seenKey = key;
        seenFrames = keyFrames;
        seenChannels = keyChannels;
        // First key sample of this block's first frame, or -1 without a key.
        seenFirst =
            (key != nullptr && ctx.position >= 0 && static_cast<size_t>(ctx.position) < keyFrames)
                ? key[ctx.position * 2]
                : -1.0f;
        const int n = std::min(ctx.frames, out.frames);
        out.clear(n);
        if (!inputs.empty() && inputs[0] != nullptr) out.copy_from(*inputs[0], n);
    }
    const float* key = nullptr;
    size_t keyFrames = 0;
    uint32_t keyChannels = 0;
    const float* seenKey = nullptr;
    size_t seenFrames = 0;
    uint32_t seenChannels = 0;
    float seenFirst = -1.0f;
};

// A small voice: a note-on starts a sine at the note's pitch on its exact frame, a
// note-off stops it; its level knob follows knob events with ramps.
class ToneNode : public DeviceNode {
public:
    static constexpr KnobSpec kTable[] = {
        {0, "level", "Level", "", 0.0f, 1.0f, 0.5f, KnobKind::Continuous, "Output level."}};
    ToneNode() : DeviceNode(kTable) {}
    const char* typeId() const override { return "vireon.test.tone"; }
    const char* displayName() const override { return "Tone"; }
    void prepare(double rate, int) override { sampleRate = rate; }
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                 AudioBuffer& out) override {
        knobs.apply_events(ctx.events, ctx.frames);
        // Read once for the whole block, so a ramp is heard as one step per block.
        const float level = knobs.value(0);
        size_t next = 0;
        for (int i = 0; i < ctx.frames; ++i) {
            while (next < ctx.events.size() && ctx.events[next].offset <= i) {
                const Event& e = ctx.events[next++];
                if (e.type == EventType::NoteOn) {
                    on = true;
                    // Phase counts cycles, so this is cycles per frame. Key 69 gives 440 Hz, or
                    // about 0.00917 at 48000; key 81 gives twice that.
                    increment = 440.0 * std::pow(2.0, (e.key - 69) / 12.0) / sampleRate;
                } else if (e.type == EventType::NoteOff) {
                    on = false;
                }
            }
            float v = 0.0f;
            if (on) {
                v = level * static_cast<float>(std::sin(6.283185307179586 * phase));
                // Advances only while a note sounds, and a note-on does not set it back, so a
                // later note picks up where the last one stopped.
                phase += increment;
            }
            for (int c = 0; c < out.channels; ++c) out.channel(c)[i] = v;
        }
    }
    double sampleRate = 48000.0;
    double phase = 0.0;
    double increment = 0.0;
    bool on = false;
};

} // namespace vireon::engine::testing
