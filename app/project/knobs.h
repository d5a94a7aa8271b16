#pragma once

#include "engine/node.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The names a stepped knob's description gives its values: "0 = sine
// (pure), 1 = triangle" names 0 "sine" and 1 "triangle". A name runs from the
// "=" to the next bracket, comma, full stop or semicolon and has at most three
// words; a longer one is a sentence, not a name. A knob of more than 17 values
// (a note number) names none, nor does one that is not stepped.
using KnobValueNames = std::vector<std::pair<int, std::string>>;
KnobValueNames knob_value_names(const engine::KnobSpec& knob);
KnobValueNames knob_value_names(std::string_view description, double min, double max);

} // namespace vireon::app::project
