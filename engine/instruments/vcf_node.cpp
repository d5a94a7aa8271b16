/*
 * Filters the audio of input 0 into one mono signal and copies it to the other channels. Each
 * block reads the knobs once, turns the control of input 1 into a cutoff, and runs a local copy of
 * the filter, whose state is stored back at the end so that the next block continues from it.
 * prepare() passes the sample rate on to the filter, and process() reads it back to bound the
 * cutoff.
 */
#include "engine/instruments/vcf_node.h"

#include "engine/instruments/module_io.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace vcf_local {
namespace {

enum Knob : uint32_t { kMode, kCutoffHz, kResonance, kCvAmount };

constexpr KnobSpec kKnobs[] = {
    {kMode, "mode", "Mode", "", 0.0f, 2.0f, 0.0f, KnobKind::Stepped,
     "0 = low-pass (removes high pitches), 1 = high-pass (removes low pitches), 2 = band-pass "
     "(keeps a band)."},
    {kCutoffHz, "cutoff_hz", "Cutoff", "Hz", 20.0f, 20000.0f, 1000.0f, KnobKind::Continuous,
     "The pitch where the filter starts working. Turn it while playing for the classic synth "
     "sweep."},
    {kResonance, "resonance", "Resonance", "%", 0.0f, 1.0f, 0.2f, KnobKind::Continuous,
     "Emphasises the sound right at the cutoff. High values give a whistling, squelchy tone."},
    {kCvAmount, "cv_amount", "CV amount", "oct", 0.0f, 4.0f, 1.0f, KnobKind::Continuous,
     "How strongly the signal plugged into the cutoff input moves the cutoff (in octaves)."},
};

enum Mode { kLowPass = 0, kHighPass = 1, kBandPass = 2 };

} // namespace
} // namespace vcf_local

VcfNode::VcfNode() : DeviceNode(vcf_local::kKnobs) {}
VcfNode::~VcfNode() = default;

void VcfNode::prepare(double sampleRate, int /*maxFrames*/) {
    filter_.prepare(sampleRate);
}

void VcfNode::reset() {
    filter_.reset();
}

void VcfNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                      AudioBuffer& out) {
    using namespace vcf_local;
    const int n = begin_module_block(knobs, ctx, out);
    if (n < 1) return;
    const ModuleSignal audio = module_signal(inputs, 0, n);
    // Without audio the filter does not run, so its state stays as the last rendered block left
    // it.
    if (!audio) {
        hold_output(out, n, 0.0f);
        return;
    }

    const int mode = whole(knobs.value(kMode));
    // Resonance is capped so that the filter never self-oscillates.
    const double damping = 2.0 - 2.0 * std::min(0.98f, knobs.value(kResonance));
    const float cutoff = knobs.value(kCutoffHz);
    const float cvAmount = knobs.value(kCvAmount);
    const ModuleSignal control = module_signal(inputs, 1, n);
    // The ceiling follows the sample rate: 21600 Hz at 48000. Modulation can ask for far more, as
    // a 20000 Hz cutoff raised by four octaves would be 320000 Hz.
    const float highest = static_cast<float>(0.45 * filter_.sample_rate());
    // The control counts in octaves once scaled by the amount: with a cutoff of 1000 Hz and an
    // amount of 1, a control of 2 gives 4000 Hz and -1 gives 500 Hz.
    const auto cutoff_for = [&](float value) {
        const float next = control ? cutoff * std::exp2(cvAmount * value) : cutoff;
        // NaN reads as the lowest.
        return next > highest ? highest : (next >= 10.0f ? next : 10.0f);
    };

    // The filter runs on a local copy, kept in registers across the loop.
    dsp::StateVariableFilter filter = filter_;
    float* signal = out.channel(0);
    // `pick` is a template parameter, so each mode gets its own loop and the mode is not tested on
    // every sample.
    const auto render = [&](auto pick) {
        if (!control || control.constant) {
            // One cutoff for the block.
            filter.set(cutoff_for(control ? control.held() : 0.0f), damping);
            for (int i = 0; i < n; ++i) signal[i] = pick(filter.process(audio[i]));
            return;
        }
        float fc = 0.0f;
        float lastControl = 0.0f;
        for (int i = 0; i < n; ++i) {
            // An envelope holds still for most of a note: the same control
            // value gives the same cutoff, and the coefficients change only
            // with it.
            if (i == 0 || control[i] != lastControl) {
                lastControl = control[i];
                const float next = cutoff_for(lastControl);
                // Different controls can clamp to the same cutoff, and then the coefficients stay.
                // The first sample must set them whatever the value, because the filter still
                // holds those of an earlier block.
                if (i == 0 || next != fc) {
                    filter.set(next, damping);
                    fc = next;
                }
            }
            signal[i] = pick(filter.process(audio[i]));
        }
    };
    using Outputs = dsp::StateVariableFilter::Outputs;
    switch (mode) {
    case kLowPass:
        render([](const Outputs& y) { return static_cast<float>(y.low); });
        break;
    case kHighPass:
        render([](const Outputs& y) { return static_cast<float>(y.high); });
        break;
    default:
        render([](const Outputs& y) { return static_cast<float>(y.band); });
        break;
    }
    filter_ = filter;
    copy_to_other_channels(out, n);
}

} // namespace vireon::engine
