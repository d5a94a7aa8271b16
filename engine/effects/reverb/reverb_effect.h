#pragma once

#include "engine/node.h"

#include <array>
#include <vector>

namespace vireon::engine {

// Algorithmic stereo reverb: eight parallel damped feedback combs and four
// series all-passes per side (Freeverb), after a mono pre-delay.
class ReverbEffect final : public DeviceNode {
public:
    static constexpr int kCombs = 8;
    static constexpr int kAllPasses = 4;

    ReverbEffect();

    const char* typeId() const override { return "vireon.reverb"; }
    const char* displayName() const override { return "Reverb"; }
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

    // Length of comb `index` of side `side` (0 left, 1 right); 0 before prepare.
    int comb_length(int side, int index) const {
        return static_cast<int>(combs_[side][index].buffer.size());
    }

private:
    struct Comb {
        std::vector<float> buffer;
        int index = 0;
        float store = 0.0f;
    };
    struct AllPass {
        std::vector<float> buffer;
        int index = 0;
    };

    double sampleRate_ = 48000.0;
    std::array<std::array<Comb, kCombs>, 2> combs_;
    std::array<std::array<AllPass, kAllPasses>, 2> allPasses_;
    std::vector<float> preDelay_;
    int preDelayIndex_ = 0;
};

} // namespace vireon::engine
