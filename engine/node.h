#pragma once

#include "engine/audio_buffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vireon::engine {

enum class EventType : uint8_t { NoteOn = 0, NoteOff = 1, Controller = 2, PitchBend = 3, Knob = 4 };

inline constexpr uint32_t kAllNodes = 0xFFFFFFFFu;

// One block event; copied by value.
struct Event {
    int32_t offset = 0;
    EventType type = EventType::NoteOn;
    uint8_t channel = 0;
    uint8_t key = 0;
    uint8_t velocity = 0;
    uint32_t nodeIndex = kAllNodes;
    uint32_t knobIndex = 0;
    float value = 0.0f;
    int32_t rampFrames = 0;
    // A note-on: the key played before it, where a glide starts (-1: none).
    int8_t glideFrom = -1;

    bool operator==(const Event&) const = default;
};

// A queued or scheduled event; frame -1 means "at the start of the next block".
struct TimedEvent {
    int64_t frame = -1;
    Event event;

    bool operator==(const TimedEvent&) const = default;
};

// What a node that starts and ends sound by itself says about itself between
// blocks: an envelope or a keyboard at rest stays silent until an event (or
// its gate) wakes it. Nodes that only follow their inputs say nothing.
enum class VoiceState : uint8_t { Follows = 0, Resting = 1, Sounding = 2 };

struct ProcessContext {
    int32_t frames = 0;
    double sampleRate = 48000.0;
    int64_t position = 0;
    bool playing = false;
    double tempo = 120.0;
    int32_t beatsPerBar = 4;
    std::span<const Event> events;
};

class Node {
public:
    virtual ~Node() = default;
    virtual void prepare(double sampleRate, int maxFrames);
    virtual void reset();
    virtual int latency() const;
    // Whether voice_state() can say anything but Follows. Fixed for a node's
    // type: a graph build on another thread reads it while the node plays.
    virtual bool reports_voice_state() const { return false; }
    // Audio thread only: the node's state as of the last block it processed.
    virtual VoiceState voice_state() const { return VoiceState::Follows; }
    // Audio thread only: the node's voice slept through `frames` frames. A
    // free-running oscillator moves its phase on as if it had run at its last
    // rate, so a note sounds the same however long its voice slept.
    virtual void skip_rest(int64_t /*frames*/) {}
    // How a node uses its buffers, so that a graph can hand it lean ones:
    // whether it reads only channel 0 of each input, through module_input or
    // module_signal (which understand a value held for the block), and whether
    // it writes one signal to every frame of channel 0 of its output, copied to
    // any further channel. Fixed for a node's type.
    virtual bool reads_module_signals() const { return false; }
    virtual bool writes_mono() const { return false; }
    virtual void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                         AudioBuffer& out) = 0;

    // Written by the graph compiler so that a reused node is not prepared twice.
    bool prepared = false;
    double preparedSampleRate = 0.0;
    int32_t preparedMaxFrames = 0;
};

enum class KnobKind : uint8_t { Continuous = 0, Stepped = 1, Toggle = 2 };

struct KnobSpec {
    uint32_t index;
    const char* id;
    const char* label;
    const char* unit;
    float min;
    float max;
    float defaultValue;
    KnobKind kind;
    const char* description;
};

// Fixed block of up to 32 knobs. Values are single floats written by graph
// builders and read by the rendering thread, so they are relaxed atomics;
// ramps belong to the rendering thread alone.
class Knobs {
public:
    static constexpr uint32_t kCapacity = 32;

    explicit Knobs(std::span<const KnobSpec> table);
    Knobs(const Knobs&) = delete;
    Knobs& operator=(const Knobs&) = delete;

    // The knob's value as set, or as far as its ramp has come.
    float value(uint32_t index) const;
    void set_value(uint32_t index, float v);
    // Applies this block's knob events and advances running ramps, each ramp
    // up to the frame of the next event that moves its knob.
    void apply_events(std::span<const Event> events, int32_t frames);

    // The path a knob takes through the block apply_events last took (audio
    // thread): heard at `block_start` just before the block and at
    // `block_end` on its last frame, in a straight line between. A ramp is
    // followed as it runs; any other change (a value set by the interface,
    // the API or MIDI, an event that sets at once) glides over at least
    // kGlideFrames, so that no change steps. A node's first block starts at
    // its values as they are.
    static constexpr int32_t kGlideFrames = 512;
    float block_start(uint32_t index) const { return valid(index) ? from_[index] : 0.0f; }
    float block_end(uint32_t index) const { return valid(index) ? to_[index] : 0.0f; }
    bool gliding(uint32_t index) const { return valid(index) && from_[index] != to_[index]; }

    std::span<const KnobSpec> specs() const { return {specs_, count_}; }
    size_t count() const { return count_; }
    bool valid(uint32_t index) const { return index < count_ && index < kCapacity; }

    std::atomic<int32_t> nodeIndex{-1};

private:
    float constrain(uint32_t index, float v) const;
    void advance_ramp(uint32_t index, int32_t frames);
    void follow(uint32_t index, float start, int32_t frames, bool ramped);

    const KnobSpec* specs_;
    size_t count_;
    std::atomic<float> value_[kCapacity];
    float rampStep_[kCapacity] = {};
    float rampTarget_[kCapacity] = {};
    int32_t rampLeft_[kCapacity] = {};
    // The heard path (audio thread).
    bool heardAny_ = false;
    float from_[kCapacity] = {};
    float to_[kCapacity] = {};
    float glideTarget_[kCapacity] = {};
    float glideStep_[kCapacity] = {};
    int32_t glideLeft_[kCapacity] = {};
};

// A continuous knob frame by frame: its heard path through the block
// (Knobs::block_start to Knobs::block_end) in a straight line, so that a knob
// moved while sound passes glides as the engine's knob paths do and an
// automation ramp is followed at every frame. Unmoved, every frame reads the
// knob's value.
struct KnobRamp {
    float start = 0.0f; // just before frame 0
    float step = 0.0f;  // per frame

    bool moving() const { return step != 0.0f; }
    float operator[](int frame) const { return start + step * static_cast<float>(frame + 1); }
    // After `frames` frames of the block, a fraction on an oversampled path.
    float at(float frames) const { return start + step * frames; }
};

inline KnobRamp knob_ramp(const Knobs& knobs, uint32_t knob, int frames) {
    const float end = knobs.block_end(knob);
    if (!knobs.gliding(knob) || frames < 1) return {end, 0.0f};
    const float start = knobs.block_start(knob);
    return {start, (end - start) / static_cast<float>(frames)};
}

class DeviceNode : public Node {
public:
    explicit DeviceNode(std::span<const KnobSpec> table) : knobs(table) {}

    virtual const char* typeId() const = 0;
    virtual const char* displayName() const = 0;
    virtual bool supportsSidechain() const;
    // The key is a recording on the context's time line, interleaved,
    // `channels` per frame, from frame `firstFrame` on; the caller keeps it
    // alive until it withdraws it.
    virtual void setSidechainInput(const float* data, size_t frames, uint32_t channels,
                                   int64_t firstFrame = 0);

    bool find_knob(const char* knobId, uint32_t* index) const;
    void set_knob(uint32_t index, float value) { knobs.set_value(index, value); }
    float knob_value(uint32_t index) const { return knobs.value(index); }

    Knobs knobs;
};

} // namespace vireon::engine
