#pragma once

#include <map>
#include <string>
#include <vector>

namespace vireon::engine {

// Named knob values for one built-in instrument. Knob ids are plain device
// knob ids; each reaches the first module, in the instrument's module order,
// whose device has a knob of exactly that id.
struct PatchPreset {
    std::string patch; // the instrument's name
    std::string name;  // "Default" for an instrument's own values
    std::string author = "Vireon";
    std::vector<std::string> tags;
    std::map<std::string, double> knobs;
};

// A named collection of presets for one instrument.
struct PresetBank {
    std::string instrument;
    std::string name;
    std::string author = "Vireon";
    std::vector<std::string> tags;
    std::vector<PatchPreset> presets;
};

// The instrument's own values: name "Default", the one tag "default", no knobs.
PatchPreset make_default_preset(const char* instrument);

PatchPreset make_patch_preset(const char* instrument, const char* name,
                              std::vector<std::string> tags, std::map<std::string, double> knobs);

// Every built-in preset: for each instrument in catalogue order its Default,
// then its variants. Builds a new list on every call; use builtin_presets().
std::vector<PatchPreset> build_builtin_presets();

// The built-in list, built once on first use from whichever thread comes
// first, then shared read-only (the same object on every call).
const std::vector<PatchPreset>& builtin_presets();

} // namespace vireon::engine
