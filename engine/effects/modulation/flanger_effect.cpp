/*
 * Maps the flanger knobs onto the same ModulatedDelay body that the chorus uses, with shorter
 * delays and a higher feedback range. The node keeps no audio state of its own: prepare sizes the
 * body's lines, reset clears them, and process hands over one block of settings.
 */
#include "engine/effects/modulation/flanger_effect.h"

namespace vireon::engine {
namespace flanger_local {
namespace {

enum : uint32_t { kRate, kDepth, kDelay, kFeedback, kMix };

constexpr KnobSpec kKnobs[] = {
    {kRate, "rate_hz", "Rate", "Hz", 0.02f, 6.0f, 0.25f, KnobKind::Continuous,
     "How fast the sweep cycles."},
    {kDepth, "depth_ms", "Depth", "ms", 0.0f, 6.0f, 2.5f, KnobKind::Continuous,
     "How far the delay time wavers. More = a wider, more obvious sweep."},
    {kDelay, "delay_ms", "Delay", "ms", 0.5f, 8.0f, 2.0f, KnobKind::Continuous,
     "The centre delay the wobble happens around. Shorter is a tighter, more flanging comb."},
    {kFeedback, "feedback", "Feedback", "%", 0.0f, 0.9f, 0.5f, KnobKind::Continuous,
     "Feeds the wobbled sound back in. A lot makes the metallic resonant sweep a flanger is "
     "known for."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "Balance between the original sound (0) and the flanged copies (1)."},
};

// The longest sweep is 14 ms, which leaves 2 ms to spare. The short end needs no room here: the
// default 2 ms centre with 2.5 ms depth would swing to -0.5 ms, and the body holds the delay at
// its minimum instead.
constexpr double kLineSeconds = 0.016; // 8 ms centre + 6 ms depth

} // namespace
} // namespace flanger_local

FlangerEffect::FlangerEffect() : DeviceNode(flanger_local::kKnobs) {}

void FlangerEffect::prepare(double sampleRate, int /*maxFrames*/) {
    using namespace flanger_local;
    body_.prepare(sampleRate, kLineSeconds);
}

void FlangerEffect::reset() {
    body_.reset();
}

void FlangerEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                            AudioBuffer& out) {
    using namespace flanger_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (block.empty() || !body_.prepared()) return;
    const ModulatedDelay::Settings s{knobs.value(kRate), knobs.value(kDepth), knobs.value(kDelay),
                                     knob_ramp(knobs, kFeedback, block.frames), knobs.value(kMix)};
    // A null right output tells the body to write the left channel only.
    body_.process(s, block, out.channel(0), block.channels > 1 ? out.channel(1) : nullptr);
}

} // namespace vireon::engine
