/*
 * Lowers a signal's resolution in time and in level. process captures an input sample for each
 * channel, repeats it until that channel's counter runs out, rounds it to a grid and mixes it with
 * the live input. The counters and held samples carry over, so a hold can span two blocks.
 */
#include "engine/effects/distortion/bit_crusher_effect.h"

#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace bit_crusher_local {
namespace {

enum : uint32_t { kBits, kDecimate, kMix };

constexpr KnobSpec kKnobs[] = {
    {kBits, "bits", "Bits", "bit", 2.0f, 16.0f, 8.0f, KnobKind::Continuous,
     "How many bits each wet sample is squashed to. Lower = grittier, noisier detail."},
    {kDecimate, "decimate", "Decimate", "x", 1.0f, 16.0f, 2.0f, KnobKind::Continuous,
     "How many samples each one is held for. Higher = more aliasing and buzz."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
     "Balance between the original sound (0) and the crushed copy (1)."},
};

} // namespace
} // namespace bit_crusher_local

BitCrusherEffect::BitCrusherEffect() : DeviceNode(bit_crusher_local::kKnobs) {}

void BitCrusherEffect::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate;
    reset();
}

void BitCrusherEffect::reset() {
    holdCounter_[0] = holdCounter_[1] = 0;
    held_[0] = held_[1] = 0.0f;
    mix_.reset();
}

void BitCrusherEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                               AudioBuffer& out) {
    using namespace bit_crusher_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    // Fractional bit settings truncate the step count to a whole number.
    const float bits = std::clamp(knobs.value(kBits), 2.0f, 16.0f);
    // 8 bits gives 2^7 = 128 steps for each unit of amplitude; 2.5 bits gives 2.83, cut to 2.
    const float steps = static_cast<float>(static_cast<int>(std::pow(2.0f, bits - 1.0f)));
    const int hold = std::clamp(static_cast<int>(knobs.value(kDecimate)), 1, 16);
    const float mix = knobs.value(kMix);
    mix_.set_target(mix);

    for (int i = 0; i < block.frames; ++i) {
        const float smoothedMix = mix_.process();
        for (int ch = 0; ch < block.channels; ++ch) {
            const float x = block.in(ch)[i];
            // The hold length is loaded at a capture, so a new setting waits for the current hold
            // to end. With hold 2, frames 0, 2 and 4 are captured.
            if (holdCounter_[ch] < 1) {
                held_[ch] = x;
                holdCounter_[ch] = hold;
            }
            --holdCounter_[ch];
            // Rounds to the nearest step: with 2 steps, 0.3 becomes floor(1.1) / 2 = 0.5.
            const float q = std::floor(steps * held_[ch] + 0.5f) / steps;
            out.channel(ch)[i] = smoothedMix * q + (1.0f - smoothedMix) * x;
        }
    }
}

} // namespace vireon::engine
