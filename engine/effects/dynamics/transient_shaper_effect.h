#pragma once

#include "engine/node.h"

namespace vireon::engine {

// Lifts or lowers the onset of each hit and, separately, the body that follows.
class TransientShaperEffect final : public DeviceNode {
public:
    TransientShaperEffect();

    const char* typeId() const override { return "vireon.transientshaper"; }
    const char* displayName() const override { return "Transient Shaper"; }
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

private:
    double sampleRate_ = 48000.0;
    float envelope_ = 0.0f;
    float onset_ = 0.0f; // onset weight t, 0 .. 1
};

} // namespace vireon::engine
