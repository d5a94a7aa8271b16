/*
 * Turns a gate signal into an envelope level, one value per sample. process reads the knobs once
 * per block, then walks the block with a small state machine: while the level rests it fills whole
 * stretches at once, otherwise it follows gate edges and advances the current stage sample by
 * sample. Stage, level and gate carry over between blocks, so an envelope can span many of them.
 */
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
    // Dividing by 4.6 turns the 99 % time into a time constant: 4800 samples give about 1043.
    return static_cast<float>(dsp::smoothing_coefficient_samples(std::max(1.0f, samples) / 4.6));
}

} // namespace
} // namespace adsr_local

AdsrNode::AdsrNode() : DeviceNode(adsr_local::kKnobs) {}
AdsrNode::~AdsrNode() = default;

void AdsrNode::prepare(double sampleRate, int /*maxFrames*/) {
    // A rate of zero or less falls back to 48000, so the step sizes in process stay meaningful.
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void AdsrNode::reset() {
    stage_ = Stage::Idle;
    level_ = 0.0f;
    // With the remembered gate low, a gate still held high after a reset counts as a new edge and
    // starts an attack.
    gate_ = false;
}

void AdsrNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                       AudioBuffer& out) {
    using namespace adsr_local;
    const int n = begin_module_block(knobs, ctx, out);
    if (n < 1) return;

    const auto rate = static_cast<float>(sampleRate_);
    // The step is for the full climb from 0 to 1: 5 ms at 48000 Hz is 240 samples, so 1/240 each.
    // A restart from 0.5 therefore takes only 120.
    const float attackStep = 1.0f / std::max(1.0f, knobs.value(kAttackMs) * 0.001f * rate);
    const float decay = segment_coefficient(knobs.value(kDecayMs) * 0.001f * rate);
    const float release = segment_coefficient(knobs.value(kReleaseMs) * 0.001f * rate);
    const float sustain = knobs.value(kSustain);
    const ModuleSignal gateIn = module_signal(inputs, 0, n);

    // The state runs in locals, kept in registers across the loop.
    Stage stage = stage_;
    float level = level_;
    bool gate = gate_;
    ModuleOutput writer(out, n);
    float* signal = nullptr;
    // An unconnected gate input reads as low, and so does a value of exactly 0.5.
    const auto gateHigh = [&gateIn](int i) { return gateIn && gateIn[i] > 0.5f; };
    for (int i = 0; i < n; ++i) {
        // Resting (idle with the gate low, sustaining with it high): the
        // level holds until the gate's next edge.
        if ((stage == Stage::Idle && !gate) || (stage == Stage::Sustain && gate)) {
            int edge = i;
            // A constant gate needs one test to settle the rest of the block; a varying one is
            // scanned up to its next edge.
            if (!gateIn || gateIn.constant) {
                if (gateHigh(i) == gate) edge = n;
            } else {
                while (edge < n && gateHigh(edge) == gate) ++edge;
            }
            if (edge > i) {
                level = stage == Stage::Idle ? 0.0f : sustain;
                writer.fill(i, edge, level);
                signal = nullptr;
                // The loop's own increment then lands on the edge itself, or ends the loop when
                // edge is n.
                i = edge - 1;
                continue;
            }
        }
        // Follow the gate's edges; a rising gate restarts the attack from
        // wherever the level is.
        const bool high = gateHigh(i);
        // Edges are handled before the switch, so the new stage already shapes this sample.
        // Release can begin from any stage, at the level reached so far.
        if (high && !gate) stage = Stage::Attack;
        if (!high && gate) stage = Stage::Release;
        gate = high;

        switch (stage) {
        case Stage::Idle:
            level = 0.0f;
            break;
        case Stage::Attack:
            level += attackStep;
            if (level >= 1.0f) {
                level = 1.0f;
                stage = Stage::Decay;
            }
            break;
        case Stage::Decay:
            level += (sustain - level) * decay;
            // The distance is taken without sign because raising the sustain knob can put the goal
            // above the level. Falling from 1 to 0.6 arrives after about 1.8 decay times.
            if (std::fabs(level - sustain) < kArrived) {
                level = sustain;
                stage = Stage::Sustain;
            }
            break;
        case Stage::Sustain:
            level = sustain;
            break;
        case Stage::Release:
            level -= level * release;
            if (level < kArrived) {
                level = 0.0f;
                stage = Stage::Idle;
            }
            break;
        }
        if (signal == nullptr) signal = writer.samples();
        signal[i] = level;
    }
    stage_ = stage;
    level_ = level;
    gate_ = gate;
    writer.finish();
}

} // namespace vireon::engine
