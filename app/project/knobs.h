#pragma once

#include "engine/node.h"

#include <optional>
#include <span>
#include <string>

namespace vireon::app::project {

// The knob table of a device type ("vireon.delay", "vireon.mod.sampler"),
// empty for an unknown type. Tables are static: each type is looked up once.
std::span<const engine::KnobSpec> knob_table(const std::string& typeId);

// Whether the type is one of the effects a chain can hold.
bool is_effect_type(const std::string& typeId);

// `value` held in the range of the device type's knob `key`; none for a key
// that is not one of its knobs or a value that is not a finite number.
std::optional<double> clamped_knob_value(const std::string& typeId, const std::string& key,
                                         double value);

} // namespace vireon::app::project
