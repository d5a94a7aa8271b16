#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vireon::engine {

// A named set of knob values for one effect; knobs not named keep their defaults.
struct EffectPreset {
    std::string deviceId;
    uint32_t number = 1; // copied with the record; nothing reads it
    std::string name;    // unique among the presets of one effect only
    std::string author;
    std::vector<std::string> tags; // lower case; the first is the effect's family word
    std::map<std::string, double> knobs;
};

// The factory presets in catalogue-table order, built once on first use.
const std::vector<EffectPreset>& builtin_effect_presets();

// Appends the factory presets, in order, to `out`.
void build_builtin_effect_presets(std::vector<EffectPreset>& out);

EffectPreset make_effect_preset(const char* deviceId, const char* name,
                                std::vector<std::string> tags, std::map<std::string, double> knobs);

} // namespace vireon::engine
