#pragma once

#include "engine/node.h"

#include <memory>
#include <vector>

namespace vireon::engine::testing {

// The effects the tests create by id: one list (effect_registry.cpp) that the
// contract, the knob tables and the family tests all read.
struct EffectFactory {
    const char* typeId;
    std::unique_ptr<DeviceNode> (*make)();
};

const std::vector<EffectFactory>& effect_registry();

// Looks a factory up by device id; null when none is registered.
const EffectFactory* find_effect(const char* typeId);

} // namespace vireon::engine::testing
