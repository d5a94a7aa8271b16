#pragma once

#include "engine/dsp/smoother.h"
#include "engine/node.h"

namespace vireon::engine {

// Turns down the part of the signal above a split frequency when it gets loud.
class DeEsserEffect final : public DeviceNode {
public:
    DeEsserEffect();

    const char* typeId() const override { return "vireon.deesser"; }
    const char* displayName() const override { return "De-Esser"; }
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

private:
    double sampleRate_ = 48000.0;
    float l1_[2] = {0.0f, 0.0f}, l2_[2] = {0.0f, 0.0f};
    float envelope_ = 0.0f;
    dsp::Smoother gainChangeDb_; // glides over 1 ms
};

} // namespace vireon::engine
