/*
 * Multiplies an audio input by a level knob and, when connected, a control input. Each block is
 * computed in channel 0 by the loop that suits which factors vary, then copied to the other
 * channels. Without audio, or when no factor varies, one held value fills the block.
 */
#include "engine/instruments/vca_node.h"

#include "engine/instruments/module_io.h"

namespace vireon::engine {
namespace vca_local {
namespace {

enum Knob : uint32_t { kLevel };

constexpr KnobSpec kKnobs[] = {
    {kLevel, "level", "Level", "%", 0.0f, 2.0f, 1.0f, KnobKind::Continuous,
     "How loud the sound is. If an envelope is plugged into the control input it opens and "
     "closes this."},
};

} // namespace
} // namespace vca_local

VcaNode::VcaNode() : DeviceNode(vca_local::kKnobs) {}
VcaNode::~VcaNode() = default;

void VcaNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                      AudioBuffer& out) {
    using namespace vca_local;
    const int n = begin_module_block(knobs, ctx, out);
    if (n < 1) return;
    const ModuleSignal audio = module_signal(inputs, 0, n);
    if (!audio) {
        hold_output(out, n, 0.0f);
        return;
    }
    const KnobRamp ramp = knob_ramp(knobs, kLevel, n);
    const float level = ramp.start;
    const ModuleSignal control = module_signal(inputs, 1, n);
    // No clamping: a negative control inverts.
    if (audio.constant && (!control || control.constant) && !ramp.moving()) {
        // With level 0.5, audio 0.8 and control -1 the held output is -0.4.
        hold_output(out, n, control ? level * audio.held() * control.held() : level * audio.held());
        return;
    }
    float* signal = out.channel(0);
    // Tested first because the branches below use one level for the whole block, which is right
    // only when the knob stands still.
    if (ramp.moving()) {
        for (int i = 0; i < n; ++i) signal[i] = ramp[i] * audio[i] * (control ? control[i] : 1.0f);
    } else if (!control) {
        for (int i = 0; i < n; ++i) signal[i] = level * audio[i];
    } else if (control.constant) {
        const float gain = control.held();
        for (int i = 0; i < n; ++i) signal[i] = level * audio[i] * gain;
    } else if (!audio.constant) {
        // Both signals vary here, so their sample arrays are read directly; the last branch
        // handles constant audio through indexing.
        for (int i = 0; i < n; ++i) signal[i] = level * audio.samples[i] * control.samples[i];
    } else {
        for (int i = 0; i < n; ++i) signal[i] = level * audio[i] * control[i];
    }
    copy_to_other_channels(out, n);
}

} // namespace vireon::engine
