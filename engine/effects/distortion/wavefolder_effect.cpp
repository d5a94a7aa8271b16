/*
 * Drives a signal, folds the peaks that leave the unit range back inside it, and blends the result
 * with the dry input. The process method reads its knobs once per block, then sends each channel
 * either frame by frame at the base rate or in chunks through the ShaperStage at 4x. Both routes
 * end in the same wavefold function and the same linear mix. The stage keeps filter histories and
 * dry delays between blocks, so the oversampled route opens only after prepare has run.
 */
#include "engine/effects/distortion/wavefolder_effect.h"
#include "engine/dsp/dsp_math.h"

#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace wavefolder_local {
namespace {

enum : uint32_t { kDrive, kFold, kMix, kOversample };

constexpr KnobSpec kKnobs[] = {
    {kDrive, "drive_db", "Drive", "dB", 0.0f, 24.0f, 6.0f, KnobKind::Continuous,
     "How hard the sound is pushed into the folder. More makes the harmonics jump out."},
    {kFold, "fold", "Fold", "", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How many times the wave bounces before it gives up. A little adds warmth; a lot gets "
     "aggressively buzzy."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "Balance between the original sound (0) and the folded copy (1)."},
    {kOversample, "oversample", "Oversample", "x", 1.0f, 4.0f, 1.0f, KnobKind::Stepped,
     "Fold the sound at a higher rate so the harsh buzz folding creates above the top of the "
     "range is filtered out instead of folding back down. 1x is off; 4x is the cleanest and "
     "costs the most."},
};

} // namespace
} // namespace wavefolder_local

float wavefold(float x, float amount) {
    // The cast truncates: amount 0.5 gives 3 reflections, 1 gives 5, and anything below 0.25 gives
    // 1.
    const int reflections = std::max(static_cast<int>(amount * 4.0f + 1.0f), 1);
    for (int i = 0; i < reflections && std::fabs(x) > 1.0f; ++i) {
        const float sign = x > 0.0f ? 1.0f : -1.0f;
        // Mirrors x at +1 or -1: 1.5 becomes 0.5, while 3.5 becomes -1.5 and needs a second pass
        // to reach -0.5.
        x = sign * (2.0f - std::fabs(x));
    }
    if (std::fabs(x) <= 1.0f) return x;
    // With the reflections used up, the reciprocal still lands inside the range: at amount 0, an
    // input of 5 reflects once to -3 and leaves as -1/3.
    return (x > 0.0f ? 1.0f : -1.0f) / std::fabs(x);
}

WavefolderEffect::WavefolderEffect() : DeviceNode(wavefolder_local::kKnobs) {}

void WavefolderEffect::prepare(double sampleRate, int maxFrames) {
    sampleRate_ = sampleRate;
    stage_.prepare(maxFrames);
}

void WavefolderEffect::reset() {
    stage_.reset();
}

void WavefolderEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                               AudioBuffer& out) {
    using namespace wavefolder_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (block.empty()) return;
    // A missing input, or one without channels, reads as silence.
    const KnobRamp drivePath = knob_ramp(knobs, kDrive, block.frames);
    const float drive = dsp::db_to_gain(drivePath.start);
    const float amount = knobs.value(kFold);
    const KnobRamp mixPath = knob_ramp(knobs, kMix, block.frames);
    const bool oversampling = stage_.selects_oversampling(knobs.value(kOversample));
    // Stays outside the channel loop because the stage compares each block with the one before.
    stage_.begin_block(oversampling);
    const auto curve = [drive, amount](float x) { return wavefold(drive * x, amount); };

    for (int ch = 0; ch < block.channels; ++ch) {
        const float* src = block.in(ch);
        float* dst = out.channel(ch);
        // This route has no latency, so dry and wet share the same x and the dry delay is left
        // alone.
        if (!oversampling) {
            for (int i = 0; i < block.frames; ++i) {
                const float x = src ? src[i] : 0.0f;
                const float m = mixPath[i];
                const float wet = drivePath.moving()
                                      ? wavefold(dsp::db_to_gain(drivePath[i]) * x, amount)
                                      : curve(x);
                dst[i] = x * (1.0f - m) + m * wet;
            }
            continue;
        }
        // The scratch buffers hold one chunk, so with 512-frame chunks a block of 1000 runs as 512
        // and then 488.
        for (int start = 0; start < block.frames; start += stage_.chunk_frames()) {
            const int count = std::min(stage_.chunk_frames(), block.frames - start);
            const float* in = src ? src + start : nullptr;
            // A moving drive is read at each oversampled point of its path.
            const auto moving_curve = [&](float* dense, int n) {
                for (int k = 0; k < n; ++k) {
                    const float at = static_cast<float>(start) +
                                     static_cast<float>(k + 1) / ShaperStage::kFactor;
                    dense[k] = wavefold(dsp::db_to_gain(drivePath.at(at)) * dense[k], amount);
                }
            };
            // The result points into the stage's scratch, so it must be mixed before the next
            // chunk or channel runs.
            const float* wet = drivePath.moving() ? stage_.run_block(ch, in, count, moving_curve)
                                                  : stage_.run(ch, in, count, curve);
            for (int j = 0; j < count; ++j) {
                // Needed for every frame, even a silent one: each call moves the ring on by one,
                // and a skipped call would put dry and wet out of step.
                const float dry = stage_.delay_dry(ch, src ? src[start + j] : 0.0f);
                const float m = mixPath[start + j];
                dst[start + j] = dry * (1.0f - m) + m * wet[j];
            }
        }
    }
}

} // namespace vireon::engine
