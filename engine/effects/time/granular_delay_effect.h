#pragma once

#include "engine/dsp/delay_line.h"
#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"
#include "engine/node.h"

#include <array>

namespace vireon::engine {

// Up to 48 Hann-windowed grains read from a four-second line, scattered
// around a delay time by a deterministic hash, pitched and fed back.
class GranularDelayEffect final : public DeviceNode {
public:
    GranularDelayEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.granular"; }
    const char* displayName() const override { return "Granular Delay"; }

    static constexpr int kMaxGrains = 48;

    // Scatter value in [0, 1] of the grain started as number `counter`.
    static float scatter(uint32_t counter);

private:
    struct Grain {
        bool active = false;
        double position = 0.0; // read position in line samples, kept inside the line
        double step = 1.0;
        int32_t age = 0;
        int32_t length = 1;
        // cos and sin of 2 pi age / length, advanced by rotation: the Hann
        // window without a cosine per grain and frame.
        double windowCos = 1.0, windowSin = 0.0;
        double rotateCos = 1.0, rotateSin = 0.0;
    };

    void clear_state();

    double sampleRate_ = 48000.0;
    dsp::FractionalDelayLine left_, right_;
    int32_t lineLength_ = 0;
    int32_t writeIndex_ = 0;
    std::array<Grain, kMaxGrains> grains_{};
    int activeGrains_ = 0;
    int32_t spawnCountdown_ = 0;
    uint32_t spawnCounter_ = 0;
    dsp::Smoother mix_{kMixGlide};
};

} // namespace vireon::engine
