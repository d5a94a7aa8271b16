/*
 * Resolves preset knob ids to modules of an instrument and checks presets and whole banks against
 * the knob ranges. Ranges come from a table cached on first use, filled by creating one device per
 * registry entry. validate_bank finds the built-in instrument, then sends each knob through
 * check_preset_knob, which relies on find_preset_knob_target for the module and range.
 * factory_bank goes the other way and collects an instrument's built-in presets into a bank.
 */
#include "engine/instruments/factory/presets/preset_bank.h"

#include "core/fail_with.h"
#include "engine/instruments/device_registry.h"
#include "engine/instruments/factory/builtin_patches.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace vireon::engine {
namespace {

using core::fail_with;

struct KnobRange {
    std::string id;
    float min;
    float max;
    float defaultValue;
};

struct DeviceKnobs {
    std::string device;
    std::vector<KnobRange> knobs; // the device's table, in table order
};

// The knob tables of every registered device, read once from devices made for
// the purpose, so that a check creates no device.
const std::vector<DeviceKnobs>& device_knob_tables() {
    static const std::vector<DeviceKnobs> kTables = [] {
        std::vector<DeviceKnobs> tables;
        for (const DeviceRegistryEntry& entry : device_registry()) {
            // The device lives for this one pass of the loop, so its id and ranges are copied into
            // the table.
            const std::unique_ptr<DeviceNode> device = entry.factory();
            DeviceKnobs table{device->typeId(), {}};
            for (const KnobSpec& spec : device->knobs.specs()) {
                table.knobs.push_back({spec.id, spec.min, spec.max, spec.defaultValue});
            }
            tables.push_back(std::move(table));
        }
        return tables;
    }();
    return kTables;
}

// The first row of the first registered device with that id, as create_device
// would find it; null when no device has the id or its table lacks the knob.
const KnobRange* find_device_knob(std::string_view device, const std::string& id) {
    for (const DeviceKnobs& table : device_knob_tables()) {
        if (table.device != device) continue;
        for (const KnobRange& knob : table.knobs) {
            if (knob.id == id) return &knob;
        }
        // The search ends at the first table with this device id, even if a later entry with the
        // same id has the knob.
        return nullptr;
    }
    return nullptr;
}

// The value as the knob will hold it, inside the float bounds. A value beyond
// any float (or NaN) is out of every range.
bool in_knob_range(double value, float min, float max) {
    // The comparison is negated so that NaN, which fails every comparison, is rejected too. It
    // also has to precede the cast, since converting a double beyond float's range is undefined.
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return false;
    // Rounding first lets a limit written in decimal pass: against a minimum of 0.1f, about
    // 0.1000000015, the double 0.1 would be too small, but as a float it equals the minimum.
    const float stored = static_cast<float>(value);
    return min <= stored && stored <= max;
}

// "%f": six decimals, every digit before the point (1e300 has 301 of them).
std::string fixed(double value) {
    // The first call only measures the length, so no fixed buffer can cut the number short. The
    // second is given one byte more for the terminator, which lands on the string's own.
    const int length = std::snprintf(nullptr, 0, "%f", value);
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%f", value);
    return text;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

PresetBank factory_bank(const std::string& instrument) {
    PresetBank bank;
    bank.instrument = instrument;
    bank.name = "Factory";
    bank.author = "Vireon";
    bank.tags = {"factory"};
    for (const PatchPreset& preset : builtin_presets()) {
        if (preset.patch == instrument) bank.presets.push_back(preset);
    }
    return bank;
}

// A knob the module does not set falls back to the device's default, so `id` should be the one
// this target was found with.
double PresetKnobTarget::own_value(const std::string& id) const {
    const auto it = module->knobs.find(id);
    return it != module->knobs.end() ? it->second : static_cast<double>(defaultValue);
}

// The result points into `instrument`, so the patch must outlive it and its node list must not
// change meanwhile. Modules whose device is unregistered or lacks the knob are passed over.
std::optional<PresetKnobTarget> find_preset_knob_target(const Patch& instrument,
                                                        const std::string& id) {
    for (const NodeSpec& module : instrument.nodes) {
        if (const KnobRange* knob = find_device_knob(module.device, id)) {
            return PresetKnobTarget{&module, knob->min, knob->max, knob->defaultValue};
        }
    }
    return std::nullopt;
}

bool check_preset_knob(const Patch& instrument, const std::string& id, double value,
                       std::string* message) {
    const std::optional<PresetKnobTarget> knob = find_preset_knob_target(instrument, id);
    if (!knob) return fail_with(message, "this instrument has no knob called " + quoted(id));
    if (in_knob_range(value, knob->min, knob->max)) return true;
    if (message != nullptr) {
        *message = "knob " + quoted(id) + " = " + fixed(value) + " is outside its range (" +
                   fixed(knob->min) + ".." + fixed(knob->max) + ")";
    }
    return false;
}

// Stops at the first problem, going through presets in order and, within one, instrument, name,
// duplicates, then knobs. A bank without presets passes if its instrument is known. Tags and
// authors are not looked at.
bool validate_bank(const PresetBank& bank, std::string* error) {
    const Patch* instrument = nullptr;
    for (const Patch& patch : shared_builtin_patches()) {
        if (patch.name == bank.instrument) {
            instrument = &patch;
            break;
        }
    }
    if (instrument == nullptr) {
        return fail_with(error,
                         "this bank is for an unknown instrument " + quoted(bank.instrument));
    }
    // Pointers to the names are enough because the bank is not changed during the check.
    std::vector<const std::string*> seen;
    for (const PatchPreset& preset : bank.presets) {
        if (preset.patch != bank.instrument) {
            return fail_with(error, "preset " + quoted(preset.name) + " is for " +
                                        quoted(preset.patch) + ", not " + quoted(bank.instrument));
        }
        if (preset.name.empty()) return fail_with(error, "a preset has no name");
        for (const std::string* name : seen) {
            if (*name == preset.name) {
                return fail_with(error, "two presets share the name " + quoted(preset.name));
            }
        }
        seen.push_back(&preset.name);
        for (const auto& [id, value] : preset.knobs) {
            // check_preset_knob has already written the reason into `error`.
            if (!check_preset_knob(*instrument, id, value, error)) return false;
        }
    }
    return true;
}

} // namespace vireon::engine
