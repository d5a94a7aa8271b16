#pragma once

#include "engine/instruments/patch.h"

namespace vireon::engine {

// The patch that is built and played: one copy of `source` per voice (1..8),
// each keyboard, sampler and FM module told its voice number, the copies summed
// through a mixer tree whose levels carry the square root of the voice count,
// into the "Level" attenuverter (`level`), then "Echo" and "Room" when `effects`
// is on.
// `levelModuleId`, when given, receives the id of the "Level" module.
Patch make_playable_patch(const Patch& source, float level, bool effects, int voices,
                          int* levelModuleId);

} // namespace vireon::engine
