#pragma once

#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

#include "engine/dsp/window_maximum.h"

#include <vector>

namespace vireon::engine {

// Peak limiter that delays the signal by a fixed 5 ms and lets its gain see the peaks
// still inside that delay, so nothing leaves above the ceiling.
class LookaheadLimiterEffect final : public DeviceNode {
public:
    LookaheadLimiterEffect();

    const char* typeId() const override { return "vireon.lookaheadlimiter"; }
    const char* displayName() const override { return "Look-ahead Limiter"; }
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

    // The fixed 5 ms delay at the prepared rate, whatever the look-ahead knob says.
    int latency() const override { return latency_; }

private:
    double sampleRate_ = 48000.0;
    int latency_ = 0;
    std::vector<float> lines_[2];
    std::vector<float> peaks_; // input peak of the last L + 1 frames
    dsp::WindowMaximum window_;
    int lookahead_ = -1;   // look-ahead in frames the window was built for
    int64_t position_ = 0; // frames processed since prepare or reset
    int writeIndex_ = 0;
    float envelope_ = 0.0f;
    dsp::Smoother mix_{kMixGlide};
};

} // namespace vireon::engine
