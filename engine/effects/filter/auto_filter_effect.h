#pragma once

#include "engine/node.h"

namespace vireon::engine {

// Resonant low-pass (trapezoidal state-variable filter) whose cutoff an LFO
// and an envelope follower move in octaves.
class AutoFilterEffect final : public DeviceNode {
public:
    AutoFilterEffect();

    const char* typeId() const override { return "vireon.autofilter"; }
    const char* displayName() const override { return "Auto-Filter"; }
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

private:
    double sampleRate_ = 48000.0;
    double phase_ = 0.0;
    double envelope_ = 0.0;
    double ic1_[2] = {0.0, 0.0};
    double ic2_[2] = {0.0, 0.0};
};

} // namespace vireon::engine
