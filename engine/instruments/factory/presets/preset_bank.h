#pragma once

#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/patch.h"

#include <optional>
#include <string>

namespace vireon::engine {

// Where a preset's knob id lands: the first module of the instrument, in module
// order, whose device's knob table has exactly that id, with that knob's range
// and default.
struct PresetKnobTarget {
    const NodeSpec* module;
    float min;
    float max;
    float defaultValue;

    // The module's own value of the knob: its setting, else the default.
    double own_value(const std::string& id) const;
};
std::optional<PresetKnobTarget> find_preset_knob_target(const Patch& instrument,
                                                        const std::string& id);

// The built-in presets of one instrument as the bank "Factory" (tag
// "factory"), in list order; no presets for a name the list lacks.
PresetBank factory_bank(const std::string& instrument);

// Checks a bank against its built-in instrument: known instrument, presets of
// that instrument with distinct non-empty names, every knob on some module and
// inside its range. False with the first problem found in `error` (may be null).
bool validate_bank(const PresetBank& bank, std::string* error);

// Whether the first module of `instrument` (in module order) whose device has
// the knob `id` takes `value`: the range is inclusive and compared in the
// knob's own single precision. False with the reason in `message` otherwise.
bool check_preset_knob(const Patch& instrument, const std::string& id, double value,
                       std::string* message);

} // namespace vireon::engine
