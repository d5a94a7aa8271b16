/*
 * Runs two delay lines of equal delay and writes each one's tap, scaled by feedback, into the
 * other. process reads, writes and then advances the lines each frame, and blends the taps with
 * the dry input by a smoothed mix. The delay is worked out once a block and is not smoothed, so a
 * new time takes hold at the next block.
 */
#include "engine/effects/delay/ping_pong_delay_effect.h"

#include "engine/effects/effect_block.h"

#include <cmath>

namespace vireon::engine {
namespace ping_pong_delay_local {
namespace {

enum : uint32_t { kTime, kFeedback, kMix };

constexpr KnobSpec kKnobs[] = {
    {kTime, "time_ms", "Time", "ms", 10.0f, 2000.0f, 300.0f, KnobKind::Continuous,
     "How far apart the echoes are (the delay time)."},
    {kFeedback, "feedback", "Feedback", "%", 0.0f, 0.9f, 0.4f, KnobKind::Continuous,
     "How many echoes bounce before they die out. More is a longer, more repeating trail."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.35f, KnobKind::Continuous,
     "Balance between the dry sound and the bouncing echoes."},
};

} // namespace
} // namespace ping_pong_delay_local

PingPongDelayEffect::PingPongDelayEffect() : DeviceNode(ping_pong_delay_local::kKnobs) {}

void PingPongDelayEffect::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate;
    // 2 seconds is the top of the time knob, 2000 ms; the extra 8 samples leave spare room past
    // the longest delay.
    lines_.prepare(static_cast<int32_t>(std::ceil(2.0 * sampleRate)) + 8);
    mix_.reset();
}

void PingPongDelayEffect::reset() {
    lines_.reset();
    mix_.reset();
}

void PingPongDelayEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                                  AudioBuffer& out) {
    using namespace ping_pong_delay_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (block.empty() || lines_.empty()) return;

    const float delay = static_cast<float>(sampleRate_) * knobs.value(kTime) / 1000.0f;
    const float feedback = knobs.value(kFeedback);
    const float mix = knobs.value(kMix);
    mix_.set_target(mix);

    float* outL = out.channel(0);
    // With one output channel the right line still runs, because the left one is fed from it.
    float* outR = block.channels > 1 ? out.channel(1) : nullptr;
    for (int i = 0; i < block.frames; ++i) {
        const float inL = block.l(i), inR = block.r(i);
        const float smoothedMix = mix_.process();

        // Each line is fed from the other one's tap.
        const double r = lines_.position(delay);
        const float dL = lines_.tap_left(r), dR = lines_.tap_right(r);
        // A hit of 1 on the left alone comes back left at 1 after one delay, right at 0.4 after
        // two with feedback 0.4, and left at 0.16 after three.
        lines_.write(inL + feedback * dR, inR + feedback * dL);
        lines_.advance();

        outL[i] = (1.0f - smoothedMix) * inL + smoothedMix * dL;
        if (outR) outR[i] = (1.0f - smoothedMix) * inR + smoothedMix * dR;
    }
}

} // namespace vireon::engine
