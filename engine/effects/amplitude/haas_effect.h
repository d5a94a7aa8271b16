/*
 * Declares the stereo widener as a device node, with the state it keeps between blocks: the delay
 * lines holding past input, and a smoother that lets the mix glide to a new knob value instead of
 * jumping.
 */
#pragma once

#include "engine/dsp/delay_line.h"
#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

namespace vireon::engine {

// Short cross-fed delays that widen a stereo image.
class HaasEffect final : public DeviceNode {
public:
    HaasEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.haas"; }
    const char* displayName() const override { return "Haas"; }

private:
    double sampleRate_ = 48000.0;
    dsp::StereoDelayLine lines_;
    dsp::Smoother mix_{kMixGlide};
};

} // namespace vireon::engine
