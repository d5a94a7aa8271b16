/*
 * Declares a device node whose sound state is two float buffers sharing one length and one write
 * index, so both sides move in step. Each side also has its own damping value, and a smoother for
 * the mix is kept across blocks.
 */
#pragma once

#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

#include <vector>

namespace vireon::engine {

// Tuned feedback comb that rings at a pitch, with a damped feedback path.
class CombEffect final : public DeviceNode {
public:
    CombEffect();

    const char* typeId() const override { return "vireon.comb"; }
    const char* displayName() const override { return "Comb"; }
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

private:
    double sampleRate_ = 48000.0;
    std::vector<float> lines_[2];
    int length_ = 0;
    int writeIndex_ = 0;
    float damping_[2] = {0.0f, 0.0f};
    dsp::Smoother mix_{kMixGlide};
};

} // namespace vireon::engine
