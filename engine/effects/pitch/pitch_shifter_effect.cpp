/*
 * Shifts pitch by writing the input into a circular line and reading it back at another speed
 * through two crossfaded taps. process derives the speed from the cents knob once per block, then
 * for each frame reads the taps, writes the new sample and moves the shared tap phase. prepare
 * must run first, since it sizes the line that the indices wrap around.
 */
#include "engine/effects/pitch/pitch_shifter_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/lfo.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace pitch_shifter_local {
namespace {

enum : uint32_t { kCents, kMix };

constexpr KnobSpec kKnobs[] = {
    {kCents, "cents", "Cents", "ct", -1200.0f, 1200.0f, 0.0f, KnobKind::Continuous,
     "How far to move the pitch. 100 cents is one semitone; a few cents thickens a sound "
     "without changing the note."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "Balance between the original sound (0) and the shifted copy (1)."},
};

} // namespace
} // namespace pitch_shifter_local

PitchShifterEffect::PitchShifterEffect() : DeviceNode(pitch_shifter_local::kKnobs) {}

void PitchShifterEffect::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate;
    // 0.1 s of frames, 4800 at 48 kHz. The floor of 4 matches the check in process, which does
    // nothing while window_ is still 0.
    window_ = std::max(static_cast<int32_t>(std::ceil(0.1 * sampleRate)), 4);
    left_.prepare(window_);
    right_.prepare(window_);
    writeIndex_ = 0;
    tapPhase_ = 0.0f;
    mix_.reset();
}

void PitchShifterEffect::reset() {
    left_.reset();
    right_.reset();
    mix_.reset();
    writeIndex_ = 0;
    // The taps restart too, so that a reset render repeats exactly.
    tapPhase_ = 0.0f;
}

void PitchShifterEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                                 AudioBuffer& out) {
    using namespace pitch_shifter_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (block.empty() || window_ < 4) return;

    const float cents = std::clamp(knobs.value(kCents), -1200.0f, 1200.0f);
    const float window = static_cast<float>(window_);
    // The ratio's distance from 1, spread over one window per frame.
    const float step = (std::pow(2.0f, cents / 1200.0f) - 1.0f) / window;
    // Within half a cent of zero the output is the dry signal whatever the mix. The line is still
    // written, so the taps find recent sound when shifting resumes.
    const bool active = std::fabs(cents) >= 0.5f;
    const float mix = std::clamp(knobs.value(kMix), 0.0f, 1.0f);
    mix_.set_target(mix);

    const bool stereo = block.channels >= 2;
    float* outL = out.channel(0);
    float* outR = stereo ? out.channel(1) : nullptr;
    for (int i = 0; i < block.frames; ++i) {
        const float smoothedMix = mix_.process();
        const float inL = block.l(i), inR = block.r(i);

        float wetL = 0.0f, wetR = 0.0f;
        if (active) {
            for (int tap = 0; tap < 2; ++tap) {
                // The phase sets a tap's delay, (1 - p) * window. An octave up has ratio 2, so the
                // delay shrinks by one frame per frame and the tap reads at double speed; a
                // downward shift makes the delay grow.
                float p = tapPhase_ + 0.5f * static_cast<float>(tap);
                if (p >= 1.0f) p -= 1.0f;
                // The gains of two taps half a cycle apart add up to exactly 1, so the level holds
                // steady through the sweep.
                const float g = 0.5f - 0.5f * std::cos(dsp::kTwoPiF * p);
                if (!(g > 0.0f)) continue;
                float r = static_cast<float>(writeIndex_) - (1.0f - p) * window;
                // With window 4800, writeIndex_ 100 and p 0.25 the delay is 3600, so r is -3500
                // and wraps to 1300.
                if (r < 0.0f) r += window;
                // Adding window to a tiny negative r can round up to window itself; the cap keeps
                // the index inside the line, and f of 1 then selects slot 0.
                const int32_t i0 = std::min(static_cast<int32_t>(r), window_ - 1);
                const float f = r - static_cast<float>(i0);
                const int32_t i1 = i0 + 1 >= window_ ? 0 : i0 + 1;
                wetL += ((1.0f - f) * left_[i0] + f * left_[i1]) * g;
                if (stereo) wetR += ((1.0f - f) * right_[i0] + f * right_[i1]) * g;
            }
        }

        // Written after the taps have read, so a tap at full delay still gets the oldest sample
        // from this slot.
        left_[writeIndex_] = inL;
        right_[writeIndex_] = inR;
        if (++writeIndex_ >= window_) writeIndex_ = 0;

        float m = 0.0f;
        if (active) {
            tapPhase_ += step;
            if (tapPhase_ >= 1.0f)
                tapPhase_ -= 1.0f;
            else if (tapPhase_ < 0.0f)
                tapPhase_ += 1.0f;
            m = smoothedMix;
        }
        outL[i] = (1.0f - m) * inL + m * wetL;
        if (outR) outR[i] = (1.0f - m) * inR + m * wetR;
    }
}

} // namespace vireon::engine
