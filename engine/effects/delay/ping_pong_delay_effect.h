/*
 * Declares a two-line echo whose memory is the delay lines and a mix smoother; sampleRate_ turns
 * the time in milliseconds into samples. Call prepare before process, which returns early while
 * lines_ is empty.
 */
#pragma once

#include "engine/dsp/delay_line.h"
#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

namespace vireon::engine {

// Stereo echo whose two lines feed each other, so repeats alternate sides.
class PingPongDelayEffect final : public DeviceNode {
public:
    PingPongDelayEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.pingpong"; }
    const char* displayName() const override { return "Ping-Pong Delay"; }

private:
    double sampleRate_ = 48000.0;
    dsp::StereoDelayLine lines_;
    dsp::Smoother mix_{kMixGlide};
};

} // namespace vireon::engine
