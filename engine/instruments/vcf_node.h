#pragma once

#include "engine/dsp/state_variable_filter.h"
#include "engine/node.h"

namespace vireon::engine {

// Low-, high- or band-pass state-variable filter over input 0, its cutoff
// moved in octaves by the control in input 1.
class VcfNode final : public DeviceNode {
public:
    VcfNode();
    ~VcfNode() override;

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.mod.vcf"; }
    const char* displayName() const override { return "Filter"; }
    bool reads_module_signals() const override { return true; }
    bool writes_mono() const override { return true; }

private:
    dsp::StateVariableFilter filter_;
};

} // namespace vireon::engine
