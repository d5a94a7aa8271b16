#include "effect_registry.h"

#include "engine/instruments/device_registry.h"

#include <cstring>

namespace vireon::engine::testing {

// The devices every effect test runs: the production registry's Effect rows, so
// an effect joins the contract by being registered.
const std::vector<EffectFactory>& effect_registry() {
    static const std::vector<EffectFactory> registry = [] {
        std::vector<EffectFactory> effects;
        for (const DeviceRegistryEntry& row : device_registry())
            if (std::strcmp(row.category, "Effect") == 0) effects.push_back({row.id, row.factory});
        return effects;
    }();
    return registry;
}

const EffectFactory* find_effect(const char* typeId) {
    for (const EffectFactory& f : effect_registry())
        if (std::strcmp(f.typeId, typeId) == 0) return &f;
    return nullptr;
}

} // namespace vireon::engine::testing
