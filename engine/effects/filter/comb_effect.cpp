/*
 * Makes the input ring at a chosen pitch by feeding it through two delay lines, one per side, each
 * read back one period late. Every frame reads the delayed tap, smooths it, stores it with the new
 * input, and mixes the unsmoothed tap with the dry sound. The lines, smoothing state, write
 * position and mix glide carry over between blocks, so a ring continues across them. prepare sizes
 * the lines for the sample rate before process can use them.
 */
#include "engine/effects/filter/comb_effect.h"

#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace comb_local {
namespace {

enum : uint32_t { kFrequency, kFeedback, kDamping, kMix };

// The 40 Hz minimum is repeated in prepare's line length and in process's limit, so lowering it
// here alone would not lower the pitch.
constexpr KnobSpec kKnobs[] = {
    {kFrequency, "frequency_hz", "Frequency", "Hz", 40.0f, 8000.0f, 440.0f, KnobKind::Continuous,
     "The pitch the comb rings at. Set it to the note you want to resonate; higher tuning is a "
     "brighter ring."},
    {kFeedback, "feedback", "Feedback", "%", 0.0f, 0.95f, 0.5f, KnobKind::Continuous,
     "How long the ring sustains. More makes the resonant pitch sing longer and stronger after "
     "the note stops."},
    {kDamping, "damping", "Damping", "", 0.0f, 1.0f, 0.3f, KnobKind::Continuous,
     "How dark the repeat gets. More damping takes the metallic brightness off the tail."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "Balance between the dry sound and the resonant comb. 0 is a clean pass-through; 1 is "
     "fully resonant."},
};

} // namespace
} // namespace comb_local

CombEffect::CombEffect() : DeviceNode(comb_local::kKnobs) {}

void CombEffect::prepare(double sampleRate, int) {
    sampleRate_ = sampleRate;
    // One period of the lowest pitch, 40 Hz, plus room for the interpolation.
    length_ = static_cast<int>(std::ceil(sampleRate / 40.0)) + 8;
    // A negative length would turn into a huge size_t below; at 0 the lines stay empty and process
    // returns before indexing them.
    if (length_ < 1) length_ = 0;
    for (auto& line : lines_) line.assign(static_cast<size_t>(length_), 0.0f);
    reset();
}

void CombEffect::reset() {
    for (auto& line : lines_) std::fill(line.begin(), line.end(), 0.0f);
    mix_.reset();
    writeIndex_ = 0;
    damping_[0] = damping_[1] = 0.0f;
}

void CombEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                         AudioBuffer& out) {
    using namespace comb_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (block.empty() || length_ == 0) return;
    // Without an input the comb runs on silence so its ring keeps sounding.
    const float delay = static_cast<float>(sampleRate_) / std::max(knobs.value(kFrequency), 40.0f);
    const KnobRamp feedbackPath = knob_ramp(knobs, kFeedback, block.frames);
    const float feedbackHeld = std::clamp(feedbackPath.start, 0.0f, 0.95f);
    // More damping means a darker repeat: the one-pole in the loop follows the
    // tap with 1 - damping, so 0 feeds the tap back unfiltered.
    const float follow = 1.0f - std::clamp(knobs.value(kDamping), 0.0f, 1.0f);
    const float mix = std::clamp(knobs.value(kMix), 0.0f, 1.0f);
    mix_.set_target(mix);

    const int length = length_;
    for (int i = 0; i < block.frames; ++i) {
        const float smoothedMix = mix_.process();
        const float feedback =
            feedbackPath.moving() ? std::clamp(feedbackPath[i], 0.0f, 0.95f) : feedbackHeld;
        const float x[2] = {block.l(i), block.r(i)};

        // Read one period back with linear interpolation, then feed back.
        float tap[2];
        // At 48000 Hz and 440 Hz the delay is about 109.09 and the length 1208: write position 10
        // gives -99.09, wrapped to 1108.91, so cells 1108 and 1109 are weighted 0.09 and 0.91.
        float r = static_cast<float>(writeIndex_) - delay;
        while (r < 0.0f) r += static_cast<float>(length);
        // A tiny negative r plus length can round to length itself; the modulo turns that into
        // cell 0.
        int index = static_cast<int>(r) % length;
        const float t = r - std::floor(r);
        const int next = index + 1 >= length ? 0 : index + 1;
        for (int line = 0; line < 2; ++line) {
            const float* buffer = lines_[line].data();
            tap[line] = (1.0f - t) * buffer[index] + t * buffer[next];
            damping_[line] += (tap[line] - damping_[line]) * follow;
            // Feedback of at most 0.95 makes the ring die away.
            lines_[line][static_cast<size_t>(writeIndex_)] = damping_[line] * feedback + x[line];
        }
        // Both lines share this position, so it moves only after both are written.
        if (++writeIndex_ >= length) writeIndex_ = 0;

        out.channel(0)[i] = x[0] * (1.0f - smoothedMix) + smoothedMix * tap[0];
        if (block.channels > 1)
            out.channel(1)[i] = x[1] * (1.0f - smoothedMix) + smoothedMix * tap[1];
    }
}

} // namespace vireon::engine
