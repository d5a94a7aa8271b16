#include "engine/effects/dynamics/gate_effect.h"

#include "engine/dsp/dynamics.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace {

constexpr KnobSpec kKnobs[] = {
    {0, "threshold_db", "Threshold", "dB", -80.0f, 0.0f, -45.0f, KnobKind::Continuous,
     "The level at which the gate reacts: sound quieter than this is pulled down, sound louder "
     "passes through."},
    {1, "range_db", "Range", "dB", -80.0f, 0.0f, -80.0f, KnobKind::Continuous,
     "How far the quiet parts are pulled down: -80 dB is a full cut to silence, 0 dB leaves "
     "them alone (no gating)."},
    {2, "attack_ms", "Attack", "ms", 0.1f, 100.0f, 2.0f, KnobKind::Continuous,
     "How quickly the gate opens when the sound gets loud (a very short attack keeps a drum's "
     "first hit intact)."},
    {3, "hold_ms", "Hold", "ms", 0.0f, 500.0f, 50.0f, KnobKind::Continuous,
     "How long the gate stays open after the sound drops below the threshold, so a gap in a "
     "note is not chopped."},
    {4, "release_ms", "Release", "ms", 1.0f, 2000.0f, 150.0f, KnobKind::Continuous,
     "How smoothly the gate closes again once the hold is over (longer is gentler)."},
};

} // namespace

GateEffect::GateEffect() : DeviceNode(kKnobs) {}

void GateEffect::prepare(double sampleRate, int) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void GateEffect::reset() {
    envelope_ = 0.0f;
    gain_ = 0.0f;
    holdCounter_ = 0;
}

void GateEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                         AudioBuffer& out) {
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const auto rate = static_cast<float>(sampleRate_);
    const float openLevel = std::pow(10.0f, std::clamp(knobs.value(0), -80.0f, 0.0f) / 20.0f);
    const float floor = std::pow(10.0f, std::clamp(knobs.value(1), -80.0f, 0.0f) / 20.0f);
    const float attack =
        1.0f - dsp::follower_coefficient(std::clamp(knobs.value(2), 0.1f, 100.0f) * 0.001f * rate);
    const float cr =
        dsp::follower_coefficient(std::clamp(knobs.value(4), 1.0f, 2000.0f) * 0.001f * rate);
    const float cd = dsp::follower_coefficient(rate * 0.02f);
    const auto holdSamples =
        static_cast<int32_t>(std::clamp(knobs.value(3), 0.0f, 500.0f) * 0.001f * rate);

    for (int i = 0; i < block.frames; ++i) {
        envelope_ = dsp::follow_peak(envelope_, block.linked_peak(i), cd);

        float target;
        if (envelope_ >= openLevel) {
            holdCounter_ = holdSamples;
            target = 1.0f;
        } else if (holdCounter_ > 0) {
            --holdCounter_;
            target = 1.0f;
        } else {
            target = floor;
        }

        if (target > gain_)
            gain_ += (target - gain_) * attack;
        else
            gain_ += (target - gain_) * (1.0f - cr);

        for (int ch = 0; ch < block.channels; ++ch) out.channel(ch)[i] = block.in(ch)[i] * gain_;
    }
}

} // namespace vireon::engine
