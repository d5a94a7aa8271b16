#pragma once

// Shared by the document readers and writers of this folder only: include it
// from .cpp files, never from a public header (it pulls in the JSON library).

#include "model/document_io.h"
#include "model/json_value.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vireon::model {
struct Clip;
}

namespace vireon::model::file_detail {

// Kept members for a record: an empty object stays the allocation-free default.
inline JsonValue as_kept(nlohmann::json&& extras) {
    if (extras.is_object() && extras.empty()) return JsonValue();
    return JsonValue(std::move(extras));
}

// The base object of a writer: a copy of the kept members when they are an
// object, else an empty object.
inline nlohmann::json object_base(const JsonValue& extras) {
    return extras.is_object() ? extras.get() : nlohmann::json::object();
}

// How a clip reader treats notes, or control events, that share an id.
enum class DuplicateIds {
    Reject, // fail the read (a clip inside a project)
    Renew,  // give each repeat a fresh id, with a warning (a clip file)
};

// The clip object reader behind clip_object_from_json and the clip file.
bool clip_from_object(const nlohmann::json& value, Clip& out, std::string* error,
                      DuplicateIds duplicates, std::vector<std::string>* warnings);

} // namespace vireon::model::file_detail
