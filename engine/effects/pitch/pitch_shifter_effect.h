#pragma once

#include "engine/dsp/delay_line.h"
#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

namespace vireon::engine {

// Two Hann-faded taps half a window apart sweep a 100 ms line: one is silent
// whenever the other jumps.
class PitchShifterEffect final : public DeviceNode {
public:
    PitchShifterEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.pitchshifter"; }
    const char* displayName() const override { return "Pitch Shifter"; }

    int32_t window() const { return window_; }

private:
    double sampleRate_ = 48000.0;
    dsp::FractionalDelayLine left_, right_;
    int32_t window_ = 0;
    int32_t writeIndex_ = 0;
    float tapPhase_ = 0.0f;
    dsp::Smoother mix_{kMixGlide};
};

} // namespace vireon::engine
