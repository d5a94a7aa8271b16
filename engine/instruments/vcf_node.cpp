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
    const float* audio = module_input(inputs, 0, n);
    if (audio == nullptr) {
        out.clear(n);
        return;
    }

    const int mode = whole(knobs.value(kMode));
    // Resonance is capped so that the filter never self-oscillates.
    const double damping = 2.0 - 2.0 * std::min(0.98f, knobs.value(kResonance));
    const float cutoff = knobs.value(kCutoffHz);
    const float cvAmount = knobs.value(kCvAmount);
    const float* control = module_input(inputs, 1, n);
    const float highest = static_cast<float>(0.45 * filter_.sample_rate());

    float* signal = out.channel(0);
    float fc = 0.0f;
    float lastControl = 0.0f;
    for (int i = 0; i < n; ++i) {
        // An envelope holds still for most of a note: the same control value
        // gives the same cutoff, and the coefficients change only with it.
        if (i == 0 || (control && control[i] != lastControl)) {
            float next = cutoff;
            if (control) {
                lastControl = control[i];
                next = cutoff * std::exp2(cvAmount * lastControl);
            }
            // NaN reads as the lowest.
            next = next > highest ? highest : (next >= 10.0f ? next : 10.0f);
            if (i == 0 || next != fc) {
                filter_.set(next, damping);
                fc = next;
            }
        }
        const auto y = filter_.process(audio[i]);
        switch (mode) {
        case kLowPass:
            signal[i] = static_cast<float>(y.low);
            break;
        case kHighPass:
            signal[i] = static_cast<float>(y.high);
            break;
        default:
            signal[i] = static_cast<float>(y.band);
            break;
        }
    }
    copy_to_other_channels(out, n);
}

} // namespace vireon::engine
