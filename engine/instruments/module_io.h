#pragma once

#include "engine/audio_buffer.h"
#include "engine/node.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

namespace vireon::engine {

// The start of every modular module's process: this block's knob events are
// applied, then the number of frames to write is returned, min(context,
// output), or 0 when there is nothing to write.
inline int begin_module_block(Knobs& knobs, const ProcessContext& ctx, const AudioBuffer& out) {
    knobs.apply_events(ctx.events, ctx.frames);
    if (out.channels < 1) return 0;
    return std::max(0, std::min(ctx.frames, out.frames));
}

// The buffer cabled into `slot`, or null when the slot is unplugged. A buffer
// without a channel or shorter than the block counts as unplugged, so a
// module never reads past what it was given.
inline AudioBuffer* module_buffer(std::span<AudioBuffer* const> inputs, size_t slot, int frames) {
    if (slot >= inputs.size() || inputs[slot] == nullptr) return nullptr;
    AudioBuffer* in = inputs[slot];
    if (in->channels < 1 || in->frames < frames) return nullptr;
    return in;
}

// Channel 0 of the input in `slot`, every sample written out (a value held for
// the block is spread over it first), or null when the slot is unplugged.
inline const float* module_input(std::span<AudioBuffer* const> inputs, size_t slot, int frames) {
    AudioBuffer* in = module_buffer(inputs, slot, frames);
    if (in == nullptr) return nullptr;
    if (in->constant) {
        const float value = in->channel(0)[0];
        for (int c = 0; c < in->channels; ++c) std::fill_n(in->channel(c), frames, value);
        in->constant = false;
    }
    return in->channel(0);
}

// An input as the module reads it: one sample per frame, or one value held
// for the whole block. Indexing reads either way.
struct ModuleSignal {
    const float* samples = nullptr;
    bool constant = false;

    explicit operator bool() const { return samples != nullptr; }
    float operator[](int i) const { return samples[constant ? 0 : i]; }
    // The held value (meaningful when constant).
    float held() const { return samples[0]; }
};

inline ModuleSignal module_signal(std::span<AudioBuffer* const> inputs, size_t slot, int frames) {
    const AudioBuffer* in = module_buffer(inputs, slot, frames);
    if (in == nullptr) return {};
    return {in->channel(0), in->constant};
}

// Modules compute one signal in channel 0; every further channel carries a copy.
inline void copy_to_other_channels(AudioBuffer& out, int frames) {
    for (int c = 1; c < out.channels; ++c) std::copy_n(out.channel(0), frames, out.channel(c));
}

// Writes a module's output run by run. While every run from frame 0 holds one
// value, nothing is written; a block that ends that way stays one held value
// where the buffer allows it, and is spread over the frames where it does not.
class ModuleOutput {
public:
    ModuleOutput(AudioBuffer& out, int frames) : out_(out), frames_(frames) {}

    // Frames [from, to) carry `value`.
    void fill(int from, int to, float value) {
        if (from >= to) return;
        if (from == 0 || (holding_ && heldEnd_ == from && same(value, heldValue_))) {
            holding_ = true;
            heldValue_ = value;
            heldEnd_ = to;
            return;
        }
        spread();
        std::fill(out_.channel(0) + from, out_.channel(0) + to, value);
    }
    // Channel 0, for a run written sample by sample from here on.
    float* samples() {
        spread();
        return out_.channel(0);
    }
    // Holds the block's one value or copies channel 0 to the other channels.
    void finish() {
        if (holding_ && heldEnd_ == frames_ && out_.constantAllowed) {
            out_.channel(0)[0] = heldValue_;
            out_.constant = true;
            return;
        }
        spread();
        copy_to_other_channels(out_, frames_);
    }

private:
    static bool same(float a, float b) {
        return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    }
    void spread() {
        if (!holding_) return;
        std::fill_n(out_.channel(0), heldEnd_, heldValue_);
        holding_ = false;
    }

    AudioBuffer& out_;
    int frames_;
    bool holding_ = false;
    float heldValue_ = 0.0f;
    int heldEnd_ = 0;
};

// Writes one value for the whole block.
inline void hold_output(AudioBuffer& out, int frames, float value) {
    ModuleOutput writer(out, frames);
    writer.fill(0, frames, value);
    writer.finish();
}

// Reads a stepped knob as a whole number (toward zero).
inline int whole(float value) {
    return static_cast<int>(value);
}

} // namespace vireon::engine
