#pragma once

#include "engine/instruments/patch.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::engine {

// A patch as a ".virpatch" JSON document ("format": "vireon-patch"). The
// recordings of sampler modules are never written; builders attach them.

// The document text: two-space indent, members in byte order, one final line
// feed. A knob that is not a finite number is written as the device's default.
std::string patch_to_json(const Patch& patch);

// Reads a patch document; `insideGraphDocument` also accepts "vireon-graph".
// `out` changes only on success. `error` and `warnings` may be null.
bool patch_from_json(std::string_view text, Patch& out, std::string* error,
                     std::vector<std::string>* warnings, bool insideGraphDocument);

// Reads a regular file of bounded size; "cannot open <path>" otherwise.
bool load_patch_file(const std::filesystem::path& path, Patch& out, std::string* error,
                     std::vector<std::string>* warnings);
bool save_patch_file(const std::filesystem::path& path, const Patch& patch, std::string* error);

} // namespace vireon::engine
