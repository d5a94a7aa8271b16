#pragma once

#include "engine/node.h"

namespace vireon::engine {

// amount x input + offset; with nothing plugged in, a constant.
class AttenuverterNode final : public DeviceNode {
public:
    AttenuverterNode();
    ~AttenuverterNode() override;

    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.mod.attenuverter"; }
    const char* displayName() const override { return "Attenuverter"; }
    bool reads_module_signals() const override { return true; }
    bool writes_mono() const override { return true; }
};

} // namespace vireon::engine
