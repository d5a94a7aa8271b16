#pragma once

#include "engine/instruments/patch.h"

#include <string>
#include <vector>

namespace vireon::engine {

// The 289 built-in instruments in list order, built anew on every call; the
// caller owns the result.
std::vector<Patch> builtin_patches();

// One list built on first use and shared read-only by every later caller.
const std::vector<Patch>& shared_builtin_patches();

// `patch` with its category replaced by `category`.
Patch with_category(std::string category, Patch patch);

// A patch of one FM module ("FM synth", id 0, the output) carrying `knobs`.
Patch make_fm_patch(const char* name, KnobMap knobs);

} // namespace vireon::engine
