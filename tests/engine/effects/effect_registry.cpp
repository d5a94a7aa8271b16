#include "effect_registry.h"

#include <cstring>

namespace vireon::engine::testing {

std::vector<EffectFactory>& effect_registry() {
    static std::vector<EffectFactory> registry;
    return registry;
}

const EffectFactory* find_effect(const char* typeId) {
    for (const EffectFactory& f : effect_registry())
        if (std::strcmp(f.typeId, typeId) == 0) return &f;
    return nullptr;
}

} // namespace vireon::engine::testing
