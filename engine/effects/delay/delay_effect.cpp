/*
 * Plays back a delayed copy of the input and feeds it around again through a low-pass. Each frame
 * of process reads both lines, darkens the taps, writes the input plus feedback, advances the
 * lines and then mixes the output. The output takes the unfiltered taps, so the first echo keeps
 * its full tone, the second has been filtered once and the third twice. lines_, the tone states
 * and the two smoothers carry over between blocks; reset clears them.
 */
#include "engine/effects/delay/delay_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/lfo.h"
#include "engine/effects/effect_block.h"

#include <cmath>

namespace vireon::engine {
namespace delay_local {
namespace {

enum : uint32_t { kTime, kFeedback, kMix, kPingPong, kTone };

constexpr KnobSpec kKnobs[] = {
    {kTime, "time_ms", "Time", "ms", 1.0f, 2000.0f, 350.0f, KnobKind::Continuous,
     "How long until the echo is heard."},
    {kFeedback, "feedback", "Feedback", "%", 0.0f, 0.95f, 0.4f, KnobKind::Continuous,
     "How many times the echo repeats. Higher = more repeats."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.3f, KnobKind::Continuous,
     "Balance between the original sound (0) and the echoes (1)."},
    {kPingPong, "ping_pong", "Ping-pong", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
     "Makes the echoes bounce between the left and right speakers."},
    {kTone, "tone_hz", "Tone", "Hz", 500.0f, 20000.0f, 8000.0f, KnobKind::Continuous,
     "Darkens each repeat. Lower = duller, more tape-like echoes."},
};

// A decaying filter state would otherwise sink into denormal floats, which are slow on many
// processors; 1e-20 is still far above that range.
float flush_tiny(float v) {
    return std::fabs(v) < 1e-20f ? 0.0f : v;
}

} // namespace
} // namespace delay_local

DelayEffect::DelayEffect() : DeviceNode(delay_local::kKnobs) {}

void DelayEffect::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate;
    // Room for the time knob's 2000 ms plus a few spare samples: 96004 at 48 kHz.
    lines_.prepare(static_cast<int32_t>(std::ceil(2.0 * sampleRate)) + 4);
    toneL_ = toneR_ = 0.0f;
    mix_.reset();
    delay_.reset();
}

void DelayEffect::reset() {
    lines_.reset();
    mix_.reset();
    delay_.reset();
    toneL_ = toneR_ = 0.0f;
}

void DelayEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                          AudioBuffer& out) {
    using namespace delay_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    // Has to come before length() - 3, which means nothing for an empty line.
    if (block.empty() || lines_.empty()) return;

    // Read the knobs once for the block.
    const float maxDelay = static_cast<float>(lines_.length() - 3);
    // 350 ms at 48 kHz is 350 * 48000 / 1000 = 16800 samples.
    const float target =
        std::clamp(static_cast<float>(knobs.value(kTime) * sampleRate_ / 1000.0), 1.0f, maxDelay);
    const float feedback = knobs.value(kFeedback);
    const float mix = knobs.value(kMix);
    const bool pingPong = knobs.value(kPingPong) >= 0.5f;
    const auto toneStep =
        static_cast<float>(dsp::one_pole_coefficient(knobs.value(kTone), sampleRate_));
    delay_.set_target(target);
    mix_.set_target(mix);

    float* outL = out.channel(0);
    float* outR = block.channels > 1 ? out.channel(1) : nullptr;
    for (int i = 0; i < block.frames; ++i) {
        const float inL = block.l(i), inR = block.r(i);
        const float smoothedDelay = delay_.process();
        const float smoothedMix = mix_.process();

        // Read both taps, then darken them for the feedback path only.
        const double r = lines_.position(smoothedDelay);
        const float yL = lines_.tap_left(r), yR = lines_.tap_right(r);
        toneL_ = flush_tiny(toneL_ + (yL - toneL_) * toneStep);
        toneR_ = flush_tiny(toneR_ + (yR - toneR_) * toneStep);

        if (pingPong) {
            // The input enters the left line alone, as mono. With feedback 0.4 and the tone filter
            // aside, a hit of 1 on both sides is heard left at 1 after one delay, then right at
            // 0.4 after two.
            lines_.write((inL + inR) * 0.5f + feedback * toneR_, feedback * toneL_);
        } else {
            lines_.write(inL + feedback * toneL_, inR + feedback * toneR_);
        }
        lines_.advance();

        outL[i] = (1.0f - smoothedMix) * inL + smoothedMix * yL;
        if (outR) outR[i] = (1.0f - smoothedMix) * inR + smoothedMix * yR;
    }
}

} // namespace vireon::engine
