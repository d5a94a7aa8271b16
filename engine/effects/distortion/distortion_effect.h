#pragma once

#include "engine/dsp/smoother.h"
#include "engine/effects/distortion/shaper_stage.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

namespace vireon::engine {

// A blend of a soft and a hard clipping curve, then a tone low-pass on the wet
// copy; optionally 4x oversampled.
class DistortionEffect final : public DeviceNode {
public:
    DistortionEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.distortion"; }
    const char* displayName() const override { return "Distortion"; }

private:
    double sampleRate_ = 48000.0;
    float tone_[2] = {};
    ShaperStage stage_;
};

} // namespace vireon::engine
