#pragma once

#include "app/project/editor.h"
#include "app/project/result.h"
#include "engine/node.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vireon::engine {
struct Patch;
} // namespace vireon::engine

namespace vireon::app::project {

// The instrument of a track: choosing it, replacing its settings, stepping
// through the built-in instruments, a patch file as a custom instrument, the
// catalogue and the parameters of a track's instrument. Audio tracks play no
// instrument; an unknown track or a call that changes nothing is refused
// silently.

// A known name (or "" for none) with its default settings, as one step.
Result<> set_track_instrument(const Editor& editor, const std::string& track_id,
                              const std::string& name);
// Text that is not a JSON object is refused and the settings are kept.
Result<> set_track_instrument_config(const Editor& editor, const std::string& track_id,
                                     const std::string& config_json);
// A custom instrument's settings as one step labelled `label`: where the
// track plays another instrument it is named `name` in the same step, so no
// undo leaves it naming a custom instrument without its graph. A value that
// is not a JSON object is refused.
Result<> set_track_custom_instrument(const Editor& editor, const std::string& track_id,
                                     const std::string& name, nlohmann::json config,
                                     const std::string& label);
// The next built-in instrument; after the last, none; from none or any other
// kind, the first.
Result<> cycle_track_instrument(const Editor& editor, const std::string& track_id);

// Reads the patch file at `path` (trimmed) and puts it on the track as a
// custom instrument. The value: the sentence that says it loaded. `check`
// may refuse the path before anything is read.
Result<std::string> load_patch_file_into_track(const Editor& editor, const std::string& track_id,
                                               const std::string& path, const PathCheck& check);
// Puts a loaded patch on the track as a custom instrument named after the
// patch (or `fallback_name`), refused with the reason when it cannot play.
// Putting the same patch again is done without a step.
Result<> apply_patch_file(const Editor& editor, const std::string& track_id,
                          const engine::Patch& patch, const std::string& fallback_name);

// Every instrument a track can play with its presets: the built-in patches
// in their order, then the Sampler and the Drum Rack.
struct CataloguePreset {
    std::string name;
    std::vector<std::string> tags;
};
struct CatalogueInstrument {
    std::string name;
    std::string category;
    std::vector<CataloguePreset> presets;
};
std::vector<CatalogueInstrument> instrument_catalogue();

// One parameter of a track's instrument. Keys are a knob id ("cutoff_hz"),
// or a module prefix and a knob id: "pad36:gain", "racklevel:amount",
// "layer1:amount".
struct InstrumentParameter {
    std::string key;
    std::string name; // "Cutoff", "Pad 36 Gain", "Layer 1 Amount"
    std::string unit;
    double min = 0.0;
    double max = 0.0;
    double defaultValue = 0.0;
    engine::KnobKind kind = engine::KnobKind::Continuous;
    bool automated = false; // an instrument lane with points moves it
};

// The parameters of the track's instrument, built with its sounds from
// `samples_dir`, each key once; of a rack's level and layers only the gain.
std::vector<InstrumentParameter> instrument_parameters(const model::Track& track,
                                                       const std::string& samples_dir);
// The parameter that key names (`automated` left false), or none.
std::optional<InstrumentParameter> find_instrument_parameter(const model::Track& track,
                                                             const std::string& key,
                                                             const std::string& samples_dir);
// Stores the value, held in the parameter's range, in the settings' "params".
Result<> set_instrument_parameter(const Editor& editor, const std::string& track_id,
                                  const std::string& key, double value,
                                  const std::string& samples_dir);

} // namespace vireon::app::project
