/*
 * Declares a mixer node that adds no data members and overrides neither prepare nor reset; process
 * works from the knobs and the block's inputs.
 */
#pragma once

#include "engine/node.h"

namespace vireon::engine {

// Sums inputs 0 to 3, each at its own level.
class MixModule final : public DeviceNode {
public:
    MixModule();
    ~MixModule() override;

    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.mod.mixer"; }
    const char* displayName() const override { return "Mixer"; }
    bool reads_module_signals() const override { return true; }
    bool writes_mono() const override { return true; }
};

} // namespace vireon::engine
