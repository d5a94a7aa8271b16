#pragma once

#include "app/project/editor.h"
#include "app/project/result.h"
#include "app/project/samples.h"

#include <string>

namespace vireon::app::project {

// Sounds of the samples folder put into the song: audio clips, and sounds
// dropped on any kind of track.

// A clip on an audio track at `start_beats` (thousandths, from 0) that lasts
// the sound's seconds under the tempos from its start on (at least a quarter
// beat), named after the file without its extension.
Result<model::Uuid> add_audio_clip(const Editor& editor, const std::string& track_id,
                                   const std::string& file_name, double start_beats,
                                   SampleShelf& samples);

// A sound dropped on a track: an audio clip, the first free Drum Rack pad
// (notes 36..51), the Sampler's sound, or a new Sampler playing it, in one
// step. Refused for a sound that cannot be read or a Drum Rack without a
// free pad.
Result<> drop_sample(const Editor& editor, const std::string& track_id,
                     const std::string& file_name, double start_beats, SampleShelf& samples);

} // namespace vireon::app::project
