/*
 * Builds a cloud of short windowed grains read from a circular stereo line of past sound. For each
 * frame, process sums the active grains, may start a new one, writes the input plus feedback at
 * writeIndex_, and mixes dry with cloud. Summing comes before writing because the written sample
 * contains that sum. Until prepare has sized the line, process returns early. A grain keeps the
 * step, length and window rotation it was born with, so turning Pitch or Size affects new grains
 * alone.
 */
#include "engine/effects/time/granular_delay_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/lfo.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace granular_delay_local {
namespace {

enum : uint32_t { kTime, kSize, kDensity, kSpray, kPitch, kFeedback, kMix };

constexpr KnobSpec kKnobs[] = {
    {kTime, "time_ms", "Time", "ms", 20.0f, 2000.0f, 350.0f, KnobKind::Continuous,
     "How far back in the sound each grain is taken from. Short is a stutter, long is a "
     "drifting cloud."},
    {kSize, "size_ms", "Size", "ms", 5.0f, 500.0f, 120.0f, KnobKind::Continuous,
     "How long each little grain lasts. Short grains are dusty and bright; long grains are "
     "smoother and fuller."},
    {kDensity, "density", "Density", "/s", 1.0f, 200.0f, 30.0f, KnobKind::Continuous,
     "How many grains are sprinkled per second. More grains overlap into a smooth cloud, fewer "
     "chop the sound."},
    {kSpray, "spray", "Spray", "%", 0.0f, 1.0f, 0.3f, KnobKind::Continuous,
     "How widely the grains are scattered around the Time. 0 is a tidy stutter, high is a "
     "loose cloud."},
    {kPitch, "pitch", "Pitch", "st", -12.0f, 12.0f, 0.0f, KnobKind::Continuous,
     "How fast each grain plays. Up an octave gives a shimmering, glassy cloud."},
    {kFeedback, "feedback", "Feedback", "%", 0.0f, 0.9f, 0.0f, KnobKind::Continuous,
     "Feeds the cloud back into itself, so grains are taken from earlier grains and the "
     "texture thickens."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "Balance between the original sound (0) and the cloud (1)."},
};

} // namespace
} // namespace granular_delay_local

GranularDelayEffect::GranularDelayEffect() : DeviceNode(granular_delay_local::kKnobs) {}

// Multiply and shift steps spread neighbouring counters over the 32 bits. The low 24 bits fit a
// float exactly, and dividing by 2^24 - 1 puts both 0 and 1 in range.
float GranularDelayEffect::scatter(uint32_t counter) {
    uint32_t h = counter * 0x9E3779B1u + 0x9E3779B9u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFFFFu) / 16777215.0f;
}

void GranularDelayEffect::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate;
    // Holds the farthest grain start: 2 s of Time plus half as much again from Spray is 3 s back.
    // At 48 kHz the line has 192004 samples.
    lineLength_ = static_cast<int32_t>(std::ceil(4.0 * sampleRate)) + 4;
    left_.prepare(lineLength_);
    right_.prepare(lineLength_);
    clear_state();
}

void GranularDelayEffect::reset() {
    left_.reset();
    right_.reset();
    clear_state();
}

// A countdown of 0 makes the next frame start a grain at once, and a counter of 0 makes the
// scatter sequence repeat after a reset. Clear grains_ and activeGrains_ together, as the summing
// loop relies on the count.
void GranularDelayEffect::clear_state() {
    writeIndex_ = 0;
    spawnCountdown_ = 0;
    spawnCounter_ = 0;
    mix_.reset();
    grains_.fill(Grain{});
    activeGrains_ = 0;
}

void GranularDelayEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                                  AudioBuffer& out) {
    using namespace granular_delay_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (block.empty() || lineLength_ < 8) return;

    const float rate = static_cast<float>(sampleRate_);
    const float delay = std::clamp(knobs.value(kTime), 20.0f, 2000.0f) * 0.001f * rate;
    const int32_t grainLength = std::max(
        static_cast<int32_t>(std::clamp(knobs.value(kSize), 5.0f, 500.0f) * 0.001f * rate), 2);
    // Density 30 at 48 kHz starts a grain every 1600 frames; with 120 ms grains of about 5760
    // frames, three or four overlap.
    const int32_t interval = std::max(
        static_cast<int32_t>(sampleRate_ / std::clamp(knobs.value(kDensity), 1.0f, 200.0f)), 1);
    const float spray = std::clamp(knobs.value(kSpray), 0.0f, 1.0f);
    const double ratio = std::pow(2.0f, std::clamp(knobs.value(kPitch), -12.0f, 12.0f) / 12.0f);
    const float feedback = std::clamp(knobs.value(kFeedback), 0.0f, 0.9f);
    const float mix = std::clamp(knobs.value(kMix), 0.0f, 1.0f);
    mix_.set_target(mix);

    const double rotateCos = std::cos(dsp::kTwoPi / grainLength);
    const double rotateSin = std::sin(dsp::kTwoPi / grainLength);
    const bool stereo = block.channels >= 2;
    const double lineLength = lineLength_;
    float* outL = out.channel(0);
    float* outR = stereo ? out.channel(1) : nullptr;
    for (int i = 0; i < block.frames; ++i) {
        const float smoothedMix = mix_.process();
        const float inL = block.l(i), inR = block.r(i);

        // Sum the active grains.
        float sumL = 0.0f, sumR = 0.0f, windowSum = 0.0f;
        // Copied because a grain that ends inside the loop lowers activeGrains_. The loop has no
        // other bound, so the count must never exceed the number of active flags, or k runs past
        // grains_.
        const int active = activeGrains_;
        for (int k = 0, seen = 0; seen < active; ++k) {
            Grain& g = grains_[k];
            if (!g.active) continue;
            ++seen;
            // Positions are kept inside the line: wrapped when the grain starts,
            // and every step is positive and far shorter than the line.
            const double p = g.position;
            const int32_t i0 = std::min(static_cast<int32_t>(p), lineLength_ - 1);
            const int32_t i1 = i0 + 1 >= lineLength_ ? 0 : i0 + 1;
            const float f = static_cast<float>(p - i0);
            const float w = g.length > 1 ? static_cast<float>(0.5 - 0.5 * g.windowCos) : 0.0f;
            windowSum += w;
            sumL += ((1.0f - f) * left_[i0] + f * left_[i1]) * w;
            if (stereo) sumR += ((1.0f - f) * right_[i0] + f * right_[i1]) * w;
            g.position += g.step;
            if (g.position >= lineLength) g.position -= lineLength;
            // Turns the pair by 2 pi / length. The new cosine waits in c because the sine still
            // needs the old one.
            const double c = g.windowCos * g.rotateCos - g.windowSin * g.rotateSin;
            g.windowSin = g.windowSin * g.rotateCos + g.windowCos * g.rotateSin;
            g.windowCos = c;
            if (++g.age >= g.length) {
                g.active = false;
                --activeGrains_;
            }
        }

        // Start a grain every interval, in the first free slot.
        if (--spawnCountdown_ < 1) {
            spawnCountdown_ = interval;
            for (Grain& g : grains_) {
                if (g.active) continue;
                const float u = scatter(spawnCounter_++);
                // At full spray, a delay of 16800 samples starts grains between 8400 and 25200
                // samples back.
                const float offset = (2.0f * u - 1.0f) * spray * delay * 0.5f;
                Grain grain;
                grain.active = true;
                grain.position = static_cast<double>(writeIndex_) - (offset + delay);
                // Wraps into the line: writeIndex_ 100 less 16800 is -16700, which becomes 175304
                // in a line of 192004.
                grain.position -= std::floor(grain.position / lineLength) * lineLength;
                // A tiny negative position can round up to exactly lineLength, which is already
                // outside.
                if (grain.position >= lineLength) grain.position -= lineLength;
                grain.step = ratio;
                grain.length = grainLength;
                grain.rotateCos = rotateCos;
                grain.rotateSin = rotateSin;
                g = grain;
                ++activeGrains_;
                break;
            }
        }

        // Overlapping grains would multiply the loop gain: feed back their
        // window-weighted average, so the loop never gains more than `feedback`.
        const float norm = feedback / std::max(1.0f, windowSum);
        left_[writeIndex_] = sumL * norm + inL;
        right_[writeIndex_] = sumR * norm + inR;
        if (++writeIndex_ >= lineLength_) writeIndex_ = 0;

        outL[i] = (1.0f - smoothedMix) * inL + smoothedMix * sumL;
        if (outR) outR[i] = (1.0f - smoothedMix) * inR + smoothedMix * sumR;
    }
}

} // namespace vireon::engine
