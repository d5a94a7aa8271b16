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
    const float amount = knobs.value(kAmount);
    const float offset = knobs.value(kOffset);
    const ModuleSignal in = module_signal(inputs, 0, n);
    if (!in || in.constant) {
        hold_output(out, n, in ? amount * in.held() + offset : offset);
        return;
    }
    float* signal = out.channel(0);
    for (int i = 0; i < n; ++i) signal[i] = amount * in.samples[i] + offset;
    copy_to_other_channels(out, n);
}

} // namespace vireon::engine
