/*
 * Limits peaks by holding the audio back in a delay line while the gain is worked out from peaks
 * that are still inside it. For each frame, process stores the input and its peak, pushes one peak
 * into a sliding window, follows the window's maximum with the release, and turns the result into
 * one gain shared by both channels. prepare sizes the delay and has to run first, since process
 * writes nothing while the latency is zero. The delay, window, envelope and mix glide carry over
 * from block to block until reset.
 */
#include "engine/effects/dynamics/lookahead_limiter_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/dynamics.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace lookahead_limiter_local {
namespace {

enum : uint32_t { kThreshold, kCeiling, kLookahead, kRelease, kMix };

// Values are kept in the units of the ranges given here, so the mix is a fraction from 0 to 1
// although its label is a percent sign. The factory presets address these knobs by their string
// ids, so renaming one means changing the presets too.
constexpr KnobSpec kKnobs[] = {
    {kThreshold, "threshold_db", "Threshold", "dB", -60.0f, 0.0f, -6.0f, KnobKind::Continuous,
     "How loud the sound may get before the limiter starts tucking the peaks down. Lower "
     "catches more of the signal."},
    {kCeiling, "ceiling_db", "Ceiling", "dB", -60.0f, 0.0f, -1.0f, KnobKind::Continuous,
     "The absolute loudest the output is allowed to be. The limiter turns the sound down so it "
     "never crosses this."},
    {kLookahead, "lookahead_ms", "Look-ahead", "ms", 0.0f, 5.0f, 3.0f, KnobKind::Continuous,
     "How far ahead the limiter listens. Longer catches a spike earlier and controls it more "
     "gently. The device always delays the sound by the same small amount (5 ms) so the graph "
     "can line it up with everything else; this knob sets how much of that delay is used as "
     "advance warning, and 0 ms reacts like an ordinary limiter."},
    {kRelease, "release_ms", "Release", "ms", 1.0f, 1000.0f, 100.0f, KnobKind::Continuous,
     "How quickly the limiter lets the gain recover to normal after a loud passage. Faster "
     "keeps the level up; slower glues."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "Balance between the dry sound and the limited one. 0 is a clean pass-through; 1 is "
     "fully limited."},
};

constexpr double kDelayMs = 5.0;

} // namespace
} // namespace lookahead_limiter_local

LookaheadLimiterEffect::LookaheadLimiterEffect() : DeviceNode(lookahead_limiter_local::kKnobs) {}

void LookaheadLimiterEffect::prepare(double sampleRate, int) {
    using namespace lookahead_limiter_local;
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    // The cast drops the fraction: 44100 Hz gives 220.5 and so 220 frames, 48000 Hz gives 240. The
    // floor of 1 keeps the delay lines from being empty at very low rates.
    latency_ = std::max(static_cast<int>(sampleRate_ * kDelayMs / 1000.0), 1);
    for (auto& line : lines_) line.assign(static_cast<size_t>(latency_), 0.0f);
    // One slot more than the delay, because the window includes both of its ends: at full
    // look-ahead it runs from now - L up to now itself.
    peaks_.assign(static_cast<size_t>(latency_) + 1, 0.0f);
    window_.prepare(latency_ + 1);
    reset();
}

void LookaheadLimiterEffect::reset() {
    for (auto& line : lines_) std::fill(line.begin(), line.end(), 0.0f);
    std::fill(peaks_.begin(), peaks_.end(), 0.0f);
    window_.reset();
    // No clamped look-ahead is negative, so the next process call sees a mismatch and rebuilds the
    // window.
    lookahead_ = -1;
    // Start past one full history, so every position the window looks back to exists.
    position_ = latency_ + 1;
    writeIndex_ = 0;
    envelope_ = 0.0f;
    mix_.reset();
}

void LookaheadLimiterEffect::process(const ProcessContext& ctx,
                                     std::span<AudioBuffer* const> inputs, AudioBuffer& out) {
    using namespace lookahead_limiter_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out) || latency_ == 0) return;

    const int L = latency_;
    // Threshold and ceiling follow their paths frame by frame while they move.
    const KnobRamp thresholdPath = knob_ramp(knobs, kThreshold, block.frames);
    const KnobRamp ceilingPath = knob_ramp(knobs, kCeiling, block.frames);
    double threshold = dsp::db_to_gain(static_cast<double>(thresholdPath.start));
    double ceiling = dsp::db_to_gain(static_cast<double>(ceilingPath.start));
    const float mix = std::clamp(knobs.value(kMix), 0.0f, 1.0f);
    const auto release = static_cast<float>(dsp::smoothing_coefficient(
        std::max(static_cast<double>(knobs.value(kRelease)), 1.0) / 1000.0, sampleRate_));
    // 3 ms at 48000 Hz is 144 frames. The upper clamp keeps the window from asking for peaks of
    // frames that have not arrived yet.
    const int lookahead =
        std::clamp(static_cast<int>(knobs.value(kLookahead) * sampleRate_ / 1000.0), 0, L);
    mix_.set_target(mix);

    // The sample leaving now entered L frames ago; its gain sees the peaks from
    // it up to `lookahead` frames after it. A new look-ahead rebuilds the
    // window over the frames it now covers.
    const int peakSlots = L + 1;
    auto peak_at = [&](int64_t position) {
        return peaks_[static_cast<size_t>(position % peakSlots)];
    };
    if (lookahead != lookahead_) {
        window_.reset();
        const int64_t last = position_ - 1;
        // Fills the window as the previous frame would have left it, so the first push in the loop
        // continues without a gap. After a reset with L = 240 and a look-ahead of 144, this pushes
        // positions 0 to 144 and the loop goes on with 145.
        for (int64_t p = last - L; p <= last - L + lookahead; ++p) window_.push(p, peak_at(p));
        lookahead_ = lookahead;
    }

    for (int i = 0; i < block.frames; ++i) {
        const float smoothedMix = mix_.process();
        if (thresholdPath.moving())
            threshold = dsp::db_to_gain(static_cast<double>(thresholdPath[i]));
        if (ceilingPath.moving()) ceiling = dsp::db_to_gain(static_cast<double>(ceilingPath[i]));
        const int64_t now = position_;

        float peak = 0.0f;
        float delayed[2] = {0.0f, 0.0f};
        for (int ch = 0; ch < block.channels; ++ch) {
            // Reading the slot before overwriting it makes the delay exactly L frames.
            delayed[ch] = lines_[ch][static_cast<size_t>(writeIndex_)];
            const float x = block.in(ch)[i];
            lines_[ch][static_cast<size_t>(writeIndex_)] = x;
            peak = std::max(peak, std::fabs(x));
        }
        // Stored before the push, which reads this very slot when the look-ahead equals L.
        peaks_[static_cast<size_t>(now % peakSlots)] = peak;

        // Window maximum over [now - L, now - L + lookahead], then the release.
        window_.push(now - L + lookahead, peak_at(now - L + lookahead));
        window_.expire_before(now - L);
        envelope_ = dsp::follow_peak(envelope_, window_.maximum(), release);
        const auto g = static_cast<float>(dsp::limiter_gain(envelope_, threshold, ceiling));

        // Dry and wet both come from the delayed sample, so they stay aligned and a mix of 0 is a
        // plain delay.
        for (int ch = 0; ch < block.channels; ++ch)
            out.channel(ch)[i] = delayed[ch] * g * smoothedMix + (1.0f - smoothedMix) * delayed[ch];

        if (++writeIndex_ >= L) writeIndex_ = 0;
        position_ = now + 1;
    }
}

} // namespace vireon::engine
