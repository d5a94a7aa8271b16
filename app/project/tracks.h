#pragma once

#include "app/project/editor.h"
#include "app/project/result.h"

#include <string>

namespace vireon::app::project {

// Tracks and the mixer: adding, copying, removing and renaming tracks, mute,
// solo, volume, pan, group routing, sends and the master volume. Ids are the
// text of model ids; an unknown track or a value that changes nothing is
// refused silently.

// New tracks at the end, named "Track N" (N from the track count on),
// "Audio N", "GROUP N" or "RETURN N" (N from 1), the first name no track bears.
Result<model::Uuid> add_track(const Editor& editor);
Result<model::Uuid> add_audio_track(const Editor& editor);
Result<model::Uuid> add_group_track(const Editor& editor);
Result<model::Uuid> add_return_track(const Editor& editor);
// A copy at the end with new ids ("<name> N", N from 2); its lanes and macros
// follow the copy's devices.
Result<model::Uuid> duplicate_track(const Editor& editor, const std::string& track_id);
Result<> remove_track(const Editor& editor, const std::string& track_id);
// `name` comes trimmed; a blank name is refused.
Result<> rename_track(const Editor& editor, const std::string& track_id, const std::string& name);

Result<> set_track_muted(const Editor& editor, const std::string& track_id, bool muted);
Result<> set_track_solo(const Editor& editor, const std::string& track_id, bool solo);
// The loudest a track's or the master's volume fader goes.
constexpr double kMaxMixerVolume = 1.5;

// Rounded to 0.01 and held in 0..kMaxMixerVolume.
Result<> set_track_volume(const Editor& editor, const std::string& track_id, double volume);
// Rounded to 0.01 and held in -1..1.
Result<> set_track_pan(const Editor& editor, const std::string& track_id, double pan);
// An empty text, or one that is no id, routes to the master; an id must name
// a group track that does not already sum into this one.
Result<> set_track_group(const Editor& editor, const std::string& track_id,
                         const std::string& group_id);
// The send level, rounded to 0.01 and held in 0..1; 0 removes an audible send.
Result<> set_track_send(const Editor& editor, const std::string& track_id,
                        const std::string& return_id, double level);
// Pre or pan on a send not made yet is kept at level 0.
Result<> set_track_send_pre(const Editor& editor, const std::string& track_id,
                            const std::string& return_id, bool pre);
// Held in -1..1.
Result<> set_track_send_pan(const Editor& editor, const std::string& track_id,
                            const std::string& return_id, double pan);
// Rounded to 0.01 and held in 0..kMaxMixerVolume.
Result<> set_master_volume(const Editor& editor, double volume);

} // namespace vireon::app::project
