/*
 * Declares a noise module whose signal comes from one xorshift generator, a member of the node, so
 * two nodes never share their progress.
 */
#pragma once

#include "engine/dsp/xorshift.h"
#include "engine/node.h"

namespace vireon::engine {

// White noise; every reset restarts the same sequence.
class NoiseNode final : public DeviceNode {
public:
    NoiseNode();
    ~NoiseNode() override;

    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.mod.noise"; }
    const char* displayName() const override { return "Noise"; }
    bool reads_module_signals() const override { return true; }
    bool writes_mono() const override { return true; }

    // Xorshift never leaves an all-zero state, so the seed has to be non-zero.
    static constexpr uint32_t kSeed = 2463534242u;

private:
    dsp::Xorshift32 random_{kSeed};
};

} // namespace vireon::engine
