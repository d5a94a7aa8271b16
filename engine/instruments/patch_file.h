#pragma once

#include "engine/instruments/patch.h"

#include <cstddef>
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

// The most modules a patch document may hold ("the patch has more than 4096
// modules"), far above any patch made by hand: reading a patch, building it
// and showing it in the node editor stay bounded in time and memory, also
// where a step of the build compares every module or cable with the others.
// The name is cut to core::kMaxNameCharacters.
inline constexpr std::size_t kMaxPatchModules = 4096;

// Reads a patch document; `insideGraphDocument` also accepts "vireon-graph".
// `out` changes only on success. `error` and `warnings` may be null.
bool patch_from_json(std::string_view text, Patch& out, std::string* error,
                     std::vector<std::string>* warnings, bool insideGraphDocument);

// Reads a regular file of at most core::kMaxPatchBytes; "cannot open <path>"
// otherwise (with ": the file is too large" past the bound).
bool load_patch_file(const std::filesystem::path& path, Patch& out, std::string* error,
                     std::vector<std::string>* warnings);
bool save_patch_file(const std::filesystem::path& path, const Patch& patch, std::string* error);

} // namespace vireon::engine
