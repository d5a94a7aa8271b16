#pragma once

#include "engine/dsp/delay_line.h"
#include "engine/dsp/lfo.h"
#include "engine/node.h"

namespace vireon::engine {

// Fully wet delay swept around 6 ms by a sine, triangle or square LFO: pitch wobble.
class VibratoEffect final : public DeviceNode {
public:
    VibratoEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.vibrato"; }
    const char* displayName() const override { return "Vibrato"; }

private:
    double sampleRate_ = 48000.0;
    dsp::StereoDelayLine lines_;
    dsp::RadianPhase phase_;
};

} // namespace vireon::engine
