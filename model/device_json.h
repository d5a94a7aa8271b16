#pragma once

#include "model/ids.h"
#include "model/records.h"

#include <nlohmann/json_fwd.hpp>

#include <set>
#include <string>
#include <string_view>

namespace vireon::model {

// A copy of every member of `object` whose name is not in `known`.
nlohmann::json extras_from_json(const nlohmann::json& object, const std::set<std::string>& known);

// The id text under `key` when it parses; otherwise a freshly generated id.
Uuid id_from_json(const nlohmann::json& value, std::string_view key);

// Device, note-effect and macro objects. A reader returns false with one
// message through `error` (when given); after a failure `out` is partly
// filled and is to be discarded. A member of a type that cannot be converted
// fails the read with a "the file is damaged: ..." message.
bool device_from_json(const nlohmann::json& value, Device& out, std::string* error);
nlohmann::json device_to_json(const Device& device);

bool note_effect_from_json(const nlohmann::json& value, NoteEffect& out, std::string* error);
nlohmann::json note_effect_to_json(const NoteEffect& effect);

bool macro_from_json(const nlohmann::json& value, Macro& out, std::string* error);
nlohmann::json macro_to_json(const Macro& macro);

} // namespace vireon::model
