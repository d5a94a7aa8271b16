/*
 * Splits the input into three bands with one-pole filters, follows the level of each band, turns
 * those levels into gains and sums the scaled bands. The work goes in short runs: filters and
 * envelopes first, frame by frame, then the gains four lanes at a time, then the output. One array
 * holds the envelopes and is overwritten in place by the gains, so the three stages cannot be
 * reordered. Filter and envelope states are copied to locals at the start of process and written
 * back at its end, which joins one block to the next without a jump.
 */
#include "engine/effects/dynamics/multiband_compressor_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/dynamics.h"
#include "engine/dsp/fast_math.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vireon::engine {

namespace multiband_compressor_local {
namespace {

enum : uint32_t {
    kLowThreshold,
    kLowRatio,
    kMidThreshold,
    kMidRatio,
    kHighThreshold,
    kHighRatio,
    kCrossoverLow,
    kCrossoverHigh,
    kAttack,
    kRelease,
    kMakeup,
    kMix
};

// Some ranges carry rules that process relies on. The two splits share only the value 800 Hz, so
// the low split cannot pass the high one. Ratios start at 1, which keeps 1 / ratio defined and the
// slope between 0 and 0.95.
constexpr KnobSpec kKnobs[] = {
    {kLowThreshold, "low_threshold_db", "Low Threshold", "dB", -60.0f, 0.0f, -24.0f,
     KnobKind::Continuous,
     "Where the LOW band (kick and bass) starts being turned down. The low band is the one "
     "that makes a mix feel heavy."},
    {kLowRatio, "low_ratio", "Low Ratio", " : 1", 1.0f, 20.0f, 2.0f, KnobKind::Continuous,
     "How hard the low band is controlled. 1:1 leaves the bass completely alone."},
    {kMidThreshold, "mid_threshold_db", "Mid Threshold", "dB", -60.0f, 0.0f, -18.0f,
     KnobKind::Continuous,
     "Where the MID band (voice, guitars, most of the music) starts being turned down."},
    {kMidRatio, "mid_ratio", "Mid Ratio", " : 1", 1.0f, 20.0f, 2.0f, KnobKind::Continuous,
     "How hard the mid band is controlled. The mid band is where the mix sits, so gentle "
     "settings usually win."},
    {kHighThreshold, "high_threshold_db", "High Threshold", "dB", -60.0f, 0.0f, -18.0f,
     KnobKind::Continuous,
     "Where the HIGH band (hats, cymbals, air) starts being turned down. Useful for taming a "
     "hissy top end."},
    {kHighRatio, "high_ratio", "High Ratio", " : 1", 1.0f, 20.0f, 2.0f, KnobKind::Continuous,
     "How hard the high band is controlled."},
    {kCrossoverLow, "crossover_low_hz", "Low Split", "Hz", 60.0f, 800.0f, 200.0f,
     KnobKind::Continuous,
     "Where the low band ends and the mid band begins. Around 150-250 Hz suits most music; "
     "lower keeps more of the kick's body in the low band."},
    {kCrossoverHigh, "crossover_high_hz", "High Split", "Hz", 800.0f, 12000.0f, 3000.0f,
     KnobKind::Continuous,
     "Where the mid band ends and the high band begins. Around 3-5 kHz is the usual place."},
    {kAttack, "attack_ms", "Attack", "ms", 0.1f, 200.0f, 12.0f, KnobKind::Continuous,
     "How fast every band reacts to a loud sound. A short attack controls peaks; a longer one "
     "lets the first instant of a hit through."},
    {kRelease, "release_ms", "Release", "ms", 5.0f, 2000.0f, 140.0f, KnobKind::Continuous,
     "How fast every band lets go again once the loud part is over."},
    {kMakeup, "makeup_db", "Makeup", "dB", 0.0f, 24.0f, 0.0f, KnobKind::Continuous,
     "Turns the whole sound back up after compression, so a controlled mix is not just a "
     "quieter one."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "Blends the compressed sound with the original. 0 is a clean pass-through."},
};

} // namespace
} // namespace multiband_compressor_local

MultibandCompressorEffect::MultibandCompressorEffect()
    : DeviceNode(multiband_compressor_local::kKnobs) {}

void MultibandCompressorEffect::prepare(double sampleRate, int) {
    // Only the rate is stored, because process works out its filter and follower coefficients from
    // it in every block. A rate of zero or less falls back to 48000 Hz.
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void MultibandCompressorEffect::reset() {
    for (int ch = 0; ch < 2; ++ch) lowA_[ch] = lowB_[ch] = highP_[ch] = highQ_[ch] = 0.0f;
    for (float& e : envelope_) e = 0.0f;
}

void MultibandCompressorEffect::process(const ProcessContext& ctx,
                                        std::span<AudioBuffer* const> inputs, AudioBuffer& out) {
    using namespace multiband_compressor_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    // Returning here leaves the filter and envelope states as they were, so they resume from the
    // same point at the next block that has input.
    if (!block.ready_or_clear(out)) return;

    // The splits, like the attack and release below, are read once and hold for the whole block;
    // they do not follow a ramp.
    const auto kL =
        static_cast<float>(dsp::one_pole_coefficient(knobs.value(kCrossoverLow), sampleRate_));
    const auto kH =
        static_cast<float>(dsp::one_pole_coefficient(knobs.value(kCrossoverHigh), sampleRate_));
    // One-pole attack and release: a longer time follows more slowly.
    const auto attackStep =
        static_cast<float>(dsp::smoothing_coefficient(knobs.value(kAttack) * 0.001, sampleRate_));
    const auto releaseStep =
        static_cast<float>(dsp::smoothing_coefficient(knobs.value(kRelease) * 0.001, sampleRate_));
    // Thresholds, ratios, makeup and mix follow their paths frame by frame
    // while they move.
    const int frames = block.frames;
    const KnobRamp makeupPath = knob_ramp(knobs, kMakeup, frames);
    const KnobRamp mixPath = knob_ramp(knobs, kMix, frames);
    const KnobRamp thresholdPath[3] = {knob_ramp(knobs, kLowThreshold, frames),
                                       knob_ramp(knobs, kMidThreshold, frames),
                                       knob_ramp(knobs, kHighThreshold, frames)};
    const KnobRamp ratioPath[3] = {knob_ramp(knobs, kLowRatio, frames),
                                   knob_ramp(knobs, kMidRatio, frames),
                                   knob_ramp(knobs, kHighRatio, frames)};
    // Decides which of the two gain loops below runs. The mix is left out because the output loop
    // reads its path at every frame anyway, so a moving mix alone still uses the cheaper loop.
    bool lawMoving = makeupPath.moving();
    for (int b = 0; b < 3; ++b)
        lawMoving = lawMoving || thresholdPath[b].moving() || ratioPath[b].moving();
    const float makeup = makeupPath.start;
    const float makeupGain = dsp::db_to_gain_fast(makeup);
    const float threshold[3] = {thresholdPath[0].start, thresholdPath[1].start,
                                thresholdPath[2].start};
    // The slope is the share of each decibel above the threshold that is taken away: a ratio of 1
    // gives 0 and leaves the band alone, 2 gives 0.5 and 4 gives 0.75.
    const float slope[3] = {1.0f - 1.0f / ratioPath[0].start, 1.0f - 1.0f / ratioPath[1].start,
                            1.0f - 1.0f / ratioPath[2].start};
    // The gain laws run on the envelopes of a run's frames laid out band after
    // band (low, mid, high, low, …), four at a time: the band of each lane
    // repeats every three vectors.
    dsp::Float4 thresholds[3], slopes[3], thresholdLevels[3];
    // Twelve lanes are the smallest count that holds whole frames of three bands and whole vectors
    // of four. The vectors read low mid high low, mid high low mid, and high low mid high; lane 5,
    // for instance, is element 1 of vector 1 and belongs to the high band.
    for (int lane = 0; lane < 12; ++lane) {
        const int band = lane % 3;
        thresholds[lane / 4][lane % 4] = threshold[band];
        slopes[lane / 4][lane % 4] = slope[band];
        // Below its threshold a band keeps the makeup gain.
        thresholdLevels[lane / 4][lane % 4] = dsp::db_to_gain_fast(threshold[band]);
    }
    const dsp::Float4 attack = dsp::Float4{} + attackStep, release = dsp::Float4{} + releaseStep;
    const dsp::Float4 makeupGains = dsp::Float4{} + makeupGain;
    // Corresponds to -120 dB and keeps the logarithm away from zero when a band is silent.
    const dsp::Float4 floor = dsp::Float4{} + 1e-6f; // level_db's floor

    // Work on local copies of the filter and envelope states, so the
    // compiler keeps them in registers across the output stores.
    const int channels = block.channels;
    // With one output channel the second source still points at valid data but is not read, and
    // the second destination stays null, because the channel loops stop at the channel count.
    const float* src[2] = {block.in(0), block.in(channels > 1 ? 1 : 0)};
    float* dst[2] = {out.channel(0), channels > 1 ? out.channel(1) : nullptr};
    float lowA[2] = {lowA_[0], lowA_[1]}, lowB[2] = {lowB_[0], lowB_[1]};
    float highP[2] = {highP_[0], highP_[1]}, highQ[2] = {highQ_[0], highQ_[1]};
    // The fourth lane has no band. The split puts 0 there as well, so this lane stays at 0
    // throughout.
    dsp::Float4 envelope = {envelope_[0], envelope_[1], envelope_[2], 0.0f};

    // Frames go in runs: the split and the envelopes (a chain from frame to
    // frame), then the gain laws of the whole run (independent of one another,
    // so they overlap in the pipeline), then the output.
    constexpr int kRun = 32;
    dsp::Float4 bands[kRun][2];  // per frame and channel: low, mid, high
    // Holds the gain loops' rounding up to a multiple of twelve: a full run uses 96 values, and a
    // run of 5 frames uses 15 values padded to 24.
    float levels[3 * kRun + 12]; // envelopes, then gains, per frame and band
    for (int start = 0; start < block.frames; start += kRun) {
        const int count = std::min(kRun, block.frames - start);
        for (int j = 0; j < count; ++j) {
            // Split: low = two one-poles at the low split, high = the input minus
            // two one-poles at the high split, mid = the rest, so the bands sum to x.
            bands[j][1] = dsp::Float4{};
            // The second channel's bands were cleared just above, so with a single channel the
            // detector sees only the first one.
            for (int ch = 0; ch < channels; ++ch) {
                const float x = src[ch][start + j];
                lowA[ch] += (x - lowA[ch]) * kL;
                lowB[ch] += (lowA[ch] - lowB[ch]) * kL;
                highP[ch] += (x - highP[ch]) * kH;
                highQ[ch] += (highP[ch] - highQ[ch]) * kH;
                const float low = lowB[ch], high = x - highQ[ch];
                bands[j][ch] = dsp::Float4{low, x - low - high, high, 0.0f};
            }
            // Both followers' next values, then the one that applies: the
            // choice stays off the chain from one envelope to the next.
            const dsp::Float4 detector = dsp::max(dsp::abs(bands[j][0]), dsp::abs(bands[j][1]));
            const dsp::Float4 attacked = envelope + (detector - envelope) * attack;
            const dsp::Float4 released = envelope + (detector - envelope) * release;
            // The choice is made lane by lane, so one band can be in its attack while another
            // releases. The detector holds the louder channel of each band, which gives both
            // channels the same gain and keeps the stereo balance.
            envelope = detector > envelope ? attacked : released;
            for (int b = 0; b < 3; ++b) levels[3 * j + b] = envelope[b];
        }

        const int values = 3 * count;
        // Gives the padding lanes a defined level, since the array starts uninitialised and the
        // gain loops read whole groups of twelve. Their results are not used by the output loop.
        for (int v = values; v < (values + 11) / 12 * 12; ++v) levels[v] = 1.0f;
        for (int v = 0; v < values && lawMoving; v += 12) {
            // Each lane's frame and band reads its own point of the paths.
            dsp::Float4 laneThresholds[3], laneSlopes[3], laneLevels[3], laneMakeups[3],
                laneMakeupGains[3];
            for (int lane = 0; lane < 12; ++lane) {
                // The clamp holds the padding lanes at the run's last frame so they do not read
                // the paths beyond it. With 5 frames and v = 12, lane 11 would be frame 7 of the
                // run and is taken as frame 4.
                const int band = lane % 3, frame = start + std::min((v + lane) / 3, count - 1);
                const float t = thresholdPath[band][frame];
                const float m = makeupPath[frame];
                laneThresholds[lane / 4][lane % 4] = t;
                laneSlopes[lane / 4][lane % 4] = 1.0f - 1.0f / ratioPath[band][frame];
                laneLevels[lane / 4][lane % 4] = dsp::db_to_gain_fast(t);
                laneMakeups[lane / 4][lane % 4] = m;
                laneMakeupGains[lane / 4][lane % 4] = dsp::db_to_gain_fast(m);
            }
            for (int q = 0; q < 3; ++q) {
                dsp::Float4 e;
                std::memcpy(&e, levels + v + 4 * q, sizeof e);
                // The factor 8.6859 is 20 / ln(10) and turns a natural logarithm into decibels;
                // 0.11513 below is its inverse. An envelope at -12 dB over a threshold of -24 dB
                // gives 12 dB over, and a slope of 0.5 with no makeup gives -6 dB, a gain of about
                // 0.5.
                const dsp::Float4 over =
                    8.685889638065037f * dsp::log4(dsp::max(e, floor)) - laneThresholds[q];
                const dsp::Float4 reduced =
                    dsp::exp4((laneMakeups[q] - laneSlopes[q] * over) * 0.11512925464970229f);
                // Both comparisons must hold before a lane is reduced. With the excess above zero
                // and a slope that is not negative, the reduced gain in decibels cannot exceed the
                // makeup.
                const dsp::Float4 gain =
                    e > laneLevels[q] && over > 0.0f ? reduced : laneMakeupGains[q];
                // The gain replaces the envelope it came from. The running envelope lives in its
                // own variable, so the next run is not affected.
                std::memcpy(levels + v + 4 * q, &gain, sizeof gain);
            }
        }
        // The same law with thresholds, slopes and makeup fixed for the block, so the per-lane
        // setup and its decibel conversions drop out. Exactly one of the two loops does work, and
        // a change to the law has to be made in both.
        for (int v = 0; v < values && !lawMoving; v += 12) {
            for (int q = 0; q < 3; ++q) {
                dsp::Float4 e;
                std::memcpy(&e, levels + v + 4 * q, sizeof e);
                const dsp::Float4 over =
                    8.685889638065037f * dsp::log4(dsp::max(e, floor)) - thresholds[q];
                const dsp::Float4 reduced =
                    dsp::exp4((makeup - slopes[q] * over) * 0.11512925464970229f);
                const dsp::Float4 gain =
                    e > thresholdLevels[q] && over > 0.0f ? reduced : makeupGains;
                std::memcpy(levels + v + 4 * q, &gain, sizeof gain);
            }
        }

        for (int ch = 0; ch < channels; ++ch) {
            const float* x = src[ch] + start;
            float* y = dst[ch] + start;
            for (int j = 0; j < count; ++j) {
                const float* gain = levels + 3 * j;
                const dsp::Float4 band = bands[j][ch];
                // With equal gains the three bands add up to the input times that gain, apart from
                // rounding, because the mid band was formed as what the other two leave over.
                const float wet = gain[1] * band[1] + gain[0] * band[0] + gain[2] * band[2];
                const float mix = mixPath[start + j];
                // The wet part carries no added block delay, so the dry part is the input of the
                // same frame.
                y[j] = wet * mix + (1.0f - mix) * x[j];
            }
        }
    }

    // Both channels are written back even for a mono output; the second one then simply gets its
    // old values again.
    for (int ch = 0; ch < 2; ++ch) {
        lowA_[ch] = lowA[ch];
        lowB_[ch] = lowB[ch];
        highP_[ch] = highP[ch];
        highQ_[ch] = highQ[ch];
    }
    // The fourth lane is dropped here and set to 0 again at the next block.
    for (int b = 0; b < 3; ++b) envelope_[b] = envelope[b];
}

} // namespace vireon::engine
