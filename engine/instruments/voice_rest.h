#pragma once

#include "engine/instruments/patch.h"

#include <cstdint>
#include <vector>

namespace vireon::engine {

// For each module of `patch` (in its order), the voice copy it belongs to when
// that copy may sleep while its envelopes and keyboards rest, else -1. A copy
// may sleep when nothing that runs by itself (oscillators, LFOs, noise, effects)
// reaches its output, or retriggers its envelopes, except through an envelope
// or note-driven module; the graph still checks at run time that it is silent.
std::vector<int32_t> voices_that_can_sleep(const Patch& patch);

} // namespace vireon::engine
