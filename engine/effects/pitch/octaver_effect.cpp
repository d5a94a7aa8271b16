/*
 * Adds a tone one octave below the input by timing the gap between upward zero crossings of the
 * mono sum and running a single oscillator at half that rate. prepare ends in reset, which forgets
 * the measured period; process then carries phase, step and counters from block to block. Both
 * channels receive the same sub on top of their own dry signal.
 */
#include "engine/effects/pitch/octaver_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/lfo.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace octaver_local {
namespace {

enum : uint32_t { kSubLevel, kTone, kMix };

constexpr KnobSpec kKnobs[] = {
    {kSubLevel, "sub_level", "Sub Level", "%", 0.0f, 1.0f, 0.7f, KnobKind::Continuous,
     "How loud the octave-down sub is against the dry note. 0 adds no sub at all."},
    {kTone, "tone", "Tone", "", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "The shape of the sub: round and sine-like at the low end, lean and square at the high "
     "end."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
     "Balance between the dry sound and the sub-added copy. 0 is a clean pass-through; 1 is "
     "fully subbed."},
};

} // namespace
} // namespace octaver_local

OctaverEffect::OctaverEffect() : DeviceNode(octaver_local::kKnobs) {}

void OctaverEffect::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void OctaverEffect::reset() {
    subPhase_ = 0.0f;
    previousInput_ = 0.0f;
    // With no crossing counted, the next one only starts the timing, so the step stays at
    // kStartIncrement until a whole period has been seen.
    crossings_ = 0;
    framesSinceCrossing_ = 0;
    subIncrement_ = kStartIncrement;
    mix_.reset();
}

void OctaverEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                            AudioBuffer& out) {
    using namespace octaver_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const KnobRamp subLevelPath = knob_ramp(knobs, kSubLevel, block.frames);
    const float subLevelHeld = std::clamp(subLevelPath.start, 0.0f, 1.0f);
    const KnobRamp tonePath = knob_ramp(knobs, kTone, block.frames);
    const float toneHeld = std::clamp(tonePath.start, 0.0f, 1.0f);
    const float mix = std::clamp(knobs.value(kMix), 0.0f, 1.0f);
    mix_.set_target(mix);

    float* outL = out.channel(0);
    float* outR = block.channels > 1 ? out.channel(1) : nullptr;
    // One loop for held knobs (their values fold into constants) and one for
    // moving knobs, which read their paths frame by frame.
    const auto run = [&](auto subLevelAt, auto toneAt) {
        for (int i = 0; i < block.frames; ++i) {
            const float smoothedMix = mix_.process();
            const float inL = block.left[i], inR = block.right[i];
            const float mono = (inL + inR) * 0.5f;

            // Each rising zero crossing measures the period; the sub runs at half
            // the detected fundamental.
            if (previousInput_ < 0.0f && mono >= 0.0f) {
                // The first crossing after a reset has no earlier one to measure from, and a gap
                // of 4 frames or fewer is not taken as a period. A gap of 480 frames gives 0.5 /
                // 480, about 0.00104 cycles per frame: at 48 kHz a 50 Hz sub under a 100 Hz input.
                if (crossings_ >= 1 && framesSinceCrossing_ > 4)
                    subIncrement_ =
                        std::min(0.5f / static_cast<float>(framesSinceCrossing_), 0.25f);
                // Zeroed before the increment further down, so the count reads exactly N at a
                // crossing N frames later.
                framesSinceCrossing_ = 0;
                ++crossings_;
            }
            // Only the step follows the input. The phase is not pulled to the crossing, so a new
            // period changes the pitch without a jump in the wave.
            subPhase_ += subIncrement_;
            ++framesSinceCrossing_;
            previousInput_ = mono;
            if (subPhase_ >= 1.0f) subPhase_ -= 1.0f;

            const float square = subPhase_ < 0.5f ? 0.6f : -0.6f;
            const float subLevel = subLevelAt(i);
            const float tone = toneAt(i);
            // Tone crossfades a sine of peak 1 with a square of 0.6. At tone 0.5 and level 0.7 the
            // peak is (0.5 + 0.3) * 0.7 * 0.5 = 0.28.
            const float sub = ((1.0f - tone) * std::sin(dsp::kTwoPiF * subPhase_) + square * tone) *
                              subLevel * 0.5f;
            // Reduces to inL + smoothedMix * sub, so the dry signal keeps its full level at any
            // mix.
            outL[i] = (sub + inL) * smoothedMix + (1.0f - smoothedMix) * inL;
            if (outR) outR[i] = (sub + inR) * smoothedMix + (1.0f - smoothedMix) * inR;
        }
    };
    if (subLevelPath.moving() || tonePath.moving())
        run([&](int i) { return std::clamp(subLevelPath[i], 0.0f, 1.0f); },
            [&](int i) { return std::clamp(tonePath[i], 0.0f, 1.0f); });
    else
        run([=](int) { return subLevelHeld; }, [=](int) { return toneHeld; });
}

} // namespace vireon::engine
