/*
 * Maps the chorus knobs onto a ModulatedDelay, which holds the delay lines, the sweep and the
 * smoothing and does all the audio work. prepare must size the lines before process produces any
 * chorus sound; reset clears them and restarts the sweep.
 */
#include "engine/effects/modulation/chorus_effect.h"

namespace vireon::engine {
namespace chorus_local {
namespace {

enum : uint32_t { kRate, kDepth, kDelay, kFeedback, kMix };

constexpr KnobSpec kKnobs[] = {
    {kRate, "rate_hz", "Rate", "Hz", 0.02f, 8.0f, 0.5f, KnobKind::Continuous,
     "How fast the pitch wobble cycles."},
    {kDepth, "depth_ms", "Depth", "ms", 0.0f, 8.0f, 3.0f, KnobKind::Continuous,
     "How far the delay time wobbles up and down. More = a stronger, wavier chorus."},
    {kDelay, "delay_ms", "Delay", "ms", 2.0f, 30.0f, 12.0f, KnobKind::Continuous,
     "The centre delay the wobble happens around. Short and wobbly is a classic chorus; longer "
     "and gentle is a subtle doubling."},
    {kFeedback, "feedback", "Feedback", "%", 0.0f, 0.5f, 0.0f, KnobKind::Continuous,
     "Feeds a little of the wobbled sound back in, for a more resonant, flangy colour."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.35f, KnobKind::Continuous,
     "Balance between the original sound (0) and the wobbled copies (1)."},
};

// Raising the maximum of the delay or depth knob means raising this too, or the deepest sweep
// would ask for more delay than the line was sized for. At 48 kHz it comes to about 1824 frames.
constexpr double kLineSeconds = 0.038; // 30 ms centre + 8 ms depth

} // namespace
} // namespace chorus_local

ChorusEffect::ChorusEffect() : DeviceNode(chorus_local::kKnobs) {}

void ChorusEffect::prepare(double sampleRate, int /*maxFrames*/) {
    using namespace chorus_local;
    body_.prepare(sampleRate, kLineSeconds);
}

void ChorusEffect::reset() {
    body_.reset();
}

void ChorusEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                           AudioBuffer& out) {
    using namespace chorus_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (block.empty() || !body_.prepared()) return;
    // Feedback is passed as a ramp with a value per frame. The others are single values for the
    // block, of which the body smooths delay and mix itself.
    const ModulatedDelay::Settings s{knobs.value(kRate), knobs.value(kDepth), knobs.value(kDelay),
                                     knob_ramp(knobs, kFeedback, block.frames), knobs.value(kMix)};
    body_.process(s, block, out.channel(0), block.channels > 1 ? out.channel(1) : nullptr);
}

} // namespace vireon::engine
