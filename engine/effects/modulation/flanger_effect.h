#pragma once

#include "engine/effects/modulation/modulated_delay.h"
#include "engine/node.h"

namespace vireon::engine {

// Short swept delay with strong feedback: the moving comb of a flanger.
class FlangerEffect final : public DeviceNode {
public:
    FlangerEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.flanger"; }
    const char* displayName() const override { return "Flanger"; }

private:
    ModulatedDelay body_;
};

} // namespace vireon::engine
