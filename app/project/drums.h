#pragma once

#include "app/project/editor.h"
#include "app/project/result.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace vireon::app::project {

// The Drum Rack's pads (notes 36..51, under "pads" in a "Drum Rack" track's
// instrument configuration), kits put on a track, slicing a Sampler's sound
// into pads, and the Sampler's sound and knobs.

// The facade's check of a sound of the samples folder: "" when it can be
// played, else the sentence that says why not.
using SoundCheck = std::function<std::string(const std::string& file_name)>;

Result<> set_pad(const Editor& editor, const std::string& track_id, int note,
                 const std::string& file_name, const SoundCheck& check);
Result<> clear_pad(const Editor& editor, const std::string& track_id, int note);
// Keys are the Sampler's knobs, held in their ranges; a choke group is whole.
Result<> set_pad_parameter(const Editor& editor, const std::string& track_id, int note,
                           const std::string& key, double value);

// Puts a kit's pads on the track as one undo step labelled `undo_text`,
// making it a Drum Rack first when it is not one; both kit doors (a kit
// file, the Content Library) end here.
Result<> play_kit(const Editor& editor, const model::Uuid& track_id, nlohmann::json pads,
                  const std::string& undo_text);

// A Sampler track's sound cut into 1..16 pads (evenly, or at its
// transients) on the same track turned Drum Rack, as one step. The sound is
// read from `samples_dir`.
Result<> slice_to_drum_rack(const Editor& editor, const std::string& track_id, int slice_count,
                            bool use_transients, const std::string& samples_dir);

// An empty file name leaves the Sampler without a sound.
Result<> set_sampler_sample(const Editor& editor, const std::string& track_id,
                            const std::string& file_name, const SoundCheck& check);
Result<> set_sampler_parameter(const Editor& editor, const std::string& track_id,
                               const std::string& key, double value);

} // namespace vireon::app::project
