#pragma once

#include "engine/node.h"

#include <memory>
#include <vector>

namespace vireon::engine::testing {

// Every effect class registers a factory here (VIREON_REGISTER_EFFECT in any
// test file), so that one harness can run every effect through one contract.
struct EffectFactory {
    const char* typeId;
    std::unique_ptr<DeviceNode> (*make)();
};

std::vector<EffectFactory>& effect_registry();

struct EffectRegistrar {
    EffectRegistrar(const char* typeId, std::unique_ptr<DeviceNode> (*make)()) {
        effect_registry().push_back({typeId, make});
    }
};

// Looks a factory up by device id; null when none is registered.
const EffectFactory* find_effect(const char* typeId);

} // namespace vireon::engine::testing

#define VIREON_REGISTER_EFFECT(Class, id)                                                          \
    static const ::vireon::engine::testing::EffectRegistrar registrar_##Class {                    \
        id, []() -> std::unique_ptr<::vireon::engine::DeviceNode> {                                \
            return std::make_unique<Class>();                                                      \
        }                                                                                          \
    }
