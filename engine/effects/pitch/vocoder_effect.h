#pragma once

#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

namespace vireon::engine {

// Splits the input into 4 to 12 logarithmically spaced bands, lets each band
// follow its own envelope (an expander per band) and weights the bands by a
// vowel shape.
class VocoderEffect final : public DeviceNode {
public:
    VocoderEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.vocoder"; }
    const char* displayName() const override { return "Vocoder"; }

    static constexpr int kMaxBands = 12;
    static constexpr int kVowels = 5;
    struct Vowel {
        const char* name;
        float gains[kMaxBands];
    };
    static const Vowel kVowelTable[kVowels];

    // Band gains of a vowel position in [0, 1], interpolated between table rows.
    static void vowel_gains(float vowel, float gains[kMaxBands]);
    // Highest band edge for a sample rate.
    static double top_edge(double sampleRate);

private:
    double sampleRate_ = 48000.0;
    float lowL_[kMaxBands] = {};
    float highL_[kMaxBands] = {};
    float lowR_[kMaxBands] = {};
    float highR_[kMaxBands] = {};
    float envelope_[kMaxBands] = {};
    dsp::Smoother mix_{kMixGlide};
};

} // namespace vireon::engine
