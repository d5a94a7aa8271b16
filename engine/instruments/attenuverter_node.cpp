/*
 * Scales and shifts a control signal, picking the cheapest path for the block. When neither input
 * nor knobs change, a single held value is the whole result; otherwise channel 0 is computed per
 * sample and copied to the others.
 */
#include "engine/instruments/attenuverter_node.h"

#include "engine/instruments/module_io.h"

#include <algorithm>

namespace vireon::engine {
namespace attenuverter_local {
namespace {

enum Knob : uint32_t { kAmount, kOffset };

constexpr KnobSpec kKnobs[] = {
    {kAmount, "amount", "Amount", "", -2.0f, 2.0f, 1.0f, KnobKind::Continuous,
     "Scales the incoming signal. Negative flips it upside down; 0.2 makes a gentle version of "
     "it."},
    {kOffset, "offset", "Offset", "", -1.0f, 1.0f, 0.0f, KnobKind::Continuous,
     "Adds a steady value. With nothing plugged in, this is a constant control signal."},
};

} // namespace
} // namespace attenuverter_local

AttenuverterNode::AttenuverterNode() : DeviceNode(attenuverter_local::kKnobs) {}
AttenuverterNode::~AttenuverterNode() = default;

void AttenuverterNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                               AudioBuffer& out) {
    using namespace attenuverter_local;
    const int n = begin_module_block(knobs, ctx, out);
    if (n < 1) return;
    const KnobRamp amount = knob_ramp(knobs, kAmount, n);
    const KnobRamp offset = knob_ramp(knobs, kOffset, n);
    const ModuleSignal in = module_signal(inputs, 0, n);
    const bool moving = amount.moving() || offset.moving();
    if ((!in || in.constant) && !moving) {
        // Amount -1 and offset 0.5 turn a held 0.3 into 0.2. Without an input, amount plays no
        // part.
        hold_output(out, n, in ? amount.start * in.held() + offset.start : offset.start);
        return;
    }
    float* signal = out.channel(0);
    if (!in) {
        for (int i = 0; i < n; ++i) signal[i] = offset[i];
    } else if (moving) {
        // The input may itself be constant here, so it is read through in[i] and not through its
        // samples.
        for (int i = 0; i < n; ++i) signal[i] = amount[i] * in[i] + offset[i];
    } else {
        // Steady knobs leave only a varying input for this branch, so samples can be read
        // directly.
        for (int i = 0; i < n; ++i) signal[i] = amount.start * in.samples[i] + offset.start;
    }
    copy_to_other_channels(out, n);
}

} // namespace vireon::engine
