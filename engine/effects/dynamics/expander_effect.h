#pragma once

#include "engine/node.h"

namespace vireon::engine {

// Downward expander: pushes quiet passages further down by a ratio, never below a floor.
class ExpanderEffect final : public DeviceNode {
public:
    ExpanderEffect();

    const char* typeId() const override { return "vireon.expander"; }
    const char* displayName() const override { return "Expander"; }
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

private:
    double sampleRate_ = 48000.0;
    float envelope_ = 0.0f;
    float gain_ = 1.0f;
};

} // namespace vireon::engine
