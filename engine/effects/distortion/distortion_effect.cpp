/*
 * Drives the input into a blend of two clipping curves, low-passes the result and mixes it with
 * the dry signal. process sets up ramps for drive, shape and mix, then works through each channel
 * in chunks: shape_block bends the samples, at the block's own rate or inside the ShaperStage at a
 * higher one, and the tone filter and mix run at the block's rate. tone_ and stage_ carry state
 * from chunk to chunk and block to block, so the chunks have to run in order.
 */
#include "engine/effects/distortion/distortion_effect.h"
#include "engine/dsp/dsp_math.h"

#include "engine/dsp/fast_math.h"
#include "engine/dsp/lfo.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace distortion_local {
namespace {

enum : uint32_t { kDrive, kShape, kTone, kMix, kOversample };

constexpr KnobSpec kKnobs[] = {
    {kDrive, "drive_db", "Drive", "dB", 0.0f, 30.0f, 12.0f, KnobKind::Continuous,
     "How hard the sound is pushed into the shaper. More = a thicker, more distorted tone."},
    {kShape, "shape", "Shape", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "Soft (warm, smooth bent-over wave) to hard (sharp, buzzy, brighter) clipping."},
    {kTone, "tone_hz", "Tone", "Hz", 200.0f, 20000.0f, 6000.0f, KnobKind::Continuous,
     "How dark the distorted copy is: a low-pass cut on the wet sound. Lower = warmer."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
     "Balance between the original sound (0) and the distorted copy (1)."},
    {kOversample, "oversample", "Oversample", "x", 1.0f, 4.0f, 1.0f, KnobKind::Stepped,
     "Bend the sound at a higher rate so the harsh buzz that distortion creates above the top "
     "of the range is filtered out instead of folding back down. 1x is off; 4x is the cleanest "
     "and costs the most."},
};

} // namespace
} // namespace distortion_local

DistortionEffect::DistortionEffect() : DeviceNode(distortion_local::kKnobs) {}

void DistortionEffect::prepare(double sampleRate, int maxFrames) {
    sampleRate_ = sampleRate;
    stage_.prepare(maxFrames);
    // stage_.prepare has already reset the stage, so only the filters are left to clear.
    tone_[0] = tone_[1] = 0.0f;
}

void DistortionEffect::reset() {
    tone_[0] = tone_[1] = 0.0f;
    stage_.reset();
}

void DistortionEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                               AudioBuffer& out) {
    using namespace distortion_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const KnobRamp drivePath = knob_ramp(knobs, kDrive, block.frames);
    const KnobRamp shapePath = knob_ramp(knobs, kShape, block.frames);
    const KnobRamp mixPath = knob_ramp(knobs, kMix, block.frames);
    const float drive = dsp::db_to_gain(drivePath.start);
    const float shape = shapePath.start;
    // Drive and shape are fixed for the block when neither moves, which saves a decibel conversion
    // for each sample.
    const bool curveMoving = drivePath.moving() || shapePath.moving();
    const auto toneStep =
        static_cast<float>(dsp::one_pole_coefficient(knobs.value(kTone), sampleRate_));
    // The knob's number only switches the stage on or off; when on, the rate is kFactor whatever
    // the setting.
    const bool oversampling = stage_.selects_oversampling(knobs.value(kOversample));
    stage_.begin_block(oversampling);
    const float density = oversampling ? static_cast<float>(ShaperStage::kFactor) : 1.0f;

    // Soft (tanh) and hard (x / (|x| + 1)) clipping, blended by the shape; a
    // chunk at a time so that the tanh runs four wide. `first` is the block
    // frame the chunk starts at, for drive and shape that move.
    const auto shape_block = [&](const float* in, float* out, int count, int first) {
        constexpr int kChunk = 64;
        float soft[kChunk], driveAt[kChunk], shapeAt[kChunk];
        for (int start = 0; start < count; start += kChunk) {
            const int n = std::min(kChunk, count - start);
            if (!curveMoving) {
                for (int j = 0; j < n; ++j) soft[j] = drive * in[start + j];
                dsp::fast_tanh_block(soft, n);
                for (int j = 0; j < n; ++j) {
                    // The driven sample is worked out again because the tanh overwrote it in soft.
                    // in and out can be the same buffer, so it must be read before out is written.
                    // At x = 1 and shape 0.5 the result is 0.5 * 0.5 + 0.76 * 0.5 = 0.63.
                    const float x = drive * in[start + j];
                    out[start + j] = x / (std::fabs(x) + 1.0f) * shape + soft[j] * (1.0f - shape);
                }
                continue;
            }
            for (int j = 0; j < n; ++j) {
                // Turns a dense index back into block frames. At density 4 and first 0, samples 0
                // to 3 fall at 0.25, 0.5, 0.75 and 1.
                const float at =
                    static_cast<float>(first) + static_cast<float>(start + j + 1) / density;
                driveAt[j] = dsp::db_to_gain(drivePath.at(at));
                shapeAt[j] = shapePath.at(at);
                soft[j] = driveAt[j] * in[start + j];
            }
            dsp::fast_tanh_block(soft, n);
            for (int j = 0; j < n; ++j) {
                const float x = driveAt[j] * in[start + j];
                out[start + j] =
                    x / (std::fabs(x) + 1.0f) * shapeAt[j] + soft[j] * (1.0f - shapeAt[j]);
            }
        }
    };

    constexpr int kChunk = 256;
    float wetBase[kChunk];
    for (int ch = 0; ch < block.channels; ++ch) {
        const float* src = block.in(ch);
        float* dst = out.channel(ch);
        float& tone = tone_[ch];
        // The chunk must fit the buffer it lands in: the stage's own when oversampling, else the
        // 256 samples of wetBase.
        const int chunk = oversampling ? stage_.chunk_frames() : kChunk;
        for (int start = 0; start < block.frames; start += chunk) {
            const int count = std::min(chunk, block.frames - start);
            const float* wet = wetBase;
            if (oversampling) {
                wet = stage_.run_block(ch, src + start, count, [&](float* dense, int n) {
                    shape_block(dense, dense, n, start);
                });
            } else {
                shape_block(src + start, wetBase, count, start);
            }
            for (int j = 0; j < count; ++j) {
                const float x = src[start + j];
                // The delay keeps its place between calls, so while oversampling it has to be fed
                // each frame once and in order.
                const float dry = oversampling ? stage_.delay_dry(ch, x) : x;
                // The filter state is the wet output itself: each frame moves it the fraction
                // toneStep of the way to the new sample.
                tone += (wet[j] - tone) * toneStep;
                const float m = mixPath[start + j];
                dst[start + j] = (1.0f - m) * dry + m * tone;
            }
        }
    }
}

} // namespace vireon::engine
