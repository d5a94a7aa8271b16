#pragma once

#include "app/project/editor.h"
#include "app/project/paths.h"
#include "app/project/result.h"

#include <string>
#include <vector>

namespace vireon::app::project {

// Instrument Rack layers (the "layers" and "level" of an "Instrument Rack"
// track's instrument configuration), a rack turned into a custom
// instrument, and rack files (".virrack") that carry a track's effect chain.

// The configuration of the Instrument Rack on that track, or null.
const model::JsonValue* rack_config(const Editor& editor, const std::string& track_id,
                                    model::Uuid* parsed = nullptr);

// The rack as the views read it: the level (1 when not given) and the layers
// in order, each with its instrument ("" when not named) and gain (1 when not
// given); a layer that is no object is left out.
struct RackLayer {
    std::string instrument;
    double gain = 1.0;
};
struct RackLayers {
    double level = 1.0;
    std::vector<RackLayer> layers;
};
// Refused silently for a track without an Instrument Rack.
Result<RackLayers> rack_layers(const Editor& editor, const std::string& track_id);

Result<> add_rack_layer(const Editor& editor, const std::string& track_id,
                        const std::string& instrument);
// Lanes of the layers after it move down with them; its own go.
Result<> remove_rack_layer(const Editor& editor, const std::string& track_id, int index);
// Lanes follow their layers.
Result<> move_rack_layer(const Editor& editor, const std::string& track_id, int from, int to);
// Gains and the level are held in 0..2.
Result<> set_rack_layer_gain(const Editor& editor, const std::string& track_id, int index,
                             double gain);
Result<> set_rack_layer_instrument(const Editor& editor, const std::string& track_id, int index,
                                   const std::string& instrument);
Result<> set_rack_level(const Editor& editor, const std::string& track_id, double level);

// Makes the rack the track's custom instrument "Custom: <name>" (`name`
// comes trimmed) in one step; layers naming no built-in instrument are left
// out, which is reported as a problem.
Result<> save_rack_as_zano(const Editor& editor, const std::string& track_id,
                           const std::string& name);

// Whether `path` holds a readable rack file (the one kind a rack write replaces).
bool is_rack_file(const std::string& path);
// The path rule of rack files: ".virrack", written only over a rack file.
PathRule rack_file_rule(PathUse use);
// `check` refuses paths the caller may not use.
Result<> save_rack_file(const Editor& editor, const std::string& track_id,
                        const std::string& path, const PathCheck& check);
// Adds the file's effects to the end of the track's chain as one step,
// skipping effect types this version does not know; the number added.
Result<int> load_rack_file(const Editor& editor, const std::string& track_id,
                           const std::string& path, const PathCheck& check);

} // namespace vireon::app::project
