#pragma once

#include "engine/audio_buffer.h"
#include "engine/node.h"

#include <algorithm>
#include <span>

// The common frame every effect's process starts with: which frames and
// channels to write, and which input channel feeds each output channel.
namespace vireon::engine::effect_io {

enum class InputState { Missing, NoChannels, Present };

struct StereoInput {
    InputState state = InputState::Missing;
    const float* left = nullptr;  // input channel 0
    const float* right = nullptr; // input channel 1, or channel 0 of a mono input

    bool present() const { return state == InputState::Present; }
    // Samples of an absent input read as silence.
    float l(int i) const { return left ? left[i] : 0.0f; }
    float r(int i) const { return right ? right[i] : 0.0f; }
    const float* channel(int ch) const { return ch == 0 ? left : right; }
};

inline StereoInput read_input(std::span<AudioBuffer* const> inputs) {
    const AudioBuffer* in = inputs.empty() ? nullptr : inputs[0];
    if (in == nullptr) return {};
    if (in->channels < 1 || in->frames < 1) return {InputState::NoChannels, nullptr, nullptr};
    return {InputState::Present, in->channel(0), in->channel(in->channels > 1 ? 1 : 0)};
}

struct Block {
    int frames = 0;   // n = min(context frames, output frames)
    int channels = 0; // c = min(output channels, 2)
    bool empty() const { return frames < 1 || channels < 1; }
};

inline Block block_of(const ProcessContext& ctx, const AudioBuffer& out) {
    return {std::min(ctx.frames, out.frames), std::min(out.channels, 2)};
}

// Mix smoothing step shared by the effects: s += (target - s) * 0.002 per frame.
inline constexpr float kMixGlide = 0.002f;
// Delay-time smoothing: 0.08 % of the remaining distance per frame.
inline constexpr float kDelayGlide = 0.0008f;

} // namespace vireon::engine::effect_io
