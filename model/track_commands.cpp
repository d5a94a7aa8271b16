/*
 * Carries out, undoes and joins the undoable edits for project settings, tracks and sends. Each
 * apply first stores in the command what its revert will need, then changes the project through a
 * Project method that takes the EditKey; revert passes the stored state back the same way. Where
 * mergeWith is defined, it takes the new value from the following command and leaves the stored
 * old one alone, so one revert of a merged step goes back to the state before its first command.
 * Apply must therefore run before revert, and running it again as a redo stores the old state
 * afresh.
 */
#include "model/track_commands.h"

#include "core/text_cap.h"
#include "model/command_support.h"

#include <nlohmann/json.hpp>

namespace vireon::model {

using detail::same_class;
using detail::track_of;

// Project settings.

void SetProjectNameCommand::apply(Project& project, EditKey key) {
    // The old name must be read before setName overwrites it; in the other order revert would
    // restore the new name.
    oldName_ = project.name;
    project.setName(key, name_);
}
void SetProjectNameCommand::revert(Project& project, EditKey key) {
    project.setName(key, oldName_);
}
// Returns false and changes nothing when next is of another class, so the two stay separate steps.
// On success oldName_ is left as it was: renaming A to B and then B to C becomes one step that
// applies C and reverts to A.
bool SetProjectNameCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetProjectNameCommand>(next);
    if (!other) return false;
    name_ = other->name_;
    return true;
}

void SetTempoCommand::apply(Project& project, EditKey key) {
    oldBpm_ = project.tempoBpm;
    project.setTempo(key, bpm_);
}
void SetTempoCommand::revert(Project& project, EditKey key) {
    project.setTempo(key, oldBpm_);
}
bool SetTempoCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetTempoCommand>(next);
    if (!other) return false;
    bpm_ = other->bpm_;
    return true;
}

// Both lists are saved and replaced as a pair, because setTempoTrack takes tempo and time
// signatures in one call. Saving only one would leave revert without the other.
void SetTempoTrackCommand::apply(Project& project, EditKey key) {
    oldTempo_ = project.tempoEvents;
    oldSignatures_ = project.timeSignatureEvents;
    project.setTempoTrack(key, tempo_, signatures_);
}
void SetTempoTrackCommand::revert(Project& project, EditKey key) {
    project.setTempoTrack(key, oldTempo_, oldSignatures_);
}
bool SetTempoTrackCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetTempoTrackCommand>(next);
    if (!other) return false;
    // An empty list in next means the tempo in force after this command, which is the first
    // event's. With tempo_ holding 120 and then 90 bpm, the merged list becomes a single event at
    // position 0 with 120 bpm. Copying the empty list instead would make a redo use the tempo from
    // before this command. If both lists are empty the result stays empty and is resolved when
    // applied.
    if (other->tempo_.empty() && !tempo_.empty()) {
        tempo_ = {TempoEvent{0, tempo_.front().bpm}};
    } else {
        tempo_ = other->tempo_;
    }
    signatures_ = other->signatures_;
    return true;
}

// The switch and both ends form one state, saved together and set in one call, so revert never
// restores an old start beside a new end.
void SetProjectLoopCommand::apply(Project& project, EditKey key) {
    oldEnabled_ = project.loopEnabled;
    oldStart_ = project.loopStartBeats;
    oldEnd_ = project.loopEndBeats;
    project.setLoop(key, enabled_, start_, end_);
}
void SetProjectLoopCommand::revert(Project& project, EditKey key) {
    project.setLoop(key, oldEnabled_, oldStart_, oldEnd_);
}
bool SetProjectLoopCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetProjectLoopCommand>(next);
    if (!other) return false;
    enabled_ = other->enabled_;
    start_ = other->start_;
    end_ = other->end_;
    return true;
}

// Takes a snapshot of all four editor values, even if only one of them differs, since
// setEditorState writes them as a group.
void SetEditorStateCommand::apply(Project& project, EditKey key) {
    oldPlayhead_ = project.editorPlayheadBeats;
    oldViewStart_ = project.timelineViewStartBeats;
    oldScroll_ = project.sessionViewScroll;
    oldView_ = project.activeView;
    project.setEditorState(key, playhead_, viewStart_, scroll_, view_);
}
void SetEditorStateCommand::revert(Project& project, EditKey key) {
    project.setEditorState(key, oldPlayhead_, oldViewStart_, oldScroll_, oldView_);
}
bool SetEditorStateCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetEditorStateCommand>(next);
    if (!other) return false;
    playhead_ = other->playhead_;
    viewStart_ = other->viewStart_;
    scroll_ = other->scroll_;
    view_ = other->view_;
    return true;
}

void SetMasterVolumeCommand::apply(Project& project, EditKey key) {
    oldVolume_ = project.masterVolume;
    project.setMasterVolume(key, volume_);
}
void SetMasterVolumeCommand::revert(Project& project, EditKey key) {
    project.setMasterVolume(key, oldVolume_);
}
bool SetMasterVolumeCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetMasterVolumeCommand>(next);
    if (!other) return false;
    volume_ = other->volume_;
    return true;
}

// Tracks.

AddTrackCommand::AddTrackCommand(const Uuid& id, std::string name, TrackKind kind) {
    // Only id, name and kind are given here; the other fields of the track keep the defaults of
    // Track.
    track_.id = id;
    track_.name = core::capped_text(std::move(name));
    track_.kind = kind;
}
void AddTrackCommand::apply(Project& project, EditKey key) {
    // The position is taken again at each apply, so the track always goes to the end. With three
    // tracks present position_ is 3, and revert removes index 3. track_ stays in the command, so a
    // redo inserts a track with the same id and later commands that hold that id still find it.
    position_ = project.tracks.size();
    project.insertTrack(key, position_, track_);
}
// Removes by position, not by id, so the track list must be back in the order apply left it: edits
// made afterwards have to be undone first.
void AddTrackCommand::revert(Project& project, EditKey key) {
    project.removeTrack(key, position_);
}

void RemoveTrackCommand::apply(Project& project, EditKey key) {
    // The index is kept in a local until removeTrack has returned, so position_ does not change if
    // the lookup or the removal throws.
    const std::size_t position = index_of_track(project, trackId_);
    removed_ = project.removeTrack(key, position);
    position_ = position;
}
// Inserts the whole saved track at its old index, so the tracks behind it move back to the places
// they had.
void RemoveTrackCommand::revert(Project& project, EditKey key) {
    project.insertTrack(key, position_, removed_);
}

void RenameTrackCommand::apply(Project& project, EditKey key) {
    // The lookup comes first, so a missing track throws before the project or oldName_ is touched.
    oldName_ = track_of(project, trackId_).name;
    project.renameTrack(key, trackId_, name_);
}
void RenameTrackCommand::revert(Project& project, EditKey key) {
    project.renameTrack(key, trackId_, oldName_);
}
bool RenameTrackCommand::mergeWith(const Command& next) {
    const auto* other = same_class<RenameTrackCommand>(next);
    // Renames of two different tracks must stay apart: this command holds one id and one old name,
    // so a merge would lose the other track's rename.
    if (!other || other->trackId_ != trackId_) return false;
    name_ = other->name_;
    return true;
}

void SetTrackInstrumentCommand::apply(Project& project, EditKey key) {
    oldPatch_ = track_of(project, trackId_).instrumentPatch;
    project.setTrackInstrument(key, trackId_, patch_);
}
void SetTrackInstrumentCommand::revert(Project& project, EditKey key) {
    project.setTrackInstrument(key, trackId_, oldPatch_);
}

// oldConfig_ starts as an explicit JSON null and is only a placeholder until apply stores the
// track's real configuration.
SetTrackInstrumentConfigCommand::SetTrackInstrumentConfigCommand(const Uuid& trackId,
                                                                 JsonValue config)
    : trackId_(trackId), config_(std::move(config)), oldConfig_(nlohmann::json(nullptr)) {}
void SetTrackInstrumentConfigCommand::apply(Project& project, EditKey key) {
    oldConfig_ = track_of(project, trackId_).instrumentConfig;
    project.setTrackInstrumentConfig(key, trackId_, config_);
}
void SetTrackInstrumentConfigCommand::revert(Project& project, EditKey key) {
    project.setTrackInstrumentConfig(key, trackId_, oldConfig_);
}

void SetTrackMutedCommand::apply(Project& project, EditKey key) {
    oldMuted_ = track_of(project, trackId_).muted;
    project.setTrackMuted(key, trackId_, muted_);
}
void SetTrackMutedCommand::revert(Project& project, EditKey key) {
    project.setTrackMuted(key, trackId_, oldMuted_);
}

void SetTrackSoloCommand::apply(Project& project, EditKey key) {
    oldSolo_ = track_of(project, trackId_).solo;
    project.setTrackSolo(key, trackId_, solo_);
}
void SetTrackSoloCommand::revert(Project& project, EditKey key) {
    project.setTrackSolo(key, trackId_, oldSolo_);
}

void SetTrackVolumeCommand::apply(Project& project, EditKey key) {
    oldVolume_ = track_of(project, trackId_).volume;
    project.setTrackVolume(key, trackId_, volume_);
}
void SetTrackVolumeCommand::revert(Project& project, EditKey key) {
    project.setTrackVolume(key, trackId_, oldVolume_);
}
bool SetTrackVolumeCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetTrackVolumeCommand>(next);
    if (!other || other->trackId_ != trackId_) return false;
    volume_ = other->volume_;
    return true;
}

void SetTrackPanCommand::apply(Project& project, EditKey key) {
    oldPan_ = track_of(project, trackId_).pan;
    project.setTrackPan(key, trackId_, pan_);
}
void SetTrackPanCommand::revert(Project& project, EditKey key) {
    project.setTrackPan(key, trackId_, oldPan_);
}
bool SetTrackPanCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetTrackPanCommand>(next);
    if (!other || other->trackId_ != trackId_) return false;
    pan_ = other->pan_;
    return true;
}

void SetTrackGroupCommand::apply(Project& project, EditKey key) {
    // Saves the previous group id as it stands, so revert returns the track to exactly that
    // routing value.
    oldGroupId_ = track_of(project, trackId_).groupId;
    project.setTrackGroup(key, trackId_, groupId_);
}
void SetTrackGroupCommand::revert(Project& project, EditKey key) {
    project.setTrackGroup(key, trackId_, oldGroupId_);
}
bool SetTrackGroupCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetTrackGroupCommand>(next);
    if (!other || other->trackId_ != trackId_) return false;
    groupId_ = other->groupId_;
    return true;
}

// Sends.

void SetTrackSendCommand::apply(Project& project, EditKey key) {
    oldSends_ = track_of(project, trackId_).sends;
    // Levels are replayed in the order they were set, since each call acts on the send list the
    // previous one left.
    for (double level : levels_) project.setTrackSend(key, trackId_, targetId_, level);
}
// Writes back the full list instead of setting one level, because a level alone could not restore
// the other settings of a send that apply removed.
void SetTrackSendCommand::revert(Project& project, EditKey key) {
    project.setTrackSends(key, trackId_, oldSends_);
}
bool SetTrackSendCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetTrackSendCommand>(next);
    // Both ids must match, as the merged command addresses a single send; levels meant for another
    // target would be replayed on the wrong one.
    if (!other || other->trackId_ != trackId_ || other->targetId_ != targetId_) return false;
    // Appends and never replaces: levels 0.5 and then 0 become {0.5, 0}. The list grows with each
    // merge, while oldSends_ still shows the sends before the first level.
    levels_.insert(levels_.end(), other->levels_.begin(), other->levels_.end());
    return true;
}

void SetTrackSendPreCommand::apply(Project& project, EditKey key) {
    // The whole list is saved although one flag changes, so revert can use the same setTrackSends
    // call as the other send commands.
    oldSends_ = track_of(project, trackId_).sends;
    project.setTrackSendPre(key, trackId_, targetId_, pre_);
}
void SetTrackSendPreCommand::revert(Project& project, EditKey key) {
    project.setTrackSends(key, trackId_, oldSends_);
}

void SetTrackSendPanCommand::apply(Project& project, EditKey key) {
    oldSends_ = track_of(project, trackId_).sends;
    project.setTrackSendPan(key, trackId_, targetId_, pan_);
}
void SetTrackSendPanCommand::revert(Project& project, EditKey key) {
    project.setTrackSends(key, trackId_, oldSends_);
}

} // namespace vireon::model
