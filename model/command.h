#pragma once

#include "model/edit_key.h"
#include "model/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vireon::model {

// What an edit touched, so that listeners refresh only that. The track list
// rebuilds the one row of `track` when it is set, and every row otherwise; the
// live mix can apply a value change (`is_value`) to the running song and must
// rebuild it for a structural one.
enum class ChangeScope : std::int32_t {
    Structure = 0,   // the song's shape: tracks, devices, routing, instruments, automation
    TrackValue = 1,  // one track's fader, pan, mute, solo or send level
    DeviceValue = 2, // one knob of one device (or note effect) of one track
    Instrument = 3,  // one track's instrument settings (knobs, pads, layers)
    Clip = 4,        // one clip of one track: its place, name, warp, swing or notes
    Tempo = 5,       // tempo, time signatures or the loop
    MasterValue = 6, // the master fader or one knob of a master device
    Editor = 7,      // the editor's playhead and views: nothing heard changes
};

struct ChangeTarget {
    ChangeScope scope = ChangeScope::Structure;
    Uuid track;  // set when only this track's row changed
    Uuid device; // the device or note effect of a DeviceValue, the master device of a MasterValue
    Uuid clip;   // the clip of a Clip change

    bool is_structural() const { return scope == ChangeScope::Structure; }
    bool is_value() const {
        return scope == ChangeScope::TrackValue || scope == ChangeScope::DeviceValue ||
               scope == ChangeScope::MasterValue;
    }
    friend bool operator==(const ChangeTarget&, const ChangeTarget&) = default;
};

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
    // What the edit touches; structural unless the command says otherwise.
    virtual ChangeTarget target() const { return {}; }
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
