#pragma once

#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

#include <vector>

namespace vireon::engine {

// Grabs the most recent slice of audio at a fixed rate and loops it until the
// next grab.
class StutterEffect final : public DeviceNode {
public:
    StutterEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.stutter"; }
    const char* displayName() const override { return "Stutter"; }

    int32_t capacity() const { return capacity_; }

private:
    double sampleRate_ = 48000.0;
    std::vector<float> historyL_, historyR_;
    std::vector<float> sliceL_, sliceR_;
    int32_t capacity_ = 0;
    int32_t writeIndex_ = 0;
    int32_t periodPosition_ = 0;
    int32_t period_ = 0;
    int32_t sliceLength_ = 0;
    int32_t slicePosition_ = 0;
    bool playing_ = false;
    dsp::Smoother mix_{kMixGlide};
};

} // namespace vireon::engine
