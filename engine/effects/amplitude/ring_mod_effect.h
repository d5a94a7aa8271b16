#pragma once

#include "engine/dsp/lfo.h"
#include "engine/node.h"

namespace vireon::engine {

// Multiplies the input by a sine carrier, blended with the unmodulated level.
class RingModEffect final : public DeviceNode {
public:
    RingModEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.ringmod"; }
    const char* displayName() const override { return "Ring Mod"; }

private:
    double sampleRate_ = 48000.0;
    dsp::CyclePhase phase_;
};

} // namespace vireon::engine
