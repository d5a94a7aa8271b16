/*
 * Declares a DeviceNode that raises and lowers the volume with an LFO; phase_ and sampleRate_ are
 * the state it holds between process calls, and the rate starts at 48000.
 */
#pragma once

#include "engine/dsp/lfo.h"
#include "engine/node.h"

namespace vireon::engine {

// Volume LFO, sine or square.
class TremoloEffect final : public DeviceNode {
public:
    TremoloEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.tremolo"; }
    const char* displayName() const override { return "Tremolo"; }

private:
    double sampleRate_ = 48000.0;
    dsp::CyclePhase phase_;
};

} // namespace vireon::engine
