#pragma once

#include "model/edit_key.h"
#include "model/records.h"

#include <optional>
#include <string>
#include <vector>

namespace vireon::model {

// One undoable edit. `apply` may run again after `revert` (redo) and looks its
// targets up afresh each time; `revert` runs only on the project exactly as
// the last `apply` left it. Commands hold ids, values and saved state, never
// pointers into the project.
class Command {
public:
    virtual ~Command() = default;
    virtual void apply(Project& project, EditKey key) = 0;
    virtual void revert(Project& project, EditKey key) = 0;
    virtual std::string label() const = 0;
    // Absorbs `next` (just applied, of exactly this class and target) so that
    // this step stands for both. The default never merges.
    virtual bool mergeWith(const Command& next);
};

// Linear lookups shared by the commands; each throws std::invalid_argument
// with the matching "no ... with that id" message.
std::size_t index_of_track(const Project& project, const Uuid& trackId);
std::size_t index_of_clip(const Track& track, const Uuid& clipId);
std::size_t index_of_device(const Track& track, const Uuid& deviceId);
std::size_t index_of_note_effect(const Track& track, const Uuid& effectId);
std::size_t index_of_note(const Clip& clip, const Uuid& noteId);

// A copy of the points of the track's first matching lane, or no value.
std::optional<std::vector<AutomationPoint>> lane_points(const Project& project, const Uuid& trackId,
                                                        AutomationTargetKind kind,
                                                        const Uuid& deviceId,
                                                        const std::string& key);

// "track volume", "track pan", otherwise the key.
std::string lane_display_name(AutomationTargetKind kind, const std::string& key);

} // namespace vireon::model
