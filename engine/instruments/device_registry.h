#pragma once

#include "engine/node.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::engine {

// One row of the device registry. `id` is the key lookups compare; it equals
// the typeId() of the device the factory makes (the registry's tests hold the
// two together).
struct DeviceRegistryEntry {
    const char* id;
    const char* category; // "Effect" or "Modular"
    std::unique_ptr<DeviceNode> (*factory)();
};

struct DeviceInfo {
    std::string id;
    std::string name;
    std::string category;

    bool operator==(const DeviceInfo&) const = default;
};

// Every registered device, effects first, in list order.
std::span<const DeviceRegistryEntry> device_registry();

// A new device of that id (exact, case-sensitive) with default knobs, not yet
// prepared; empty when no device has that id. Only the device asked for is
// constructed. Allocates: never call it on the audio thread.
std::unique_ptr<DeviceNode> create_device(std::string_view typeId);

// Whether the device of that id takes a sidechain input; false for unknown ids.
bool device_accepts_sidechain(std::string_view typeId);

// Id, display name and category of every registered device, in registry order.
std::vector<DeviceInfo> list_devices();

// Whether the id names a registered device of the category "Effect".
bool is_effect_device(std::string_view typeId);

// The 33 effect ids in catalogue order (the order of the effect list), built
// once.
const std::vector<std::string>& effect_ids_in_catalogue_order();

} // namespace vireon::engine
