/*
 * Declares a saturator whose only audio memory is in stage_, the oversampling helper; the curve
 * itself keeps nothing between samples. prepare must run before process so that stage_ has buffers
 * for the largest block.
 */
#pragma once

#include "engine/dsp/smoother.h"
#include "engine/effects/distortion/shaper_stage.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

namespace vireon::engine {

// A nested tanh curve with an asymmetry knob; optionally 4x oversampled.
class SaturatorEffect final : public DeviceNode {
public:
    SaturatorEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.saturator"; }
    const char* displayName() const override { return "Saturator"; }

private:
    double sampleRate_ = 48000.0;
    ShaperStage stage_;
};

} // namespace vireon::engine
