#pragma once

#include "services/content/kit_manifest.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace vireon::app::project {

// A Drum Rack pad's configuration entry: the kit pad's settings, start and
// end included, playing `sample` (a name in the samples folder).
nlohmann::json kit_pad_config(const services::KitPad& pad, const std::string& sample);

// What placing a kit's sounds in the samples folder gave.
struct PlacedKit {
    nlohmann::json pads = nlohmann::json::array(); // the Drum Rack's "pads"
    std::vector<std::string> missing;              // kit sounds not found
    std::vector<std::string> renamed;              // "<wished> as <name>"
};

// Copies each pad's sound into `samples_dir` (or finds it there already) and
// makes its pad entry; the one path both kit doors (a kit file, the Content
// Library) take. `source_of` gives a pad's sound file, or "" when it has
// none the door accepts. A sound goes under its own name, or
// "<note>_<name>" when another sound of this kit took that name (and, with
// `note_prefix_first`, when the samples folder holds another sound of it),
// else under a free numbered name, which is noted in `renamed`.
PlacedKit place_kit_sounds(const std::vector<services::KitPad>& kit_pads,
                           const std::function<std::string(const services::KitPad&)>& source_of,
                           const std::string& samples_dir, bool note_prefix_first);

} // namespace vireon::app::project
