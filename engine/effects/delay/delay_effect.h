#pragma once

#include "engine/dsp/delay_line.h"
#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

namespace vireon::engine {

// Stereo echo with a tone filter in its feedback path and an optional
// ping-pong routing.
class DelayEffect final : public DeviceNode {
public:
    DelayEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.delay"; }
    const char* displayName() const override { return "Delay"; }

private:
    double sampleRate_ = 48000.0;
    dsp::StereoDelayLine lines_;
    dsp::Smoother delay_{kDelayGlide};
    dsp::Smoother mix_{kMixGlide};
    float toneL_ = 0.0f, toneR_ = 0.0f;
};

} // namespace vireon::engine
