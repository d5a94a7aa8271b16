/*
 * Turns a signal down by a ratio once its key rises over a threshold, then adds makeup gain and
 * blends in the dry input. For each frame, process picks the loudest key sample across the
 * channels, smooths it into envelope_, converts that to dB and derives one gain for all channels.
 * The envelope carries over from block to block until prepare or reset clears it. The sidechain
 * recording is held apart from that state and is matched to the block by its position on the
 * timeline.
 */
#include "engine/effects/dynamics/compressor_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/dynamics.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace compressor_local {
namespace {

enum : uint32_t { kThreshold, kRatio, kAttack, kRelease, kMakeup, kMix };

constexpr KnobSpec kKnobs[] = {
    {kThreshold, "threshold_db", "Threshold", "dB", -60.0f, 0.0f, -18.0f, KnobKind::Continuous,
     "Sound louder than this gets turned down."},
    {kRatio, "ratio", "Ratio", ":1", 1.0f, 20.0f, 4.0f, KnobKind::Continuous,
     "How strongly loud sound is turned down. 4:1 means 4 dB over the threshold becomes 1 dB."},
    {kAttack, "attack_ms", "Attack", "ms", 0.1f, 200.0f, 10.0f, KnobKind::Continuous,
     "How fast the compressor reacts to a loud sound."},
    {kRelease, "release_ms", "Release", "ms", 5.0f, 2000.0f, 120.0f, KnobKind::Continuous,
     "How fast the compressor lets go after the loud sound is over."},
    {kMakeup, "makeup_db", "Makeup", "dB", 0.0f, 24.0f, 0.0f, KnobKind::Continuous,
     "Turns the whole sound back up after compression."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "Blends the compressed sound with the original (parallel compression)."},
};

} // namespace
} // namespace compressor_local

CompressorEffect::CompressorEffect() : DeviceNode(compressor_local::kKnobs) {}

void CompressorEffect::prepare(double sampleRate, int) {
    sampleRate_ = sampleRate;
    envelope_ = 0.0f;
}

void CompressorEffect::reset() {
    envelope_ = 0.0f;
}

// Passing null hands the key back to the second input or the main one. Neither prepare nor reset
// drops the recording.
void CompressorEffect::setSidechainInput(const float* data, size_t frames, uint32_t channels,
                                         int64_t firstFrame) {
    sidechain_ = data;
    sidechainFirst_ = firstFrame;
    sidechainFrames_ = frames;
    sidechainChannels_ = channels;
}

void CompressorEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                               AudioBuffer& out) {
    using namespace compressor_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    // Threshold, ratio, makeup and mix follow their paths frame by frame
    // while they move.
    const int n = block.frames;
    const KnobRamp thresholdPath = knob_ramp(knobs, kThreshold, n);
    const KnobRamp ratioPath = knob_ramp(knobs, kRatio, n);
    const KnobRamp makeupPath = knob_ramp(knobs, kMakeup, n);
    const KnobRamp mixPath = knob_ramp(knobs, kMix, n);
    // If none of the four moves, the values taken at the start of the block serve for all its
    // frames.
    const bool moving =
        thresholdPath.moving() || ratioPath.moving() || makeupPath.moving() || mixPath.moving();
    float threshold = thresholdPath.start;
    // The share of the overshoot to remove: 4:1 gives 0.75, so 8 dB over loses 6 and keeps 2. At
    // 1:1 it is 0 and nothing is reduced.
    float slope = 1.0f - 1.0f / ratioPath.start;
    // The knobs hold milliseconds, hence the factor 0.001. Attack and release are read once per
    // block and do not follow a ramp.
    const auto attack =
        static_cast<float>(dsp::smoothing_coefficient(knobs.value(kAttack) * 0.001, sampleRate_));
    const auto release =
        static_cast<float>(dsp::smoothing_coefficient(knobs.value(kRelease) * 0.001, sampleRate_));
    float makeup = makeupPath.start;
    float makeupGain = dsp::db_to_gain_fast(makeup);
    float mix = mixPath.start;

    // The key: a sidechain recording, else a second input, else the main input.
    const AudioBuffer* keyInput = inputs.size() > 1 ? inputs[1] : nullptr;

    for (int i = 0; i < n; ++i) {
        if (moving) {
            threshold = thresholdPath[i];
            if (ratioPath.moving()) slope = 1.0f - 1.0f / ratioPath[i];
            if (makeupPath.moving()) {
                makeup = makeupPath[i];
                makeupGain = dsp::db_to_gain_fast(makeup);
            }
            mix = mixPath[i];
        }
        // One detector for all channels gives them the same gain, so the stereo balance does not
        // shift when one side is louder.
        float detector = 0.0f;
        for (int ch = 0; ch < block.channels; ++ch) {
            float key = 0.0f;
            if (sidechain_ != nullptr) {
                // Index into the recording. With position 1000 and a first frame of 1200, the
                // first 200 frames are negative and leave the key at 0, as do frames past the end.
                const int64_t p = ctx.position + i - sidechainFirst_;
                if (p >= 0 && static_cast<uint64_t>(p) < sidechainFrames_ &&
                    sidechainChannels_ >= 1) {
                    // Samples are interleaved. A channel the recording lacks uses its last one, so
                    // a mono key drives both sides.
                    const uint32_t kc =
                        std::min<uint32_t>(sidechainChannels_ - 1, static_cast<uint32_t>(ch));
                    key = sidechain_[static_cast<uint64_t>(p) * sidechainChannels_ + kc];
                }
            } else if (keyInput != nullptr) {
                // An empty second input counts as a silent key and does not fall back to the main
                // input. A shorter one repeats its last frame.
                if (keyInput->frames > 0 && keyInput->channels > 0)
                    key = keyInput->channel(
                        std::min(keyInput->channels - 1, ch))[std::min(keyInput->frames - 1, i)];
            } else {
                key = block.in(ch)[i];
            }
            detector = std::max(detector, std::fabs(key));
        }

        envelope_ = dsp::follow_attack_release(envelope_, detector, attack, release);
        // Ends the long decay towards zero before it reaches denormal floats, which can be slow to
        // compute.
        if (envelope_ < 1e-20f) envelope_ = 0.0f;

        const float over = dsp::level_db(envelope_, 1e-9f) - threshold;
        const float reduction = over > 0.0f ? over * slope : 0.0f;
        // Makeup and reduction are summed in dB so that one conversion covers both. Below the
        // threshold the stored makeup gain is used, which spares a conversion per frame.
        const float gain = over > 0.0f ? dsp::db_to_gain_fast(makeup - reduction) : makeupGain;

        for (int ch = 0; ch < block.channels; ++ch) {
            const float x = block.in(ch)[i];
            out.channel(ch)[i] = x * gain * mix + (1.0f - mix) * x;
        }
    }
}

} // namespace vireon::engine
