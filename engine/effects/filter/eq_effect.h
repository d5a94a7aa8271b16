#pragma once

#include "engine/dsp/biquad.h"
#include "engine/node.h"

#include <array>

namespace vireon::engine {

struct EffectBlock;

// Four-band equaliser: low shelf, two bells and a high shelf in series.
class EqEffect final : public DeviceNode {
public:
    static constexpr int kKnobCount = 13;

    EqEffect();

    const char* typeId() const override { return "vireon.eq"; }
    const char* displayName() const override { return "EQ"; }
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

private:
    // Frames between two designs of the bands while a knob moves.
    static constexpr int kGlideStride = 16;

    void update_coefficients();
    void process_moving(const EffectBlock& block, AudioBuffer& out);

    double sampleRate_ = 48000.0;
    std::array<dsp::BiquadCoefficients, 4> stages_{};
    std::array<std::array<dsp::BiquadState, 2>, 4> state_{};
    std::array<bool, 4> flat_{}; // the band passes its input unchanged
    std::array<float, kKnobCount> lastKnobs_{};
    bool coefficientsValid_ = false;
    float outputGain_ = 1.0f;
};

} // namespace vireon::engine
