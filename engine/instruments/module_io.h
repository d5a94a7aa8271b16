#pragma once

#include "engine/audio_buffer.h"
#include "engine/node.h"

#include <algorithm>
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

// Channel 0 of the buffer cabled into `slot`, or null when the slot is
// unplugged. A buffer without a channel or shorter than the block counts as
// unplugged, so a module never reads past what it was given.
inline const float* module_input(std::span<AudioBuffer* const> inputs, size_t slot, int frames) {
    if (slot >= inputs.size() || inputs[slot] == nullptr) return nullptr;
    const AudioBuffer& in = *inputs[slot];
    if (in.channels < 1 || in.frames < frames) return nullptr;
    return in.channel(0);
}

// Modules compute one signal in channel 0; every further channel carries a copy.
inline void copy_to_other_channels(AudioBuffer& out, int frames) {
    for (int c = 1; c < out.channels; ++c) std::copy_n(out.channel(0), frames, out.channel(c));
}

// Reads a stepped knob as a whole number (toward zero).
inline int whole(float value) {
    return static_cast<int>(value);
}

} // namespace vireon::engine
