#pragma once

#include "engine/node.h"

#include <algorithm>
#include <span>

namespace vireon::engine {

// The frame every effect's process shares: the block's knob events are
// applied first, then at most two output channels and min(out, ctx) frames are
// written, and output channel ch reads input channel min(ch, inputs - 1) so a
// mono input feeds both sides. Knob values read from the block already lie
// within their ranges (the knob block limits every value it stores).
struct EffectFrame {
    int frames = 0;
    int channels = 0;
    const AudioBuffer* input = nullptr;

    bool writable() const { return frames >= 1 && channels >= 1; }
    int input_channels() const { return input != nullptr ? input->channels : 0; }
    const float* in(int ch) const { return input->channel(std::min(ch, input->channels - 1)); }

    // The start of every effect that needs an input: true when there is a
    // block to process. Without an input the block's frames of every output
    // channel are cleared; an input without channels leaves the output alone.
    bool ready_or_clear(AudioBuffer& out) const {
        if (!writable()) return false;
        if (input == nullptr) {
            out.clear(frames);
            return false;
        }
        return input->channels >= 1;
    }
};

inline EffectFrame begin_effect_block(Knobs& knobs, const ProcessContext& ctx,
                                      std::span<AudioBuffer* const> inputs,
                                      const AudioBuffer& out) {
    knobs.apply_events(ctx.events, ctx.frames);
    EffectFrame frame;
    frame.frames = std::min(out.frames, ctx.frames);
    frame.channels = std::min(out.channels, 2);
    frame.input = inputs.empty() ? nullptr : inputs[0];
    return frame;
}

} // namespace vireon::engine
