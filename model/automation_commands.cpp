/*
 * Applies and undoes edits to a track's automation lanes. Each apply copies the lanes its target
 * matches, with their positions, and then calls the project's own primitive; revert throws away
 * whatever matches now and puts the copies back. Save and restore must therefore use the same
 * match, or undo would drop lanes it never saved or leave edited ones beside the old. Merging
 * changes only what a later apply will do and leaves the saved lanes alone, so one undo goes back
 * to before the first merged edit.
 */
#include "model/automation_commands.h"

#include "model/command_support.h"

namespace vireon::model {

using detail::same_class;
using detail::track_of;

namespace {

// Finds the track, and for a Device lane its device, before any change.
void check_target(Project& project, const Uuid& trackId, AutomationTargetKind kind,
                  const Uuid& deviceId) {
    // The track is looked up for every kind of lane. The device's index is not used; the call is
    // there for the lookup itself.
    const Track& track = track_of(project, trackId);
    if (kind == AutomationTargetKind::Device) index_of_device(track, deviceId);
}

// Walks the list from the front, so the saved positions ascend, as restore_lanes needs. With no
// match the result is empty, and undo then only removes what the edit created.
template <class Predicate>
SavedLanes save_lanes(const Track& track, Predicate&& wanted) {
    SavedLanes saved;
    for (std::size_t i = 0; i < track.automation.size(); ++i)
        if (wanted(track.automation[i])) saved.lanes.emplace_back(i, track.automation[i]);
    return saved;
}

// The lambda holds references to the arguments, which is fine because save_lanes uses it only
// during this call.
SavedLanes save_matching(const Track& track, AutomationTargetKind kind, const Uuid& deviceId,
                         const std::string& key) {
    return save_lanes(
        track, [&](const AutomationLane& lane) { return lane.matches(kind, deviceId, key); });
}

// The automation primitives touch only the lanes that match their target, so
// taking out the matching lanes and putting the saved ones back at their old
// positions (ascending) restores the lane list exactly.
template <class Predicate>
void restore_lanes(Project& project, EditKey key, const Uuid& trackId, const SavedLanes& saved,
                   Predicate&& touched) {
    // Goes from the back because a removal shifts the lanes behind it: with matches at 1 and 3,
    // lane 3 goes first and index 1 still names the right lane.
    const auto& lanes = track_of(project, trackId).automation;
    for (std::size_t i = lanes.size(); i-- > 0;)
        if (touched(lanes[i])) project.removeAutomationLane(key, trackId, i);
    // Front to back, each insert finds the lanes before it already in place. Lanes saved from 1
    // and 3 of four go into the remaining two at 1, then at 3, which is the end by then.
    for (const auto& [position, lane] : saved.lanes)
        project.insertAutomationLane(key, trackId, position, lane);
}

// Must be given the same kind, device and key as the save_matching call that filled the saved
// lanes.
void restore_matching(Project& project, EditKey key, const Uuid& trackId, AutomationTargetKind kind,
                      const Uuid& deviceId, const std::string& laneKey, const SavedLanes& saved) {
    restore_lanes(project, key, trackId, saved, [&](const AutomationLane& lane) {
        return lane.matches(kind, deviceId, laneKey);
    });
}

} // namespace

// The copy is taken after the check and before the change; a redo takes it afresh.
void SetAutomationPointCommand::apply(Project& project, EditKey key) {
    check_target(project, trackId_, kind_, deviceId_);
    saved_ = save_matching(track_of(project, trackId_), kind_, deviceId_, key_);
    project.setAutomationPoint(key, trackId_, kind_, deviceId_, key_, beat_, value_);
}
void SetAutomationPointCommand::revert(Project& project, EditKey key) {
    restore_matching(project, key, trackId_, kind_, deviceId_, key_, saved_);
}
std::string SetAutomationPointCommand::label() const {
    return "Automate " + lane_display_name(kind_, key_);
}
// Merges only edits of the same point, with the beat compared exactly. Values 0.2, 0.5 and 0.9 set
// in turn at beat 4 become one command that sets 0.9, and undo returns to the state before 0.2.
bool SetAutomationPointCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetAutomationPointCommand>(next);
    if (!other || other->trackId_ != trackId_ || other->kind_ != kind_ ||
        other->deviceId_ != deviceId_ || other->key_ != key_ || other->beat_ != beat_)
        return false;
    value_ = other->value_;
    return true;
}

// Replays the moves in order, each erasing at its old beat before setting at the new one. With the
// steps swapped, a move that changes only the value, from beat 4 to beat 4, would erase the point
// it had just set.
void MoveAutomationPointCommand::apply(Project& project, EditKey key) {
    check_target(project, trackId_, kind_, deviceId_);
    saved_ = save_matching(track_of(project, trackId_), kind_, deviceId_, key_);
    for (const Move& move : moves_) {
        project.eraseAutomationPoint(key, trackId_, kind_, deviceId_, key_, move.fromBeat);
        project.setAutomationPoint(key, trackId_, kind_, deviceId_, key_, move.toBeat, move.value);
    }
}
void MoveAutomationPointCommand::revert(Project& project, EditKey key) {
    restore_matching(project, key, trackId_, kind_, deviceId_, key_, saved_);
}
// Merges only when the next move starts exactly where the last one ended: 1 to 2 takes in 2 to 3,
// but not 5 to 6. The constructor puts in one move and merging only adds, so front and back always
// exist.
bool MoveAutomationPointCommand::mergeWith(const Command& next) {
    const auto* other = same_class<MoveAutomationPointCommand>(next);
    if (!other || other->trackId_ != trackId_ || other->kind_ != kind_ ||
        other->deviceId_ != deviceId_ || other->key_ != key_ ||
        other->moves_.front().fromBeat != moves_.back().toBeat)
        return false;
    moves_.insert(moves_.end(), other->moves_.begin(), other->moves_.end());
    return true;
}

// If no lane matches, nothing is saved and undo has nothing to put back.
void EraseAutomationPointCommand::apply(Project& project, EditKey key) {
    saved_ = save_matching(track_of(project, trackId_), kind_, deviceId_, key_);
    project.eraseAutomationPoint(key, trackId_, kind_, deviceId_, key_, beat_);
}
void EraseAutomationPointCommand::revert(Project& project, EditKey key) {
    restore_matching(project, key, trackId_, kind_, deviceId_, key_, saved_);
}

// Saves whole lanes, not just points, since the new points may replace everything the lane held.
void SetAutomationCommand::apply(Project& project, EditKey key) {
    check_target(project, trackId_, kind_, deviceId_);
    saved_ = save_matching(track_of(project, trackId_), kind_, deviceId_, key_);
    project.setAutomation(key, trackId_, kind_, deviceId_, key_, points_);
}
void SetAutomationCommand::revert(Project& project, EditKey key) {
    restore_matching(project, key, trackId_, kind_, deviceId_, key_, saved_);
}

namespace {
// Matches the device's lanes whatever their key. The id is captured by value because the lambda
// outlives this call's parameter.
auto device_lanes(const Uuid& deviceId) {
    return [deviceId](const AutomationLane& lane) {
        return lane.kind == AutomationTargetKind::Device && lane.deviceId == deviceId;
    };
}
} // namespace

// One device can have several lanes with others between them; the saved positions let undo weave
// them back in.
void RemoveDeviceAutomationCommand::apply(Project& project, EditKey key) {
    saved_ = save_lanes(track_of(project, trackId_), device_lanes(deviceId_));
    project.removeDeviceAutomation(key, trackId_, deviceId_);
}
void RemoveDeviceAutomationCommand::revert(Project& project, EditKey key) {
    restore_lanes(project, key, trackId_, saved_, device_lanes(deviceId_));
}

} // namespace vireon::model
