#pragma once

// The patch document as a JSON object, for the readers and writers of this
// folder that extend it (graph documents). Include from .cpp files only.

#include "engine/instruments/patch.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vireon::engine::patch_detail {

// The object that patch_to_json writes.
nlohmann::json patch_object(const Patch& patch);

// patch_from_json on a parsed document (an object). `out` changes only on success.
bool patch_from_object(const nlohmann::json& document, Patch& out, std::string* error,
                       std::vector<std::string>* warnings, bool insideGraphDocument);

} // namespace vireon::engine::patch_detail
