#pragma once

#include "engine/dsp/lfo.h"
#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

namespace vireon::engine {

// Six first-order all-pass stages per channel with feedback, their corner
// swept by a sine LFO (the right side a quarter cycle ahead).
class PhaserEffect final : public DeviceNode {
public:
    PhaserEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.phaser"; }
    const char* displayName() const override { return "Phaser"; }

    static constexpr int kStages = 6;
    static constexpr int kCoefficientFrames = 16;

private:
    double sampleRate_ = 48000.0;
    float allPass_[2][kStages] = {};
    float feedbackMemory_[2] = {};
    dsp::RadianPhase phase_;
    dsp::Smoother mix_{kMixGlide};
    // All-pass coefficient per channel, recomputed every kCoefficientFrames and
    // interpolated in between.
    float coefficient_[2] = {};
    float coefficientStep_[2] = {};
    int framesToUpdate_ = 0;
    bool coefficientValid_ = false;
};

} // namespace vireon::engine
