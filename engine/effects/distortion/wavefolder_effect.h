#pragma once

#include "engine/dsp/smoother.h"
#include "engine/effects/distortion/shaper_stage.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

namespace vireon::engine {

// Folds x back into [-1, 1]: up to amount × 4 + 1 reflections, then 1/x beyond.
float wavefold(float x, float amount);

// Reflects the driven wave back inside the unit range a few times; optionally
// 4x oversampled.
class WavefolderEffect final : public DeviceNode {
public:
    WavefolderEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.wavefolder"; }
    const char* displayName() const override { return "Wavefolder"; }

private:
    double sampleRate_ = 48000.0;
    ShaperStage stage_;
};

} // namespace vireon::engine
