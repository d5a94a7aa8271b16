#pragma once

#include "engine/instruments/patch.h"
#include "engine/node.h"
#include "model/ids.h"
#include "model/records.h"
#include "model/tempo_map.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vireon::services {

using EffectModules = std::map<model::Uuid, std::uint32_t>;
using MacroOverrides = std::map<model::Uuid, std::map<std::string, double>>;

// Splits "module:knob" at the first colon; without one the module part is empty.
bool split_knob_key(const std::string& key, std::string* modulePart, std::string* knobId);

// "voice" routes each voice copy's notes; the playable patch sets it on every
// copy, so it is neither a parameter nor an automation target.
bool is_voice_routing_knob(const std::string& knobId);

// Selects the module of `patch` that a key's module part and knob id name;
// never for a voice routing knob.
bool find_instrument_target(const engine::Patch& patch, const std::string& modulePart,
                            const std::string& knobId, const engine::NodeSpec** module,
                            std::uint32_t* knobIndex);

// Every module a key moves: the one find_instrument_target selects and, when
// that is a keyboard and the knob is not its output, the other keyboards that
// answer the same notes (pitch, gate and velocity of one keyboard are one
// keyboard to the user: its "Only note" must hold for all three). Empty when
// the key names nothing.
std::vector<const engine::NodeSpec*> instrument_target_modules(const engine::Patch& patch,
                                                               const std::string& modulePart,
                                                               const std::string& knobId);

// The module id and knob index that an instrument knob key names. `patch` is
// the instrument as built; when null the instrument is built here from its
// name and configuration, without sound files. Outputs are written only on
// success; a missing `knobIndex` fails.
bool resolve_instrument_target(const std::string& instrumentName, const nlohmann::json& config,
                               const std::string& key, std::uint32_t* knobIndex,
                               const engine::Patch* patch = nullptr,
                               std::uint32_t* moduleId = nullptr);

// Appends the knob events of the track's effect and instrument automation lanes.
// `instrument` is the track's instrument as built; null when it has none.
void add_automation_events(const model::Track& track, const engine::Patch* instrument,
                           const EffectModules& effectModules, const model::TempoMap& tempo,
                           double sampleRate, std::vector<engine::TimedEvent>& events,
                           std::vector<std::string>& warnings);

// Fixed knob values the track's macros give its effects.
MacroOverrides macro_overrides(const model::Track& track, std::vector<std::string>& warnings);

} // namespace vireon::services
