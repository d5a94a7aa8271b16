#pragma once

#include "engine/dsp/lfo.h"
#include "engine/node.h"

namespace vireon::engine {

// Balance LFO, sine or square: a positive position turns the left side down.
class AutoPanEffect final : public DeviceNode {
public:
    AutoPanEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.autopan"; }
    const char* displayName() const override { return "Auto-Pan"; }

private:
    double sampleRate_ = 48000.0;
    dsp::CyclePhase phase_;
};

} // namespace vireon::engine
