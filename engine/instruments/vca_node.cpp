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
    const float* audio = module_input(inputs, 0, n);
    if (audio == nullptr) {
        out.clear(n);
        return;
    }
    const float level = knobs.value(kLevel);
    const float* control = module_input(inputs, 1, n);
    float* signal = out.channel(0);
    if (control != nullptr) {
        // No clamping: a negative control inverts.
        for (int i = 0; i < n; ++i) signal[i] = level * audio[i] * control[i];
    } else {
        for (int i = 0; i < n; ++i) signal[i] = level * audio[i];
    }
    copy_to_other_channels(out, n);
}

} // namespace vireon::engine
