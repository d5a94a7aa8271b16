#pragma once

#include "engine/node.h"

namespace vireon::engine {

// Noise gate: pulls quiet passages down to a floor, with attack, hold and release.
class GateEffect final : public DeviceNode {
public:
    GateEffect();

    const char* typeId() const override { return "vireon.gate"; }
    const char* displayName() const override { return "Gate"; }
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

private:
    double sampleRate_ = 48000.0;
    float envelope_ = 0.0f;
    float gain_ = 0.0f; // starts closed and opens with its attack
    int32_t holdCounter_ = 0;
};

} // namespace vireon::engine
