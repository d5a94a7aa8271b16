#pragma once

#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

namespace vireon::engine {

// Quantises the wet copy to a number of bits and holds each captured sample
// for a number of frames.
class BitCrusherEffect final : public DeviceNode {
public:
    BitCrusherEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.bitcrusher"; }
    const char* displayName() const override { return "Bit Crusher"; }

private:
    double sampleRate_ = 48000.0;
    int32_t holdCounter_[2] = {};
    float held_[2] = {};
    dsp::Smoother mix_{kMixGlide};
};

} // namespace vireon::engine
