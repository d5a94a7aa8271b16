#include "engine/instruments/adsr_node.h"

#include "engine/dsp/dsp_math.h"
#include "engine/instruments/module_io.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace adsr_local {
namespace {

enum Knob : uint32_t { kAttackMs, kDecayMs, kSustain, kReleaseMs };

constexpr KnobSpec kKnobs[] = {
    {kAttackMs, "attack_ms", "Attack", "ms", 0.5f, 5000.0f, 5.0f, KnobKind::Continuous,
     "How long the sound takes to reach full level after a key is pressed."},
    {kDecayMs, "decay_ms", "Decay", "ms", 1.0f, 5000.0f, 250.0f, KnobKind::Continuous,
     "How long it takes to fall from full level to the Sustain level."},
    {kSustain, "sustain", "Sustain", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
     "The level held while the key stays down."},
    {kReleaseMs, "release_ms", "Release", "ms", 1.0f, 10000.0f, 300.0f, KnobKind::Continuous,
     "How long the sound takes to fade away after the key is let go."},
};

// Levels closer than this to their goal have arrived.
constexpr float kArrived = 0.0001f;

// Step of an exponential segment that covers 99 % of its distance (e^-4.6)
// in `samples` samples, at least one.
float segment_coefficient(float samples) {
    return static_cast<float>(dsp::smoothing_coefficient_samples(std::max(1.0f, samples) / 4.6));
}

} // namespace
} // namespace adsr_local

AdsrNode::AdsrNode() : DeviceNode(adsr_local::kKnobs) {}
AdsrNode::~AdsrNode() = default;

void AdsrNode::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void AdsrNode::reset() {
    stage_ = Stage::Idle;
    level_ = 0.0f;
    gate_ = false;
}

void AdsrNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                       AudioBuffer& out) {
    using namespace adsr_local;
    const int n = begin_module_block(knobs, ctx, out);
    if (n < 1) return;

    const auto rate = static_cast<float>(sampleRate_);
    const float attackStep = 1.0f / std::max(1.0f, knobs.value(kAttackMs) * 0.001f * rate);
    const float decay = segment_coefficient(knobs.value(kDecayMs) * 0.001f * rate);
    const float release = segment_coefficient(knobs.value(kReleaseMs) * 0.001f * rate);
    const float sustain = knobs.value(kSustain);
    const float* gateIn = module_input(inputs, 0, n);

    float* signal = out.channel(0);
    const auto gateHigh = [gateIn](int i) { return gateIn != nullptr && gateIn[i] > 0.5f; };
    for (int i = 0; i < n; ++i) {
        // Resting (idle with the gate low, sustaining with it high): the
        // level holds until the gate's next edge.
        if ((stage_ == Stage::Idle && !gate_) || (stage_ == Stage::Sustain && gate_)) {
            int edge = i;
            while (edge < n && gateHigh(edge) == gate_) ++edge;
            if (edge > i) {
                level_ = stage_ == Stage::Idle ? 0.0f : sustain;
                std::fill(signal + i, signal + edge, level_);
                i = edge - 1;
                continue;
            }
        }
        // Follow the gate's edges; a rising gate restarts the attack from
        // wherever the level is.
        const bool high = gateHigh(i);
        if (high && !gate_) stage_ = Stage::Attack;
        if (!high && gate_) stage_ = Stage::Release;
        gate_ = high;

        switch (stage_) {
        case Stage::Idle:
            level_ = 0.0f;
            break;
        case Stage::Attack:
            level_ += attackStep;
            if (level_ >= 1.0f) {
                level_ = 1.0f;
                stage_ = Stage::Decay;
            }
            break;
        case Stage::Decay:
            level_ += (sustain - level_) * decay;
            if (std::fabs(level_ - sustain) < kArrived) {
                level_ = sustain;
                stage_ = Stage::Sustain;
            }
            break;
        case Stage::Sustain:
            level_ = sustain;
            break;
        case Stage::Release:
            level_ -= level_ * release;
            if (level_ < kArrived) {
                level_ = 0.0f;
                stage_ = Stage::Idle;
            }
            break;
        }
        signal[i] = level_;
    }
    copy_to_other_channels(out, n);
}

} // namespace vireon::engine
