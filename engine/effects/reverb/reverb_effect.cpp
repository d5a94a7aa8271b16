/*
 * Builds a room from delay loops: the input's mono sum goes through a pre-delay into eight
 * parallel damped combs and then four all-passes in series, separately for each side. The sides
 * differ only in their buffer lengths, which is where the stereo image comes from. prepare sizes
 * the buffers and reset clears them without changing their length. In process room size, damping
 * and pre-delay are read once per block, while width and mix are read for each frame.
 */
#include "engine/effects/reverb/reverb_effect.h"

#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace reverb_local {
namespace {

enum : uint32_t { kRoomSize, kDamping, kWidth, kMix, kPredelay };

constexpr KnobSpec kKnobs[] = {
    {kRoomSize, "room_size", "Room size", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How big the room is. Bigger rooms have longer tails."},
    {kDamping, "damping", "Damping", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How quickly high pitches die away. Higher = a softer, darker room."},
    {kWidth, "width", "Width", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "How wide the reverb sounds. 0 = mono, 1 = full stereo."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.3f, KnobKind::Continuous,
     "Balance between the original sound (0) and the reverb (1)."},
    {kPredelay, "predelay_ms", "Pre-delay", "ms", 0.0f, 100.0f, 0.0f, KnobKind::Continuous,
     "A short gap before the reverb starts, which keeps the original sound clear."},
};

// Freeverb tunings in samples at 44.1 kHz; the right side adds the spread.
constexpr int kCombTunings[ReverbEffect::kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllPassTunings[ReverbEffect::kAllPasses] = {556, 441, 341, 225};
// Extra samples for each right-hand buffer, so that the two sides do not ring in step.
constexpr int kStereoSpread = 23;

} // namespace
} // namespace reverb_local

ReverbEffect::ReverbEffect() : DeviceNode(reverb_local::kKnobs) {}

void ReverbEffect::prepare(double sampleRate, int) {
    using namespace reverb_local;
    sampleRate_ = sampleRate;
    const double scale = sampleRate / 44100.0;
    // Scales a tuning to the current rate: 1116 becomes 1214 samples at 48 kHz, and its right-hand
    // partner 1139 becomes 1239. The floor of 2 keeps a buffer from being empty at very low rates.
    auto length = [scale](int tuning) { return std::max(2, static_cast<int>((tuning)*scale)); };
    for (int side = 0; side < 2; ++side) {
        for (int j = 0; j < kCombs; ++j)
            combs_[side][j].buffer.assign(
                static_cast<size_t>(length(kCombTunings[j] + kStereoSpread * side)), 0.0f);
        for (int j = 0; j < kAllPasses; ++j)
            allPasses_[side][j].buffer.assign(
                static_cast<size_t>(length(kAllPassTunings[j] + kStereoSpread * side)), 0.0f);
    }
    // Holds the longest pre-delay of 100 ms plus two spare slots, 4802 at 48 kHz, so a delay of
    // 4800 stays inside the line.
    preDelay_.assign(static_cast<size_t>(std::max(0.0, std::ceil(sampleRate * 0.1)) + 2), 0.0f);
    reset();
}

void ReverbEffect::reset() {
    for (auto& side : combs_) {
        for (Comb& comb : side) {
            std::fill(comb.buffer.begin(), comb.buffer.end(), 0.0f);
            comb.index = 0;
            comb.store = 0.0f;
        }
    }
    for (auto& side : allPasses_) {
        for (AllPass& ap : side) {
            std::fill(ap.buffer.begin(), ap.buffer.end(), 0.0f);
            ap.index = 0;
        }
    }
    std::fill(preDelay_.begin(), preDelay_.end(), 0.0f);
    preDelayIndex_ = 0;
}

void ReverbEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                           AudioBuffer& out) {
    using namespace reverb_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    // Buffers get their size only in prepare, so an empty pre-delay line means the combs have
    // nothing to index either.
    if (block.empty() || preDelay_.empty()) return;
    // Without an input the reverb runs on silence so its tail keeps sounding.
    const float feedback = knobs.value(kRoomSize) * 0.28f + 0.7f;
    const float damp = knobs.value(kDamping) * 0.4f;
    const KnobRamp widthPath = knob_ramp(knobs, kWidth, block.frames);
    const KnobRamp mixPath = knob_ramp(knobs, kMix, block.frames);
    const int lineLength = static_cast<int>(preDelay_.size());
    const int pd = std::clamp(static_cast<int>(knobs.value(kPredelay) * sampleRate_ / 1000.0), 0,
                              lineLength - 1);

    for (int i = 0; i < block.frames; ++i) {
        const float xL = block.l(i);
        const float xR = block.r(i);

        // Pre-delay the scaled mono sum.
        preDelay_[static_cast<size_t>(preDelayIndex_)] = (xL + xR) * 0.015f;
        int readIndex = preDelayIndex_ - pd;
        if (readIndex < 0) readIndex += lineLength;
        const float u = preDelay_[static_cast<size_t>(readIndex)];
        if (++preDelayIndex_ >= lineLength) preDelayIndex_ = 0;

        float wet[2];
        for (int side = 0; side < 2; ++side) {
            // Parallel damped combs.
            float sum = 0.0f;
            for (Comb& comb : combs_[side]) {
                float* buffer = comb.buffer.data();
                // The oldest sample is read before its slot is overwritten, which makes the delay
                // equal to the buffer's length.
                const float o = buffer[comb.index];
                // A one-pole low-pass inside the loop with unity gain at low frequencies: damping
                // shortens the high end of the tail without lengthening or shortening the low end.
                comb.store = o * (1.0f - damp) + comb.store * damp;
                // Keeps a dying tail from sinking into denormal numbers, which can slow the loop
                // down a lot.
                if (std::fabs(comb.store) < 1e-20f) comb.store = 0.0f;
                buffer[comb.index] = u + comb.store * feedback;
                if (++comb.index >= static_cast<int>(comb.buffer.size())) comb.index = 0;
                sum += o;
            }
            // Series all-passes.
            for (AllPass& ap : allPasses_[side]) {
                float* buffer = ap.buffer.data();
                const float b = buffer[ap.index];
                // Fed a single 1, this stage puts out -1 at once and then 1, 0.5, 0.25 one buffer
                // length apart, which thickens the echoes from the combs.
                buffer[ap.index] = sum + b * 0.5f;
                if (++ap.index >= static_cast<int>(ap.buffer.size())) ap.index = 0;
                sum = b - sum;
            }
            wet[side] = sum;
        }

        const float width = widthPath[i];
        // The two weights add up to 1. Width 1 gives 1 and 0, so each side keeps its own reverb;
        // width 0 gives 0.5 and 0.5, so both channels carry the same wet sound.
        const float wet1 = width * 0.5f + 0.5f;
        const float wet2 = (1.0f - width) * 0.5f;
        const float mix = mixPath[i];
        const float dry = 1.0f - mix;
        out.channel(0)[i] = (wet[0] * wet1 + wet[1] * wet2) * 3.0f * mix + dry * xL;
        if (block.channels > 1)
            out.channel(1)[i] = (wet[1] * wet1 + wet[0] * wet2) * 3.0f * mix + dry * xR;
    }
}

} // namespace vireon::engine
