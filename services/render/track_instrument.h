#pragma once

#include "engine/instruments/patch.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vireon::services {

// Builds a track's instrument from its name and configuration: a custom
// instrument ("Custom: ..."), "Sampler", "Drum Rack", "Instrument Rack" with
// layers, a factory patch, then a preset variant. On failure `out` is left as
// it was and `error` (when given) says why; things skipped go to `warnings`.
// Sound files are read from `samplesDir`, which may be empty.
// `fadingLayers` names rack layers (by the identity their gain stage's uuid
// carries, see rack_layer_identity) that have left the rack while they may
// still sound: an "Instrument Rack" keeps them after its own layers at gain 0,
// so that a live rebuild fades them out instead of cutting them.
bool build_track_instrument(const std::string& name, const nlohmann::json& config,
                            const std::filesystem::path& samplesDir, engine::Patch& out,
                            std::vector<std::string>* warnings = nullptr,
                            std::string* error = nullptr,
                            const std::vector<std::string>* fadingLayers = nullptr);

// The identity of an "Instrument Rack" layer of `instrument`, the
// `occurrence`-th layer of that instrument in its rack (from 0). Its modules'
// uuids start with it and its gain stage's uuid is it followed by "/gain".
std::string rack_layer_identity(const std::string& instrument, int occurrence);
// The instrument named by a rack layer identity; empty when it is not one.
std::string rack_layer_instrument(const std::string& identity);

// Why a track's instrument cannot be built, in the words of a mix that plays
// it silent, or "" when it can. Reads no sound file: the kinds that play
// sound files are built whatever their sounds.
std::string instrument_problem(const std::string& name, const nlohmann::json& config);

// The configuration a track gets with a newly chosen instrument.
nlohmann::json default_instrument_config(const std::string& name);

// Sampler, Drum Rack, a custom instrument or a factory patch name.
bool is_known_instrument(const std::string& name);

// Exactly "Sampler" and "Drum Rack".
bool instrument_uses_samples(const std::string& name);

// Sets each knob on the first module whose device has it; a knob no module
// has is dropped with a warning.
void apply_instrument_knobs(engine::Patch& patch, const std::map<std::string, double>& knobs,
                            std::vector<std::string>* warnings);

// The member `key` of an object when it is a JSON number, else `fallback`.
double config_number(const nlohmann::json& config, const std::string& key, double fallback);
// The member when it is a JSON string, else the empty text.
std::string config_text(const nlohmann::json& config, const std::string& key);
// The member when it is a JSON boolean, else false.
bool config_bool(const nlohmann::json& config, const std::string& key);

} // namespace vireon::services
