#pragma once

#include "engine/audio_buffer.h"
#include "engine/node.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace vireon::engine {

// The block every effect's process works on: the block's knob events are
// applied first, then at most two output channels and min(out, ctx) frames are
// written. Output channel 0 reads input channel 0 and output channel 1 reads
// input channel 1, or channel 0 of a mono input, so a mono input feeds both
// sides. Knob values read from the block already lie within their ranges (the
// knob block limits every value it stores).
struct EffectBlock {
    enum class Input { Missing, NoChannels, Present };

    int frames = 0;   // min(context frames, output frames)
    int channels = 0; // min(output channels, 2)
    Input input = Input::Missing;
    const float* left = nullptr;  // input channel 0
    const float* right = nullptr; // input channel 1, or channel 0 of a mono input

    bool empty() const { return frames < 1 || channels < 1; }
    bool has_input() const { return input == Input::Present; }
    // The input channel that feeds output channel `ch` (0 or 1).
    const float* in(int ch) const { return ch == 0 ? left : right; }
    // The louder of the processed channels at frame i, for a linked detector.
    float linked_peak(int i) const {
        const float level = std::fabs(left[i]);
        return channels > 1 ? std::max(level, std::fabs(right[i])) : level;
    }
    // Samples of an absent input read as silence.
    float l(int i) const { return left ? left[i] : 0.0f; }
    float r(int i) const { return right ? right[i] : 0.0f; }

    // The start of every effect that needs an input: true when there is a
    // block to process. Without an input the block's frames of every output
    // channel are cleared; an input without channels or frames leaves the
    // output alone. Effects that run on silence check empty() instead.
    bool ready_or_clear(AudioBuffer& out) const {
        if (empty()) return false;
        if (input == Input::Missing) {
            out.clear(frames);
            return false;
        }
        return has_input();
    }
};

inline EffectBlock begin_effect_block(Knobs& knobs, const ProcessContext& ctx,
                                      std::span<AudioBuffer* const> inputs,
                                      const AudioBuffer& out) {
    knobs.apply_events(ctx.events, ctx.frames);
    EffectBlock block;
    block.frames = std::min(ctx.frames, out.frames);
    block.channels = std::min(out.channels, 2);
    const AudioBuffer* in = inputs.empty() ? nullptr : inputs[0];
    if (in == nullptr) return block;
    if (in->channels < 1 || in->frames < 1) {
        block.input = EffectBlock::Input::NoChannels;
        return block;
    }
    block.input = EffectBlock::Input::Present;
    block.left = in->channel(0);
    block.right = in->channel(in->channels > 1 ? 1 : 0);
    return block;
}

// Mix smoothing step shared by the effects: s += (target - s) * 0.002 per frame.
inline constexpr float kMixGlide = 0.002f;
// Delay-time smoothing: 0.08 % of the remaining distance per frame.
inline constexpr float kDelayGlide = 0.0008f;

} // namespace vireon::engine
