#pragma once

#include "engine/audio_buffer.h"
#include "engine/node.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vireon::engine {

struct Wire {
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t input = 0;
};

// Aligns one input whose source arrives earlier than the step's slowest input.
struct DelayLine {
    int32_t delay = 0;
    AudioBuffer buffer;
    std::vector<float> history; // planar: channel c at c × delay
    int32_t position = 0;
};

struct Step {
    std::shared_ptr<Node> node;
    int32_t box = -1;
    AudioBuffer* buffer = nullptr; // one of the graph's buffers
    std::vector<int32_t> inputSource;
    std::vector<DelayLine> delays;
    std::vector<AudioBuffer*> inputs;
    int32_t latency = 0;
};

// The steps of one voice copy of an instrument. While every envelope and
// keyboard in it rests and its output is silent, the voice sleeps: its steps
// are skipped (their outputs stay cleared) until an event for it arrives.
struct VoiceGroup {
    std::vector<int32_t> steps;       // run order
    std::vector<int32_t> exits;       // steps whose output is read outside the voice
    std::vector<Node*> gates;         // nodes that report a voice state
    std::vector<DeviceNode*> devices; // answer knob events by their node index
    std::vector<std::pair<DeviceNode*, uint32_t>> voiceKnobs; // which notes it answers
    bool asleep = false;
    int64_t sleptFrames = 0; // frames skipped since the voice fell asleep
};

// A graph in run order that renders one block at a time without allocating.
class CompiledGraph {
public:
    void process(const ProcessContext& ctx, AudioBuffer& out) { process(ctx, out, 0); }
    // Writes the block at frame `outOffset` of `out`, so that an owner can render a long
    // block through a graph built for shorter ones.
    void process(const ProcessContext& ctx, AudioBuffer& out, int32_t outOffset);
    // Silences the graph for good: every node forgets its voices and tails and
    // the lines that align its inputs empty. Allocates nothing.
    void reset();

    std::vector<Step> steps;
    std::vector<int32_t> nodeOfStep;
    // The steps' outputs. A lean buffer (one channel, may hold one value) is
    // shared by steps whose outputs are never alive at once.
    std::vector<AudioBuffer> buffers;
    int32_t output = -1;
    int32_t maxFrames = 0;
    int32_t channels = 0;
    int32_t latency = 0;

    std::vector<VoiceGroup> voices;
    std::vector<int32_t> voiceOfStep; // -1: not part of a voice that can sleep
    int32_t lastFrames = 0;           // frames of the previous block
    uint64_t voiceBlocks = 0;         // voice copies run, summed over blocks (for tests)

private:
    void update_sleep(std::span<const Event> events, int32_t frames);
};

class NodeGraph {
public:
    int32_t add_node(std::unique_ptr<Node> node);
    int32_t add_shared_node(std::shared_ptr<Node> node);
    void connect(uint32_t from, uint32_t to, uint32_t input);
    // Checks, orders and prepares; leaves this graph empty on success.
    std::unique_ptr<CompiledGraph> compile(double sampleRate, int32_t maxFrames, int32_t channels,
                                           std::string* error);

    std::vector<std::shared_ptr<Node>> boxes;
    std::vector<Wire> wires;
    int32_t output = -1;
    // Voice copy of each box (by box index; missing or -1: none). The boxes of
    // one copy may sleep together when they read nothing from outside it.
    std::vector<int32_t> voiceOfBox;
    // Off: every step writes a full buffer of its own, the plain layout that
    // lean buffers must sound the same as.
    bool leanBuffers = true;
};

// A sine on channel 0, copied to every channel; gain changes ramp over one block.
class SineNode : public Node {
public:
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

    // Written by the GUI thread (test tone) while the audio thread renders.
    void set_gain(float g) { gain.store(g, std::memory_order_relaxed); }

    float frequency = 440.0f;
    std::atomic<float> gain{0.0f};
    float currentGain = 0.0f;
    double phase = 0.0;
    double sampleRate = 48000.0;
};

class MetronomeNode : public Node {
public:
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

    double sampleRate = 48000.0;
    int32_t clickLength = 0;
    int32_t clickPosition = -1;
    bool accent = false;
    int64_t barStartBeat = 0; // bars are counted from this beat
};

// Plays interleaved samples from frame 0 of the context's time line.
class BufferSourceNode : public Node {
public:
    BufferSourceNode(std::shared_ptr<const std::vector<float>> samples, int32_t channels,
                     int64_t frames)
        : samples(std::move(samples)), channels(channels), frames(frames) {}
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

    std::shared_ptr<const std::vector<float>> samples;
    int32_t channels = 0;
    int64_t frames = 0;
};

// Reads a bus buffer that the graph's owner points it at around each block.
class BusInputNode : public Node {
public:
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

    const AudioBuffer* bus = nullptr;
    int32_t busOffset = 0; // bus frame that the next block's frame 0 reads
};

} // namespace vireon::engine
