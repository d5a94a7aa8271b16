/*
 * Adds up to four inputs into one signal, each scaled by its level knob. process first reads the
 * slots and checks whether the plugged inputs and their levels hold still for the block. If so, it
 * sums once and writes one held value; otherwise it adds the inputs frame by frame. Nothing limits
 * the sum, so four inputs at 1.0 with full levels reach 4.0.
 */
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
    ModuleSignal in[std::size(kLevelOfSlot)];
    KnobRamp level[std::size(kLevelOfSlot)];
    bool allHeld = true;
    for (size_t slot = 0; slot < std::size(kLevelOfSlot); ++slot) {
        in[slot] = module_signal(inputs, slot, n);
        level[slot] = knob_ramp(knobs, kLevelOfSlot[slot], n);
        // An unplugged slot cannot break the held case, even while its level moves, because it
        // adds nothing.
        if (in[slot] && (!in[slot].constant || level[slot].moving())) allHeld = false;
    }
    if (allHeld) {
        // Held inputs (or none) sum to one held value, in the same order.
        float sum = 0.0f;
        // Inputs held at 0.4 and 0.8 with levels 0.5 and 0.25 give 0.2 + 0.2 = 0.4.
        for (size_t slot = 0; slot < std::size(kLevelOfSlot); ++slot)
            if (in[slot]) sum += level[slot].start * in[slot].held();
        hold_output(out, n, sum);
        return;
    }
    float* signal = out.channel(0);
    // The slots add onto the buffer, so its old contents have to be cleared first.
    std::fill_n(signal, n, 0.0f);
    for (size_t slot = 0; slot < std::size(kLevelOfSlot); ++slot) {
        if (!in[slot]) continue;
        const KnobRamp& gain = level[slot];
        if (gain.moving()) {
            // Indexing the input reads a held value again for each frame, so this branch serves
            // held and changing inputs alike.
            for (int i = 0; i < n; ++i) signal[i] += gain[i] * in[slot][i];
        } else if (in[slot].constant) {
            const float part = gain.start * in[slot].held();
            for (int i = 0; i < n; ++i) signal[i] += part;
        } else {
            const float* samples = in[slot].samples;
            for (int i = 0; i < n; ++i) signal[i] += gain.start * samples[i];
        }
    }
    copy_to_other_channels(out, n);
}

} // namespace vireon::engine
