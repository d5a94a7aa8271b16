#include "app/project/knobs.h"

#include "engine/instruments/device_registry.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace vireon::app::project {

std::span<const engine::KnobSpec> knob_table(const std::string& typeId) {
    static std::mutex mutex;
    static std::map<std::string, std::span<const engine::KnobSpec>> tables;
    const std::lock_guard<std::mutex> lock(mutex);
    auto found = tables.find(typeId);
    if (found != tables.end()) return found->second;
    // Knob tables are static per device type: one throw-away device per type.
    std::span<const engine::KnobSpec> table;
    if (std::unique_ptr<engine::DeviceNode> device = engine::create_device(typeId))
        table = device->knobs.specs();
    tables.emplace(typeId, table);
    return table;
}

bool is_effect_type(const std::string& typeId) {
    return engine::is_effect_device(typeId);
}

std::optional<double> clamped_knob_value(const std::string& typeId, const std::string& key,
                                         double value) {
    if (!std::isfinite(value)) return std::nullopt;
    for (const engine::KnobSpec& knob : knob_table(typeId)) {
        if (key != knob.id) continue;
        if (value > knob.max) return static_cast<double>(knob.max);
        if (value < knob.min) return static_cast<double>(knob.min);
        return value;
    }
    return std::nullopt;
}

} // namespace vireon::app::project
