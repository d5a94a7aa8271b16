/*
 * Passes a signal while its level is at or above a threshold and pulls it down to a floor once a
 * hold time has run out. The linked peak of the channels feeds an envelope, which picks an open or
 * closed target for each frame, and gain_ glides towards it. Envelope, gain and hold counter
 * persist between blocks, so a hold can span several of them.
 */
#include "engine/effects/dynamics/gate_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/dynamics.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace gate_local {
namespace {

enum : uint32_t { kThreshold, kRange, kAttack, kHold, kRelease };

constexpr KnobSpec kKnobs[] = {
    {kThreshold, "threshold_db", "Threshold", "dB", -80.0f, 0.0f, -45.0f, KnobKind::Continuous,
     "The level at which the gate reacts: sound quieter than this is pulled down, sound louder "
     "passes through."},
    {kRange, "range_db", "Range", "dB", -80.0f, 0.0f, -80.0f, KnobKind::Continuous,
     "How far the quiet parts are pulled down: -80 dB is a full cut to silence, 0 dB leaves "
     "them alone (no gating)."},
    {kAttack, "attack_ms", "Attack", "ms", 0.1f, 100.0f, 2.0f, KnobKind::Continuous,
     "How quickly the gate opens when the sound gets loud (a very short attack keeps a drum's "
     "first hit intact)."},
    {kHold, "hold_ms", "Hold", "ms", 0.0f, 500.0f, 50.0f, KnobKind::Continuous,
     "How long the gate stays open after the sound drops below the threshold, so a gap in a "
     "note is not chopped."},
    {kRelease, "release_ms", "Release", "ms", 1.0f, 2000.0f, 150.0f, KnobKind::Continuous,
     "How smoothly the gate closes again once the hold is over (longer is gentler)."},
};

} // namespace
} // namespace gate_local

GateEffect::GateEffect() : DeviceNode(gate_local::kKnobs) {}

void GateEffect::prepare(double sampleRate, int) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void GateEffect::reset() {
    envelope_ = 0.0f;
    // Starting from zero, even a loud first sound fades in over the attack time.
    gain_ = 0.0f;
    holdCounter_ = 0;
}

void GateEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                         AudioBuffer& out) {
    using namespace gate_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const double rate = sampleRate_;
    const float openLevel = dsp::db_to_gain(std::clamp(knobs.value(kThreshold), -80.0f, 0.0f));
    // With the range at 0 dB the floor is 1, the same as the open target, so the gate no longer
    // cuts.
    const float floor = dsp::db_to_gain(std::clamp(knobs.value(kRange), -80.0f, 0.0f));
    const auto attack = static_cast<float>(
        dsp::smoothing_coefficient(std::clamp(knobs.value(kAttack), 0.1f, 100.0f) * 0.001, rate));
    const auto release = static_cast<float>(
        dsp::smoothing_coefficient(std::clamp(knobs.value(kRelease), 1.0f, 2000.0f) * 0.001, rate));
    // The detector falls over a fixed 20 ms, so the dips within a single wave cycle do not count
    // as silence.
    const auto detectorRelease = static_cast<float>(dsp::smoothing_coefficient(0.02, rate));
    // Hold time in frames: 50 ms at 48000 Hz is about 2400.
    const auto holdSamples =
        static_cast<int32_t>(std::clamp(knobs.value(kHold), 0.0f, 500.0f) * 0.001 * rate);

    for (int i = 0; i < block.frames; ++i) {
        envelope_ = dsp::follow_peak(envelope_, block.linked_peak(i), detectorRelease);

        float target;
        if (envelope_ >= openLevel) {
            // Refilled on every loud frame, so the countdown starts only when the envelope, not
            // just the input, has dropped below the threshold.
            holdCounter_ = holdSamples;
            target = 1.0f;
        } else if (holdCounter_ > 0) {
            // Counts once per frame, not per channel; otherwise stereo would halve the hold.
            --holdCounter_;
            target = 1.0f;
        } else {
            target = floor;
        }

        // Attack applies while the gain rises and release while it falls. Each step covers a fixed
        // share of the remaining distance, so changes start fast and settle gently.
        gain_ += (target - gain_) * (target > gain_ ? attack : release);

        for (int ch = 0; ch < block.channels; ++ch) out.channel(ch)[i] = block.in(ch)[i] * gain_;
    }
}

} // namespace vireon::engine
