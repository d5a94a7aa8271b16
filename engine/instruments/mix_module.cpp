#include "engine/instruments/mix_module.h"

#include "engine/instruments/module_io.h"

#include <algorithm>

namespace vireon::engine {
namespace mix_module_local {
namespace {

enum Knob : uint32_t { kLevel1, kLevel2, kLevel3, kLevel4 };

constexpr KnobSpec kKnobs[] = {
    {kLevel1, "level_1", "Level 1", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How loud the signal in input 1 is."},
    {kLevel2, "level_2", "Level 2", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How loud the signal in input 2 is."},
    {kLevel3, "level_3", "Level 3", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How loud the signal in input 3 is."},
    {kLevel4, "level_4", "Level 4", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How loud the signal in input 4 is."},
};

constexpr Knob kLevelOfSlot[] = {kLevel1, kLevel2, kLevel3, kLevel4};

} // namespace
} // namespace mix_module_local

MixModule::MixModule() : DeviceNode(mix_module_local::kKnobs) {}
MixModule::~MixModule() = default;

void MixModule::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                        AudioBuffer& out) {
    using namespace mix_module_local;
    const int n = begin_module_block(knobs, ctx, out);
    if (n < 1) return;
    float* signal = out.channel(0);
    std::fill_n(signal, n, 0.0f);
    for (size_t slot = 0; slot < std::size(kLevelOfSlot); ++slot) {
        const float* in = module_input(inputs, slot, n);
        if (in == nullptr) continue;
        const float level = knobs.value(kLevelOfSlot[slot]);
        for (int i = 0; i < n; ++i) signal[i] += level * in[i];
    }
    copy_to_other_channels(out, n);
}

} // namespace vireon::engine
