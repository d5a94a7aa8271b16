/*
 * Declares a peak limiter node that keeps a running envelope and a gliding dry/wet mix between
 * process calls.
 */
#pragma once

#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

namespace vireon::engine {

// Peak limiter working on the signal as it arrives.
class LimiterEffect final : public DeviceNode {
public:
    LimiterEffect();

    const char* typeId() const override { return "vireon.limiter"; }
    const char* displayName() const override { return "Limiter"; }
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

private:
    double sampleRate_ = 48000.0;
    float envelope_ = 0.0f;
    // Built with its glide setting here; the effect's reset restarts it and process gives it a
    // target.
    dsp::Smoother mix_{kMixGlide};
};

} // namespace vireon::engine
