/*
 * Generates a slow repeating wave from a phase that runs from 0 up to 1 in each cycle. process
 * moves the phase on by rate over sample rate per frame and shapes it by the chosen waveform, the
 * bipolar switch and the depth. The phase, the held random step and the trigger's last state carry
 * over between blocks. skip_rest moves the phase and random step on over frames that were not
 * rendered, using the step size process stored.
 */
#include "engine/instruments/lfo_node.h"

#include "engine/dsp/dsp_math.h"
#include "engine/instruments/module_io.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace lfo_local {
namespace {

enum Knob : uint32_t { kRateHz, kWaveform, kDepth, kBipolar };

constexpr KnobSpec kKnobs[] = {
    {kRateHz, "rate_hz", "Rate", "Hz", 0.01f, 50.0f, 2.0f, KnobKind::Continuous,
     "How fast the wobble goes, in cycles per second."},
    {kWaveform, "waveform", "Wave", "", 0.0f, 4.0f, 0.0f, KnobKind::Stepped,
     "0 = sine, 1 = triangle, 2 = saw, 3 = square, 4 = random steps (sample and hold)."},
    {kDepth, "depth", "Depth", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "How big the wobble is."},
    {kBipolar, "bipolar", "Bipolar", "", 0.0f, 1.0f, 1.0f, KnobKind::Toggle,
     "On: swings both above and below zero (-1..+1). Off: only upward (0..1)."},
};

// Waveform 4, the random steps, has no name here because the switch in process handles it as the
// default.
enum Waveform { kSine = 0, kTriangle = 1, kSaw = 2, kSquare = 3 };

} // namespace
} // namespace lfo_local

LfoNode::LfoNode() : DeviceNode(lfo_local::kKnobs) {}
LfoNode::~LfoNode() = default;

void LfoNode::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void LfoNode::reset() {
    phase_ = 0.0;
    lastTrigger_ = false;
    lastIncrement_ = 0.0;
    random_.state = kSeed;
    heldValue_ = random_.next_bipolar(); // the first step after a reset is always the same
}

void LfoNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                      AudioBuffer& out) {
    using namespace lfo_local;
    const int n = begin_module_block(knobs, ctx, out);
    if (n < 1) return;

    // At 2 Hz and 48000 samples a second this is 1/24000, so a cycle takes 24000 frames.
    const double increment = knobs.value(kRateHz) / sampleRate_;
    lastIncrement_ = increment;
    const int waveform = whole(knobs.value(kWaveform));
    // Depth is the output's level: a move glides like the modules' levels.
    const KnobRamp depth = knob_ramp(knobs, kDepth, n);
    const bool bipolar = knobs.value(kBipolar) >= 0.5f;
    const float* trigger = module_input(inputs, 0, n);

    float* signal = out.channel(0);
    for (int i = 0; i < n; ++i) {
        // A rising trigger restarts the cycle with a new random step.
        if (trigger != nullptr) {
            const bool high = trigger[i] > 0.5f;
            // The last state is kept across blocks, so a gate held high over a block boundary
            // restarts the cycle just once.
            if (high && !lastTrigger_) {
                phase_ = 0.0;
                heldValue_ = random_.next_bipolar();
            }
            lastTrigger_ = high;
        }

        const double t = phase_;
        float value;
        switch (waveform) {
        case kSine:
            value = static_cast<float>(std::sin(dsp::kTwoPi * t));
            break;
        case kTriangle:
            // Starts at -1, passes 0 at a quarter of the cycle, reaches +1 at half, then falls
            // back.
            value = static_cast<float>(1.0 - 4.0 * std::fabs(t - 0.5));
            break;
        case kSaw:
            value = static_cast<float>(2.0 * t - 1.0);
            break;
        case kSquare:
            value = t < 0.5 ? 1.0f : -1.0f;
            break;
        default:
            value = heldValue_;
            break;
        }
        if (!bipolar) value = (value + 1.0f) * 0.5f;
        signal[i] = value * depth[i];

        // One random step per cycle.
        phase_ += increment;
        if (phase_ >= 1.0) {
            phase_ -= std::floor(phase_);
            heldValue_ = random_.next_bipolar();
        }
    }
    copy_to_other_channels(out, n);
}

void LfoNode::skip_rest(int64_t frames) {
    // One random step per cycle passed; past a few thousand the steps are as
    // good as any.
    constexpr double kMaxSteps = 4096.0;
    const double cycles = phase_ + lastIncrement_ * static_cast<double>(frames);
    // Written as a negated range so that NaN is caught too; the phase then starts over and the
    // random step stays.
    if (!(cycles >= 0.0 && cycles < 1e15)) {
        phase_ = 0.0;
        return;
    }
    // A phase of 0.25 with 2.5 cycles skipped gives 2.75: two new random steps and a phase of
    // 0.75.
    const double whole = std::floor(cycles);
    for (double step = 0.0; step < std::min(whole, kMaxSteps); step += 1.0)
        heldValue_ = random_.next_bipolar();
    phase_ = cycles - whole;
}

} // namespace vireon::engine
