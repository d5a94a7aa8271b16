/*
 * Pushes the input through one tanh nested in another and mixes the result with the dry signal.
 * process first decides whether the curve is needed at all, whether drive and asymmetry move, and
 * whether to oversample. shape_block then does the bending for both rates, while the mix runs at
 * the block's own rate. The curve has no memory, so the audio state is all in stage_; that makes
 * begin_block, and running the chunks in order, matter.
 */
#include "engine/effects/distortion/saturator_effect.h"
#include "engine/dsp/dsp_math.h"

#include "engine/dsp/fast_math.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace saturator_local {
namespace {

enum : uint32_t { kDrive, kAsym, kMix, kOversample };

constexpr KnobSpec kKnobs[] = {
    {kDrive, "drive_db", "Drive", "dB", 0.0f, 30.0f, 12.0f, KnobKind::Continuous,
     "How hard the sound is pushed into the saturating curve. More is thicker, warmer "
     "colouring; 0 dB is almost clean."},
    {kAsym, "asym", "Asymmetry", "", 0.0f, 1.0f, 0.3f, KnobKind::Continuous,
     "How uneven the curve is between the top and bottom of the wave. 0 is a symmetric (even, "
     "open) bend; more adds the warm even harmonics."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
     "Balance between the dry sound and the saturated copy. 0 is a clean pass-through; 1 is "
     "fully saturated."},
    {kOversample, "oversample", "Oversample", "x", 1.0f, 4.0f, 1.0f, KnobKind::Stepped,
     "Bend the sound at a higher rate so the harsh buzz saturation creates above the top of the "
     "range is filtered out instead of folding back down. 1x is off; 4x is the cleanest and "
     "costs the most."},
};

} // namespace
} // namespace saturator_local

SaturatorEffect::SaturatorEffect() : DeviceNode(saturator_local::kKnobs) {}

void SaturatorEffect::prepare(double sampleRate, int maxFrames) {
    // A rate of zero or below falls back to 48000.
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    stage_.prepare(maxFrames);
}

void SaturatorEffect::reset() {
    stage_.reset();
}

void SaturatorEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                              AudioBuffer& out) {
    using namespace saturator_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const KnobRamp drivePath = knob_ramp(knobs, kDrive, block.frames);
    const KnobRamp asymPath = knob_ramp(knobs, kAsym, block.frames);
    const KnobRamp mixPath = knob_ramp(knobs, kMix, block.frames);
    const float drive = dsp::db_to_gain(drivePath.start);
    const float asym = std::clamp(asymPath.start, 0.0f, 1.0f);
    // Steady knobs let the whole block share one drive and one asymmetry; otherwise both are
    // worked out for each sample, dense ones included.
    const bool curveMoving = drivePath.moving() || asymPath.moving();
    const bool oversampling = stage_.selects_oversampling(knobs.value(kOversample));
    stage_.begin_block(oversampling);
    const float density = oversampling ? static_cast<float>(ShaperStage::kFactor) : 1.0f;

    // Odd curve: the asymmetry bends the slope and the inner tanh's share.
    const bool shaping =
        drivePath.start > 0.0f || drivePath.at(static_cast<float>(block.frames)) > 0.0f;
    // With asymmetry 0.3, k is 0.955 and the inner tanh's share is 0.21. A driven sample of 1
    // gives 0.21 * 0.905 + 0.955 = 1.145, and 0.98 * tanh(1.145) is about 0.80.
    const float k = 1.0f - 0.15f * asym;
    // The nested curve a chunk at a time, so both tanh passes run four wide.
    // `first` is the block frame the chunk starts at, for drive and asymmetry
    // that move.
    const auto shape_block = [&](const float* in, float* out, int count, int first) {
        constexpr int kChunk = 64;
        float inner[kChunk], outer[kChunk], driveAt[kChunk], asymAt[kChunk];
        for (int start = 0; start < count; start += kChunk) {
            const int n = std::min(kChunk, count - start);
            if (!curveMoving) {
                for (int j = 0; j < n; ++j) inner[j] = 1.5f * drive * in[start + j];
                dsp::fast_tanh_block(inner, n);
                // The linear term reads in again, since inner now holds the tanh of the sample.
                for (int j = 0; j < n; ++j)
                    outer[j] = 0.7f * asym * inner[j] + k * drive * in[start + j];
            } else {
                for (int j = 0; j < n; ++j) {
                    // A dense sample's position in block frames: with density 4 and first 256,
                    // sample 0 sits at 256.25 and sample 3 at 257.
                    const float at =
                        static_cast<float>(first) + static_cast<float>(start + j + 1) / density;
                    driveAt[j] = dsp::db_to_gain(drivePath.at(at));
                    asymAt[j] = std::clamp(asymPath.at(at), 0.0f, 1.0f);
                    inner[j] = 1.5f * driveAt[j] * in[start + j];
                }
                dsp::fast_tanh_block(inner, n);
                for (int j = 0; j < n; ++j)
                    outer[j] = 0.7f * asymAt[j] * inner[j] +
                               (1.0f - 0.15f * asymAt[j]) * driveAt[j] * in[start + j];
            }
            // outer is complete before this chunk of out is touched, so a buffer can be shaped in
            // place, as the oversampled path does.
            dsp::fast_tanh_block(outer, n);
            for (int j = 0; j < n; ++j) out[start + j] = 0.98f * outer[j];
        }
    };

    for (int ch = 0; ch < block.channels; ++ch) {
        const float* src = block.in(ch);
        float* dst = out.channel(ch);
        if (!oversampling) {
            if (shaping) {
                constexpr int kChunk = 256;
                float wet[kChunk];
                for (int start = 0; start < block.frames; start += kChunk) {
                    const int count = std::min(kChunk, block.frames - start);
                    shape_block(src + start, wet, count, start);
                    for (int j = 0; j < count; ++j) {
                        const float m = mixPath[start + j];
                        dst[start + j] = (1.0f - m) * src[start + j] + m * wet[j];
                    }
                }
            } else {
                // No drive at the start or the end of the block: the wet copy is the input itself,
                // so the mix leaves the level unchanged.
                for (int i = 0; i < block.frames; ++i) {
                    const float m = mixPath[i];
                    dst[i] = (1.0f - m) * src[i] + m * src[i];
                }
            }
            continue;
        }
        // The stage's buffers hold a limited number of frames, so a block longer than chunk_frames
        // is passed through in pieces.
        for (int start = 0; start < block.frames; start += stage_.chunk_frames()) {
            const int count = std::min(stage_.chunk_frames(), block.frames - start);
            const float* wet =
                stage_.run_block(ch, src + start, count, [&](float* dense, int denseCount) {
                    // Only the curve is skipped when there is no drive; the samples still go
                    // through the stage, so the wet timing stays the same as with drive.
                    if (shaping) shape_block(dense, dense, denseCount, start);
                });
            for (int j = 0; j < count; ++j) {
                const float dry = stage_.delay_dry(ch, src[start + j]);
                const float m = mixPath[start + j];
                dst[start + j] = (1.0f - m) * dry + m * wet[j];
            }
        }
    }
}

} // namespace vireon::engine
