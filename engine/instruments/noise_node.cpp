/*
 * Fills each block with random values scaled by the level knob.
 */
#include "engine/instruments/noise_node.h"

#include "engine/instruments/module_io.h"

namespace vireon::engine {
namespace noise_local {
namespace {

enum Knob : uint32_t { kLevel };

constexpr KnobSpec kKnobs[] = {
    {kLevel, "level", "Level", "%", 0.0f, 1.0f, 0.3f, KnobKind::Continuous,
     "How loud the hiss is."},
};

} // namespace
} // namespace noise_local

NoiseNode::NoiseNode() : DeviceNode(noise_local::kKnobs) {}
NoiseNode::~NoiseNode() = default;

// Restarts the random sequence from its seed, so the noise after a reset is the same each time.
void NoiseNode::reset() {
    random_.state = kSeed;
}

void NoiseNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const> /*inputs*/,
                        AudioBuffer& out) {
    using namespace noise_local;
    const int n = begin_module_block(knobs, ctx, out);
    if (n < 1) return;
    const KnobRamp level = knob_ramp(knobs, kLevel, n);
    float* signal = out.channel(0);
    // A number is drawn for each frame even at level 0, so the sequence advances with the frames
    // written, whatever the level.
    for (int i = 0; i < n; ++i) signal[i] = random_.next_bipolar() * level[i];
    copy_to_other_channels(out, n);
}

} // namespace vireon::engine
