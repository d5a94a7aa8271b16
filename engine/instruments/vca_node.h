#pragma once

#include "engine/node.h"

namespace vireon::engine {

// Scales the audio in input 0 by its level and by the control in input 1.
class VcaNode final : public DeviceNode {
public:
    VcaNode();
    ~VcaNode() override;

    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.mod.vca"; }
    const char* displayName() const override { return "Amplifier"; }
    bool reads_module_signals() const override { return true; }
    bool writes_mono() const override { return true; }
};

} // namespace vireon::engine
