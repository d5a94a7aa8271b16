/*
 * Records the dry input in a circular history and, at the start of each period, copies the newest
 * stretch of it into a slice that loops until the next period. Rate sets the period and Length the
 * share of it that the slice fills. At 48 kHz, 4 Hz and length 0.5, a period of 12000 frames plays
 * a 6000-frame slice twice. The buffers are sized in prepare, and process returns early without
 * them.
 */
#include "engine/effects/time/stutter_effect.h"

#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace stutter_local {
namespace {

enum : uint32_t { kRate, kLength, kMix };

constexpr KnobSpec kKnobs[] = {
    {kRate, "rate_hz", "Rate", "Hz", 0.5f, 16.0f, 4.0f, KnobKind::Continuous,
     "How often each second the stutter re-grabs a fresh slice. Faster is a tighter, more "
     "frantic chop."},
    {kLength, "length", "Length", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How long the repeated slice is, relative to the slice length. Short is a tap; long holds "
     "longer before re-grabbing."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "Balance between the dry sound and the stuttered copy. 0 is a clean pass-through; 1 is the "
     "full glitch."},
};

// Sizes the buffers in prepare and bounds the rate in process, so a lower minimum for the Rate
// knob has no effect unless this changes too.
constexpr float kSlowestRate = 0.5f;

} // namespace
} // namespace stutter_local

StutterEffect::StutterEffect() : DeviceNode(stutter_local::kKnobs) {}

void StutterEffect::prepare(double sampleRate, int /*maxFrames*/) {
    using namespace stutter_local;
    sampleRate_ = sampleRate;
    // The longest slice is one whole period at the slowest rate.
    capacity_ = static_cast<int32_t>(std::ceil(sampleRate / kSlowestRate)) + 8;
    historyL_.assign(static_cast<size_t>(capacity_), 0.0f);
    historyR_.assign(static_cast<size_t>(capacity_), 0.0f);
    // The slice needs its own copy because recording goes on while it loops. With 96008 samples of
    // history at 48 kHz, a full 96000-frame slice would start being overwritten after 8 frames.
    sliceL_.assign(static_cast<size_t>(capacity_), 0.0f);
    sliceR_.assign(static_cast<size_t>(capacity_), 0.0f);
    writeIndex_ = periodPosition_ = period_ = sliceLength_ = slicePosition_ = 0;
    playing_ = false;
    mix_.reset();
}

// The slice buffers can keep their old contents: periodPosition_ at 0 makes the next processed
// frame grab a new slice before reading one.
void StutterEffect::reset() {
    std::fill(historyL_.begin(), historyL_.end(), 0.0f);
    std::fill(historyR_.begin(), historyR_.end(), 0.0f);
    mix_.reset();
    writeIndex_ = periodPosition_ = period_ = sliceLength_ = slicePosition_ = 0;
    playing_ = false;
}

void StutterEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                            AudioBuffer& out) {
    using namespace stutter_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (block.empty() || capacity_ == 0) return;

    const float rateHz = std::clamp(knobs.value(kRate), kSlowestRate, 16.0f);
    const float length = std::clamp(knobs.value(kLength), 0.0f, 1.0f);
    const float mix = std::clamp(knobs.value(kMix), 0.0f, 1.0f);
    const int32_t period = std::max(static_cast<int32_t>(sampleRate_ / rateHz), 1);
    // Never longer than the buffers, whatever the rate.
    const int32_t slice =
        std::clamp(static_cast<int32_t>(static_cast<float>(period) * length), 1, capacity_);
    mix_.set_target(mix);
    // A new rate restarts the period, so the next frame grabs at once. After prepare or reset
    // period_ is 0, which no computed period equals, so the first block passes through here too.
    if (period != period_) {
        period_ = period;
        periodPosition_ = 0;
        playing_ = false;
    }
    if (slice != sliceLength_) {
        sliceLength_ = slice;
        slicePosition_ = 0;
    }

    float* outL = out.channel(0);
    float* outR = block.channels > 1 ? out.channel(1) : nullptr;
    for (int i = 0; i < block.frames; ++i) {
        const float smoothedMix = mix_.process();
        const float inL = block.l(i), inR = block.r(i);

        // Grab the last slice of history at every period start, oldest first.
        if (periodPosition_ == 0) {
            // The slice ends just before writeIndex_. With writeIndex_ 100, a slice of 6000 and a
            // capacity of 96008, it starts at 90108 and wraps.
            int32_t from = writeIndex_ - sliceLength_;
            if (from < 0) from += capacity_;
            for (int32_t k = 0; k < sliceLength_; ++k) {
                sliceL_[k] = historyL_[from];
                sliceR_[k] = historyR_[from];
                if (++from >= capacity_) from = 0;
            }
            slicePosition_ = 0;
            playing_ = true;
        }

        // Recorded after the grab, so a slice ends with the previous frame's input. The dry input
        // is stored, so stutters never feed into later slices.
        historyL_[writeIndex_] = inL;
        historyR_[writeIndex_] = inR;
        if (++writeIndex_ >= capacity_) writeIndex_ = 0;

        float wetL = inL, wetR = inR;
        if (playing_) {
            wetL = sliceL_[slicePosition_];
            wetR = sliceR_[slicePosition_];
            if (++slicePosition_ >= sliceLength_) slicePosition_ = 0;
        }
        outL[i] = (1.0f - smoothedMix) * inL + smoothedMix * wetL;
        if (outR) outR[i] = (1.0f - smoothedMix) * inR + smoothedMix * wetR;

        if (++periodPosition_ >= period_) periodPosition_ = 0;
    }
}

} // namespace vireon::engine
