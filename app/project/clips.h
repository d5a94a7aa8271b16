#pragma once

#include "app/project/editor.h"
#include "app/project/paths.h"
#include "app/project/result.h"

#include <optional>
#include <string>

namespace vireon::app::project {

// Clips of the timeline and the notes inside MIDI clips. Positions are
// rounded to 1/1000 beat; ids are the text of model ids.

// Notes: pitch 0..127, velocity held in 1..127, start at least 0, a length
// above 0; the probability is held in 0..1.
Result<model::Uuid> add_note(const Editor& editor, const std::string& track_id,
                             const std::string& clip_id, int pitch, int velocity,
                             double start_beats, double length_beats);
Result<> remove_note(const Editor& editor, const std::string& track_id, const std::string& clip_id,
                     const std::string& note_id);
Result<> edit_note(const Editor& editor, const std::string& track_id, const std::string& clip_id,
                   const std::string& note_id, int pitch, int velocity, double start_beats,
                   double length_beats, double probability);
// Snaps note starts to multiples of grid_beats (at least 1/64 beat; another
// grid moves nothing) as one step; the number of notes moved.
Result<int> quantize_clip(const Editor& editor, const std::string& track_id,
                          const std::string& clip_id, double grid_beats);

// Clips.
Result<model::Uuid> add_empty_clip(const Editor& editor, const std::string& track_id,
                                   double start_beats, double length_beats);
// An empty target track id keeps the clip on its track.
Result<> move_clip(const Editor& editor, const std::string& track_id, const std::string& clip_id,
                   const std::string& to_track_id, double start_beats);
Result<> resize_clip(const Editor& editor, const std::string& track_id,
                     const std::string& clip_id, double length_beats);
// The right half's id; both halves at least a quarter beat long.
Result<model::Uuid> split_clip(const Editor& editor, const std::string& track_id,
                               const std::string& clip_id, double at_beats);
Result<> remove_clip(const Editor& editor, const std::string& track_id,
                     const std::string& clip_id);
Result<model::Uuid> duplicate_clip(const Editor& editor, const std::string& track_id,
                                   const std::string& clip_id);
// `name` comes trimmed.
Result<> set_clip_name(const Editor& editor, const std::string& track_id,
                       const std::string& clip_id, const std::string& name);
// Audio clips only.
Result<> set_clip_warp(const Editor& editor, const std::string& track_id,
                       const std::string& clip_id, bool warp);
// MIDI clips only, held in 0..1.
Result<> set_clip_swing(const Editor& editor, const std::string& track_id,
                        const std::string& clip_id, double swing);

// The clip clipboard: one clip, kept by the caller.
using ClipClipboard = std::optional<model::Clip>;
Result<> copy_clip(const Editor& editor, const std::string& track_id, const std::string& clip_id,
                   ClipClipboard& clipboard);
Result<> cut_clip(const Editor& editor, const std::string& track_id, const std::string& clip_id,
                  ClipClipboard& clipboard);
// A copy with new ids at `start_beats`.
Result<model::Uuid> paste_clip(const Editor& editor, const std::string& track_id,
                               double start_beats, const ClipClipboard& clipboard);

// Clip files (".virclip"). `check` refuses paths the caller may not use.
Result<> save_clip_to_file(const Editor& editor, const std::string& track_id,
                           const std::string& clip_id, const std::string& path,
                           const PathCheck& check);
Result<model::Uuid> paste_clip_from_file(const Editor& editor, const std::string& track_id,
                                         const std::string& path, double start_beats,
                                         const PathCheck& check);
// Whether `path` holds a readable clip file (the one kind a clip write replaces).
bool is_clip_file(const std::string& path);
// The path rule of clip files: ".virclip", written only over a clip file.
PathRule clip_file_rule(PathUse use);

// Where the song's last clip ends, in beats; 0 without clips.
double clips_end_beats(const model::Project& project);

// A 4-bar starter pattern after the track's last clip (drums, bass or lead
// by the track's name), giving an instrument to a track without one.
Result<> add_pattern(const Editor& editor, const std::string& track_id);

} // namespace vireon::app::project
