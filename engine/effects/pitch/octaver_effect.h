/*
 * Declares the octave-down effect and the state it carries between blocks, kept in frames and
 * cycles per frame.
 */
#pragma once

#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

namespace vireon::engine {

// Adds a sub-octave oscillator locked to the input's rising zero crossings.
class OctaverEffect final : public DeviceNode {
public:
    OctaverEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.octave"; }
    const char* displayName() const override { return "Octaver"; }

private:
    // Step in cycles per frame until a period is measured: one cycle every 50 frames.
    static constexpr float kStartIncrement = 0.02f;

    double sampleRate_ = 48000.0;
    float subPhase_ = 0.0f;
    // Kept across blocks so that a crossing on a block's first frame is still seen.
    float previousInput_ = 0.0f;
    int32_t crossings_ = 0;
    int32_t framesSinceCrossing_ = 0;
    float subIncrement_ = kStartIncrement;
    dsp::Smoother mix_{kMixGlide};
};

} // namespace vireon::engine
