#pragma once

#include "engine/node.h"

namespace vireon::engine {

// Three-band compressor whose bands always add back up to the input.
class MultibandCompressorEffect final : public DeviceNode {
public:
    MultibandCompressorEffect();

    const char* typeId() const override { return "vireon.multibandcompressor"; }
    const char* displayName() const override { return "Multiband Compressor"; }
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

private:
    double sampleRate_ = 48000.0;
    float lowA_[2] = {0.0f, 0.0f}, lowB_[2] = {0.0f, 0.0f};   // two one-poles at the low split
    float highP_[2] = {0.0f, 0.0f}, highQ_[2] = {0.0f, 0.0f}; // two one-poles at the high split
    float envelope_[3] = {0.0f, 0.0f, 0.0f};                  // low, mid, high
};

} // namespace vireon::engine
