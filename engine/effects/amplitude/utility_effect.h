/*
 * Declares a DeviceNode with no members of its own, so what process needs from one block to the
 * next, such as a knob's glide, lives in the base class.
 */
#pragma once

#include "engine/node.h"

namespace vireon::engine {

// Gain, balance, stereo width and polarity; no state.
class UtilityEffect final : public DeviceNode {
public:
    UtilityEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.utility"; }
    const char* displayName() const override { return "Utility"; }
};

} // namespace vireon::engine
