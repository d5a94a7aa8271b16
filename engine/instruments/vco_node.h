#pragma once

#include "engine/node.h"

namespace vireon::engine {

// Sine, triangle, band-limited saw or pulse at the pitch of input 0 (octaves
// from middle C), frequency-modulated by input 1.
class VcoNode final : public DeviceNode {
public:
    VcoNode();
    ~VcoNode() override;

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.mod.vco"; }
    const char* displayName() const override { return "Oscillator"; }
    void skip_rest(int64_t frames) override;
    bool reads_module_signals() const override { return true; }
    bool writes_mono() const override { return true; }

private:
    double sampleRate_ = 48000.0;
    double phase_ = 0.0;
    double lastIncrement_ = 0.0; // phase step of the last sample run
};

} // namespace vireon::engine
