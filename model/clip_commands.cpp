/*
 * Applies and undoes edits to clips and to the notes in them. Apply finds its target by id, makes
 * the change through the project's insert and remove calls, and keeps the position and the old
 * content. Revert goes straight to that position without searching, so it needs the lists to be as
 * apply left them: commands must be undone in reverse order. Merging takes over only the newer
 * target values, never the old ones, so a merged command undoes to the state before its first
 * edit.
 */
#include "model/clip_commands.h"

#include "model/command_support.h"

namespace vireon::model {

using detail::same_class;
using detail::track_of;

namespace {

// Finds the track before the clip, so both lookups are done before the caller changes anything.
std::size_t clip_position(Project& project, const Uuid& trackId, const Uuid& clipId) {
    return index_of_clip(track_of(project, trackId), clipId);
}

// Takes the clip out at `position`, lets `change` edit the detached clip and
// puts it back at the same place, so nothing else of the clip changes.
template <class Change>
void edit_clip(Project& project, EditKey key, const Uuid& trackId, std::size_t position,
               Change&& change) {
    // While the change runs the clip is not in the project, so the callback must work on the clip
    // it is handed and not look it up by id.
    Clip clip = project.removeClip(key, trackId, position);
    change(clip);
    project.insertClip(key, trackId, position, std::move(clip));
}

} // namespace

// The clip goes to the end: with three clips its position is 3. The position is stored only once
// the insert has returned.
void AddClipCommand::apply(Project& project, EditKey key) {
    const std::size_t position = track_of(project, trackId_).clips.size();
    project.insertClip(key, trackId_, position, clip_);
    position_ = position;
}
// Removes by position, so clips added later must already have been undone.
void AddClipCommand::revert(Project& project, EditKey key) {
    project.removeClip(key, trackId_, position_);
}

// The whole removed clip is kept, notes included, since undo has no other source for it.
void RemoveClipCommand::apply(Project& project, EditKey key) {
    const std::size_t position = clip_position(project, trackId_, clipId_);
    removed_ = project.removeClip(key, trackId_, position);
    position_ = position;
}
void RemoveClipCommand::revert(Project& project, EditKey key) {
    project.insertClip(key, trackId_, position_, removed_);
}

// The old start and length are read inside the edit, just before they are overwritten, so a redo
// captures them again.
void UpdateClipCommand::apply(Project& project, EditKey key) {
    position_ = clip_position(project, trackId_, clipId_);
    edit_clip(project, key, trackId_, position_, [this](Clip& clip) {
        oldStart_ = clip.startBeats;
        oldLength_ = clip.lengthBeats;
        clip.startBeats = start_;
        clip.lengthBeats = length_;
    });
}
// Writes back only start and length; the clip's other members stay as they are now.
void UpdateClipCommand::revert(Project& project, EditKey key) {
    edit_clip(project, key, trackId_, position_, [this](Clip& clip) {
        clip.startBeats = oldStart_;
        clip.lengthBeats = oldLength_;
    });
}
// Start and length are taken together. Starts 0 to 4 and then 4 to 8 become one command to 8,
// whose undo still goes to 0. Another clip or track refuses the merge and leaves this command
// unchanged.
bool UpdateClipCommand::mergeWith(const Command& next) {
    const auto* other = same_class<UpdateClipCommand>(next);
    if (!other || other->trackId_ != trackId_ || other->clipId_ != clipId_) return false;
    start_ = other->start_;
    length_ = other->length_;
    return true;
}

// The position is stored before the edit because edit_clip needs it, and revert uses the same one.
void SetClipNameCommand::apply(Project& project, EditKey key) {
    position_ = clip_position(project, trackId_, clipId_);
    edit_clip(project, key, trackId_, position_, [this](Clip& clip) {
        oldName_ = clip.name;
        clip.name = name_;
    });
}
void SetClipNameCommand::revert(Project& project, EditKey key) {
    edit_clip(project, key, trackId_, position_, [this](Clip& clip) { clip.name = oldName_; });
}
// Only the newest name is kept; names passed through on the way cannot be reached by undo.
bool SetClipNameCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetClipNameCommand>(next);
    if (!other || other->trackId_ != trackId_ || other->clipId_ != clipId_) return false;
    name_ = other->name_;
    return true;
}

// Keeps the old flag instead of flipping it, so setting a clip to the value it already has undoes
// to that same value.
void SetClipWarpCommand::apply(Project& project, EditKey key) {
    position_ = clip_position(project, trackId_, clipId_);
    edit_clip(project, key, trackId_, position_, [this](Clip& clip) {
        oldWarp_ = clip.warp;
        clip.warp = warp_;
    });
}
void SetClipWarpCommand::revert(Project& project, EditKey key) {
    edit_clip(project, key, trackId_, position_, [this](Clip& clip) { clip.warp = oldWarp_; });
}
// On then off merges into a command that sets off, while the value from before the first of them
// stays for undo.
bool SetClipWarpCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetClipWarpCommand>(next);
    if (!other || other->trackId_ != trackId_ || other->clipId_ != clipId_) return false;
    warp_ = other->warp_;
    return true;
}

// The value goes into the clip as given; no range is applied here.
void SetClipSwingCommand::apply(Project& project, EditKey key) {
    position_ = clip_position(project, trackId_, clipId_);
    edit_clip(project, key, trackId_, position_, [this](Clip& clip) {
        oldSwing_ = clip.swing;
        clip.swing = swing_;
    });
}
void SetClipSwingCommand::revert(Project& project, EditKey key) {
    edit_clip(project, key, trackId_, position_, [this](Clip& clip) { clip.swing = oldSwing_; });
}
bool SetClipSwingCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetClipSwingCommand>(next);
    if (!other || other->trackId_ != trackId_ || other->clipId_ != clipId_) return false;
    swing_ = other->swing_;
    return true;
}

// The note count is read before the insert, which makes it the index of the new last note: 5 notes
// give position 5.
void AddNoteCommand::apply(Project& project, EditKey key) {
    const Track& track = track_of(project, trackId_);
    const std::size_t position = track.clips[index_of_clip(track, clipId_)].notes.size();
    project.insertNote(key, trackId_, clipId_, position, note_);
    position_ = position;
}
void AddNoteCommand::revert(Project& project, EditKey key) {
    project.removeNote(key, trackId_, clipId_, position_);
}

// Track, clip and note are all looked up before the removal, so a lookup that throws leaves the
// project as it was.
void RemoveNoteCommand::apply(Project& project, EditKey key) {
    const Track& track = track_of(project, trackId_);
    const std::size_t position = index_of_note(track.clips[index_of_clip(track, clipId_)], noteId_);
    removed_ = project.removeNote(key, trackId_, clipId_, position);
    position_ = position;
}
void RemoveNoteCommand::revert(Project& project, EditKey key) {
    project.insertNote(key, trackId_, clipId_, position_, removed_);
}

// Swaps the note by removing it and inserting the new one at the same index, so note 2 of 6 stays
// note 2 even if its start changes; nothing is sorted here.
void UpdateNoteCommand::apply(Project& project, EditKey key) {
    const Track& track = track_of(project, trackId_);
    const std::size_t position = index_of_note(track.clips[index_of_clip(track, clipId_)], noteId_);
    oldNote_ = project.removeNote(key, trackId_, clipId_, position);
    project.insertNote(key, trackId_, clipId_, position, note_);
    position_ = position;
}
// The edited note must come out first; inserting the old one alone would leave both in the clip.
void UpdateNoteCommand::revert(Project& project, EditKey key) {
    project.removeNote(key, trackId_, clipId_, position_);
    project.insertNote(key, trackId_, clipId_, position_, oldNote_);
}
// All three ids must agree. The newer note replaces the whole pending note, not just the members
// that differ, and the oldest saved note stays for undo.
bool UpdateNoteCommand::mergeWith(const Command& next) {
    const auto* other = same_class<UpdateNoteCommand>(next);
    if (!other || other->trackId_ != trackId_ || other->clipId_ != clipId_ ||
        other->noteId_ != noteId_)
        return false;
    note_ = other->note_;
    return true;
}

} // namespace vireon::model
