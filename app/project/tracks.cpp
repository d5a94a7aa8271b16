/*
 * Adds, copies, removes and routes tracks and sets their mixer and send values, all through
 * commands given to the editor. The setters follow one path: find the track by its id text, round
 * and clamp the value, refuse when it equals what is stored, and otherwise run the command.
 * Refusing unchanged values keeps empty steps out of the undo history. New tracks get their id
 * before the command is made, so that the caller can be told which track was added. Group routing
 * is checked for loops before it is stored, since groups can sit inside other groups.
 */
#include "app/project/tracks.h"

#include "model/track_commands.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vireon::app::project {

namespace {

// Rounded to 0.01, halves away from zero; no value for a number that is not finite.
std::optional<double> mixerHundredths(double value) {
    // Mixer values thus compare equal after small movements: 0.126 becomes 0.13, and both 0.801
    // and 0.799 become 0.8.
    if (!std::isfinite(value)) return std::nullopt;
    return std::round(value * 100.0) / 100.0;
}

bool trackNameTaken(const model::Project& project, const std::string& name) {
    return std::any_of(project.tracks.begin(), project.tracks.end(),
                       [&](const model::Track& t) { return t.name == name; });
}

// `prefix` followed by the smallest number from `first` that no track bears.
std::string freeTrackName(const model::Project& project, const std::string& prefix,
                          std::size_t first) {
    // Ends because the project has a finite number of tracks. With "Audio 1" and "Audio 3"
    // present, counting from 1 gives "Audio 2", so gaps are filled.
    for (std::size_t n = first;; ++n) {
        std::string name = prefix + std::to_string(n);
        if (!trackNameTaken(project, name)) return name;
    }
}

// Null when the track has no send to that target; the send setters treat this case differently
// from one another.
const model::Send* sendToReturn(const model::Track& track, const model::Uuid& target) {
    for (const model::Send& send : track.sends)
        if (send.target == target) return &send;
    return nullptr;
}

const model::Track* trackWithUuid(const model::Project& project, const model::Uuid& id) {
    for (const model::Track& track : project.tracks)
        if (track.id == id) return &track;
    return nullptr;
}

// True when routing `track` into `group` would make the track sum into itself.
bool groupRoutesBackTo(const model::Project& project, const model::Uuid& track,
                       const model::Uuid& group) {
    // The groups already visited, so that the walk ends even if the stored routing is circular.
    std::set<model::Uuid> seen;
    // Climbs from the group through its parents; a nil id means the master has been reached. If A
    // sits in B, routing B into A walks from A to B, meets the track and returns true.
    for (model::Uuid at = group; !model::is_nil(at);) {
        // The first pass compares the group itself, which also rules out routing a track into
        // itself.
        if (at == track) return true;
        if (!seen.insert(at).second) return true; // a loop already stored
        const model::Track* next = trackWithUuid(project, at);
        // A parent that is not in the project ends the chain, so no loop can come from it.
        if (next == nullptr) return false;
        at = next->groupId;
    }
    return false;
}

// New ids for the copy, its clips, notes and devices; lanes and macros that
// name one of the source's devices name the copy's device instead.
void renewTrackIds(model::Track& copy) {
    // Sends and the group id are left alone, so the copy keeps the routing of its source.
    copy.id = model::generate_uuid();
    for (model::Clip& clip : copy.clips) {
        clip.id = model::generate_uuid();
        for (model::Note& note : clip.notes) note.id = model::generate_uuid();
    }
    // Old device ids to new ones. It must be complete before lanes and macros are updated, since
    // they refer to devices by the old ids.
    std::map<model::Uuid, model::Uuid> devices;
    for (model::Device& device : copy.devices) {
        const model::Uuid fresh = model::generate_uuid();
        devices.emplace(device.id, fresh);
        device.id = fresh;
    }
    // An id that is not one of the track's own devices stays as it is.
    auto remap = [&](model::Uuid& id) {
        auto found = devices.find(id);
        if (found != devices.end()) id = found->second;
    };
    // Lanes of other kinds do not target a device, so their device id is not touched.
    for (model::AutomationLane& lane : copy.automation)
        if (lane.kind == model::AutomationTargetKind::Device) remap(lane.deviceId);
    for (model::Macro& macro : copy.macros)
        for (model::MacroTarget& target : macro.targets) remap(target.deviceId);
}

// A new track of `kind` named `name`; with a label, as its own undo step.
Result<model::Uuid> addNamedTrack(const Editor& editor, const std::string& name,
                                  model::TrackKind kind, const std::string& label = {}) {
    // Made here and not by the command, so that it can be returned to the caller.
    const model::Uuid id = model::generate_uuid();
    // Captures by reference, which works because both branches below use it before the function
    // returns.
    auto add = [&] { editor.execute(std::make_unique<model::AddTrackCommand>(id, name, kind)); };
    if (label.empty())
        add();
    else
        editor.transaction(label, add);
    return id;
}

// The track with that id text and the return id parsed from `return_id`.
struct SendAt {
    model::Uuid trackId;
    model::Uuid returnId;
    const model::Track* track = nullptr;
};

// The shared first step of the send setters. No value comes back when the track is unknown or the
// return id does not parse. The track pointer is meant for comparing with the stored send before
// the command runs.
std::optional<SendAt> sendAt(const Editor& editor, const std::string& track_id,
                             const std::string& return_id) {
    SendAt at;
    at.track = editor.track(track_id, &at.trackId);
    if (at.track == nullptr || !model::parse_uuid(return_id, at.returnId)) return std::nullopt;
    return at;
}

} // namespace

// Adding and removing

Result<model::Uuid> add_track(const Editor& editor) {
    const model::Project& project = editor.document();
    // Numbering starts after the track count, whatever the kinds: with three tracks the first
    // candidate is "Track 4", and "Track 5" follows if that is taken.
    return addNamedTrack(editor, freeTrackName(project, "Track ", project.tracks.size() + 1),
                         model::TrackKind::Midi);
}

Result<model::Uuid> add_audio_track(const Editor& editor) {
    // Unlike in add_track, counting starts at 1, so the number of other tracks does not matter.
    return addNamedTrack(editor, freeTrackName(editor.document(), "Audio ", 1),
                         model::TrackKind::Audio);
}

Result<model::Uuid> add_group_track(const Editor& editor) {
    return addNamedTrack(editor, freeTrackName(editor.document(), "GROUP ", 1),
                         model::TrackKind::Group, "Add group");
}

Result<model::Uuid> add_return_track(const Editor& editor) {
    return addNamedTrack(editor, freeTrackName(editor.document(), "RETURN ", 1),
                         model::TrackKind::Return, "Add return");
}

Result<model::Uuid> duplicate_track(const Editor& editor, const std::string& track_id) {
    const model::Track* source = editor.track(track_id);
    if (source == nullptr) return refused();
    // A full copy, so clips, devices and mixer values come along; renewTrackIds must run before it
    // is added, or two tracks would share ids.
    model::Track copy = *source;
    renewTrackIds(copy);
    // "Bass" is copied as "Bass 2", or "Bass 3" if that name is taken. Copying "Bass 2" gives
    // "Bass 2 2", because the number is not parsed.
    copy.name = freeTrackName(editor.document(), source->name + " ", 2);
    // Read before the copy is moved into the command.
    const model::Uuid copyId = copy.id;
    editor.execute(std::make_unique<model::AddTrackCommand>(std::move(copy)));
    return copyId;
}

Result<> remove_track(const Editor& editor, const std::string& track_id) {
    model::Uuid uuid;
    if (editor.track(track_id, &uuid) == nullptr) return refused();
    return editor.run(std::make_unique<model::RemoveTrackCommand>(uuid));
}

Result<> rename_track(const Editor& editor, const std::string& track_id, const std::string& name) {
    model::Uuid uuid;
    const model::Track* track = editor.track(track_id, &uuid);
    // An empty name is refused. A name that another track bears is accepted, as names need not be
    // unique.
    if (track == nullptr || name.empty() || name == track->name) return refused();
    return editor.run(std::make_unique<model::RenameTrackCommand>(uuid, name));
}

// Mixer

Result<> set_track_muted(const Editor& editor, const std::string& track_id, bool muted) {
    model::Uuid uuid;
    const model::Track* track = editor.track(track_id, &uuid);
    // Setting the state a track already has is refused, so a repeated call adds no step.
    if (track == nullptr || track->muted == muted) return refused();
    return editor.run(std::make_unique<model::SetTrackMutedCommand>(uuid, muted));
}

Result<> set_track_solo(const Editor& editor, const std::string& track_id, bool solo) {
    model::Uuid uuid;
    const model::Track* track = editor.track(track_id, &uuid);
    if (track == nullptr || track->solo == solo) return refused();
    return editor.run(std::make_unique<model::SetTrackSoloCommand>(uuid, solo));
}

Result<> set_track_volume(const Editor& editor, const std::string& track_id, double volume) {
    model::Uuid uuid;
    const model::Track* track = editor.track(track_id, &uuid);
    const std::optional<double> value = mixerHundredths(volume);
    if (track == nullptr || !value) return refused();
    // Clamped after rounding, so a value just outside the range ends exactly on its edge.
    const double clamped = std::clamp(*value, 0.0, kMaxMixerVolume);
    // Compared in the stored form: moving from 0.8 to 0.801 rounds back to 0.8 and changes
    // nothing.
    if (clamped == track->volume) return refused();
    return editor.run(std::make_unique<model::SetTrackVolumeCommand>(uuid, clamped));
}

Result<> set_track_pan(const Editor& editor, const std::string& track_id, double pan) {
    model::Uuid uuid;
    const model::Track* track = editor.track(track_id, &uuid);
    const std::optional<double> value = mixerHundredths(pan);
    if (track == nullptr || !value) return refused();
    // A pan of -1.5 is stored as -1; values out of range are held, not refused.
    const double clamped = std::clamp(*value, -1.0, 1.0);
    if (clamped == track->pan) return refused();
    return editor.run(std::make_unique<model::SetTrackPanCommand>(uuid, clamped));
}

Result<> set_track_group(const Editor& editor, const std::string& track_id,
                         const std::string& group_id) {
    model::Uuid uuid;
    const model::Track* track = editor.track(track_id, &uuid);
    if (track == nullptr) return refused();
    model::Uuid group;
    // The target is checked just when the text is an id; other text skips these checks.
    if (model::parse_uuid(group_id, group)) {
        const model::Track* target = trackWithUuid(editor.document(), group);
        // The order matters: the target must exist before its kind is read, and the walk for loops
        // comes last.
        if (target == nullptr || target->kind != model::TrackKind::Group ||
            groupRoutesBackTo(editor.document(), uuid, group))
            return refused();
    }
    // Choosing the group the track is already in is refused.
    if (group == track->groupId) return refused();
    return editor.run(std::make_unique<model::SetTrackGroupCommand>(uuid, group));
}

// Sends

Result<> set_track_send(const Editor& editor, const std::string& track_id,
                        const std::string& return_id, double level) {
    const std::optional<SendAt> at = sendAt(editor, track_id, return_id);
    const std::optional<double> value = mixerHundredths(level);
    if (!at || !value) return refused();
    const double clamped = std::clamp(*value, 0.0, 1.0);
    const model::Send* send = sendToReturn(*at->track, at->returnId);
    // A missing send counts as level 0, so setting 0 where there is no send is refused, while 0.25
    // runs the command.
    if (clamped == (send != nullptr ? send->level : 0.0)) return refused();
    return editor.run(
        std::make_unique<model::SetTrackSendCommand>(at->trackId, at->returnId, clamped));
}

Result<> set_track_send_pre(const Editor& editor, const std::string& track_id,
                            const std::string& return_id, bool pre) {
    const std::optional<SendAt> at = sendAt(editor, track_id, return_id);
    if (!at) return refused();
    const model::Send* send = sendToReturn(*at->track, at->returnId);
    // Here a missing send does not count as having a state, so the command runs even when pre is
    // false.
    if (send != nullptr && send->pre == pre) return refused();
    return editor.run(
        std::make_unique<model::SetTrackSendPreCommand>(at->trackId, at->returnId, pre));
}

Result<> set_track_send_pan(const Editor& editor, const std::string& track_id,
                            const std::string& return_id, double pan) {
    const std::optional<SendAt> at = sendAt(editor, track_id, return_id);
    // The pan of a send is not rounded to hundredths as the track's pan is: 0.123 stays 0.123. It
    // must still be finite.
    if (!at || !std::isfinite(pan)) return refused();
    const double clamped = std::clamp(pan, -1.0, 1.0);
    const model::Send* send = sendToReturn(*at->track, at->returnId);
    // As with pre, just an existing send can make the call a repeat; without one, even a pan of 0
    // runs the command.
    if (send != nullptr && send->pan == clamped) return refused();
    return editor.run(
        std::make_unique<model::SetTrackSendPanCommand>(at->trackId, at->returnId, clamped));
}

Result<> set_master_volume(const Editor& editor, double volume) {
    const std::optional<double> value = mixerHundredths(volume);
    if (!value) return refused();
    // The same rounding and upper limit as for a track, but compared with the master volume of the
    // document, so no track lookup is needed.
    const double clamped = std::clamp(*value, 0.0, kMaxMixerVolume);
    if (clamped == editor.document().masterVolume) return refused();
    return editor.run(std::make_unique<model::SetMasterVolumeCommand>(clamped));
}

} // namespace vireon::app::project
