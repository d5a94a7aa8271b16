#pragma once

#include "engine/node.h"

namespace vireon::engine {

// Peak compressor with makeup, parallel mix and an optional sidechain key.
class CompressorEffect final : public DeviceNode {
public:
    CompressorEffect();

    const char* typeId() const override { return "vireon.compressor"; }
    const char* displayName() const override { return "Compressor"; }
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

    bool supportsSidechain() const override { return true; }
    // Keeps the pointer and counts; the caller keeps the samples alive.
    void setSidechainInput(const float* data, size_t frames, uint32_t channels,
                           int64_t firstFrame = 0) override;

private:
    double sampleRate_ = 48000.0;
    float envelope_ = 0.0f;
    const float* sidechain_ = nullptr;
    uint64_t sidechainFrames_ = 0;
    uint32_t sidechainChannels_ = 2;
    int64_t sidechainFirst_ = 0;
};

} // namespace vireon::engine
