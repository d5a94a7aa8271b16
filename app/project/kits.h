#pragma once

#include "app/project/editor.h"
#include "app/project/paths.h"
#include "app/project/result.h"

#include <string>
#include <vector>

namespace vireon::app::project {

// Kit files (".virkit"): a Drum Rack's pads with their sounds beside them.

// Whether `path` holds a kit file the reader takes (the one kind a kit
// write replaces); its sounds may also lie in `samples_dir`.
bool is_kit_file(const std::string& path, const std::string& samples_dir);
// The path rule of kit files: ".virkit", written only over a kit file.
PathRule kit_file_rule(PathUse use, const std::string& samples_dir);

// Writes the Drum Rack's pads that play a sound of `samples_dir`, their
// sounds named relative to the kit's folder, under `kit_name` (the track's
// name when empty). `check` refuses paths the caller may not write.
Result<> save_kit_file(const Editor& editor, const std::string& track_id, const std::string& path,
                       const std::string& kit_name, const std::string& samples_dir,
                       const PathCheck& check);

// Puts the kit at `path` on a MIDI track as one step (see play_kit), its
// sounds copied into `samples_dir` from beside the kit (or found there
// already). `check` refuses the kit's path and each sound's path the caller
// may not read. The number of pads placed; a problem when sounds are missing.
Result<int> load_kit_file(const Editor& editor, const std::string& track_id,
                          const std::string& path, const std::string& samples_dir,
                          const PathCheck& check_kit, const PathCheck& check_sound);

} // namespace vireon::app::project
