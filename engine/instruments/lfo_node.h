#pragma once

#include "engine/dsp/xorshift.h"
#include "engine/node.h"

namespace vireon::engine {

// Slow modulation source: sine, triangle, saw, square or random steps, its
// phase restarted by a rising trigger in input 0.
class LfoNode final : public DeviceNode {
public:
    LfoNode();
    ~LfoNode() override;

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.mod.lfo"; }
    const char* displayName() const override { return "LFO"; }
    bool reads_module_signals() const override { return true; }
    bool writes_mono() const override { return true; }
    void skip_rest(int64_t frames) override;

    static constexpr uint32_t kSeed = 12345u;

private:
    double sampleRate_ = 48000.0;
    double phase_ = 0.0;
    float heldValue_ = 0.0f;
    dsp::Xorshift32 random_{kSeed};
    bool lastTrigger_ = false;
    double lastIncrement_ = 0.0; // phase step of the last block run
};

} // namespace vireon::engine
