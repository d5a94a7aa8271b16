/*
 * Declares undoable edits of clips and their notes. A command is built with ids and new values and
 * touches no project until apply, which also fills in the position and old content that revert
 * reads. So apply has to run before revert, and the defaults of those members mean nothing until
 * then. Edits that set a value can merge with a following one for the same target, while adding
 * and removing stay separate steps. The reported target is the clip, also for note edits.
 */
#pragma once

#include "core/text_cap.h"
#include "model/command.h"

#include <string>

namespace vireon::model {

// Clip and note commands. Each finds the track, then the clip, then the note
// before its first change; clips and notes always return to their positions.

class AddClipCommand final : public Command {
public:
    // Takes the clip by value and moves it in, so a caller can hand over a large clip without a
    // second copy.
    AddClipCommand(const Uuid& trackId, Clip clip) : trackId_(trackId), clip_(std::move(clip)) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Add clip"; }
    // The id comes from the clip itself, so it must be set before the command is built.
    ChangeTarget target() const override { return {ChangeScope::Clip, trackId_, {}, clip_.id}; }

private:
    Uuid trackId_;
    Clip clip_;
    // Index at which apply inserted the clip; revert removes whatever is there.
    std::size_t position_ = 0;
};

// Holds only ids until apply, which then moves the clip's content into the command for undo.
class RemoveClipCommand final : public Command {
public:
    RemoveClipCommand(const Uuid& trackId, const Uuid& clipId)
        : trackId_(trackId), clipId_(clipId) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Remove clip"; }
    ChangeTarget target() const override { return {ChangeScope::Clip, trackId_, {}, clipId_}; }

private:
    Uuid trackId_;
    Uuid clipId_;
    std::size_t position_ = 0;
    // The clip as it was when removed, not when the command was built; a redo replaces it.
    Clip removed_;
};

// Sets start and length together, in beats. A caller that wants to change one must pass the
// other's present value too.
class UpdateClipCommand final : public Command {
public:
    UpdateClipCommand(const Uuid& trackId, const Uuid& clipId, double startBeats,
                      double lengthBeats)
        : trackId_(trackId), clipId_(clipId), start_(startBeats), length_(lengthBeats) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Edit clip"; }
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override { return {ChangeScope::Clip, trackId_, {}, clipId_}; }

private:
    Uuid trackId_;
    Uuid clipId_;
    double start_;
    double length_;
    std::size_t position_ = 0;
    // The clip's values before apply. Merging must leave them alone, or undo would stop halfway
    // through a drag.
    double oldStart_ = 0.0;
    double oldLength_ = 0.0;
};

// Renames a clip, with the new name capped once in the constructor. A merged name comes from
// another such command, so it is capped already.
class SetClipNameCommand final : public Command {
public:
    SetClipNameCommand(const Uuid& trackId, const Uuid& clipId, std::string name)
        : trackId_(trackId), clipId_(clipId), name_(core::capped_text(std::move(name))) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Rename clip"; }
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override { return {ChangeScope::Clip, trackId_, {}, clipId_}; }

private:
    Uuid trackId_;
    Uuid clipId_;
    std::string name_;
    std::size_t position_ = 0;
    // Kept as it was found, without the cap, so undo gives back exactly the earlier name.
    std::string oldName_;
};

// Sets the warp flag to a given value rather than toggling it, so a redo gives the same result.
class SetClipWarpCommand final : public Command {
public:
    SetClipWarpCommand(const Uuid& trackId, const Uuid& clipId, bool warp)
        : trackId_(trackId), clipId_(clipId), warp_(warp) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set clip warp"; }
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override { return {ChangeScope::Clip, trackId_, {}, clipId_}; }

private:
    Uuid trackId_;
    Uuid clipId_;
    bool warp_;
    std::size_t position_ = 0;
    bool oldWarp_ = false;
};

// Sets the swing of one clip; the constructor stores the number unchecked, so limits are up to the
// caller.
class SetClipSwingCommand final : public Command {
public:
    SetClipSwingCommand(const Uuid& trackId, const Uuid& clipId, double swing)
        : trackId_(trackId), clipId_(clipId), swing_(swing) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set clip swing"; }
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override { return {ChangeScope::Clip, trackId_, {}, clipId_}; }

private:
    Uuid trackId_;
    Uuid clipId_;
    double swing_;
    std::size_t position_ = 0;
    double oldSwing_ = 0.0;
};

// Appends a note to a clip. The clip must exist when apply runs, not when the command is built.
class AddNoteCommand final : public Command {
public:
    AddNoteCommand(const Uuid& trackId, const Uuid& clipId, Note note)
        : trackId_(trackId), clipId_(clipId), note_(std::move(note)) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Add note"; }
    // Names the clip, not the note, so a listener learns which clip changed but not which note.
    ChangeTarget target() const override { return {ChangeScope::Clip, trackId_, {}, clipId_}; }

private:
    Uuid trackId_;
    Uuid clipId_;
    Note note_;
    std::size_t position_ = 0;
};

// Removes one note found by id and keeps it whole, so undo restores it with the same id and place.
class RemoveNoteCommand final : public Command {
public:
    RemoveNoteCommand(const Uuid& trackId, const Uuid& clipId, const Uuid& noteId)
        : trackId_(trackId), clipId_(clipId), noteId_(noteId) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Remove note"; }
    ChangeTarget target() const override { return {ChangeScope::Clip, trackId_, {}, clipId_}; }

private:
    Uuid trackId_;
    Uuid clipId_;
    Uuid noteId_;
    std::size_t position_ = 0;
    Note removed_;
};

// Replaces a whole note; the note keeps its id whatever the new note carries.
class UpdateNoteCommand final : public Command {
public:
    // The id is overwritten after the move. Without this a note passed with another id would
    // change identity on apply, and a redo or a later command looking for the old id would not
    // find it.
    UpdateNoteCommand(const Uuid& trackId, const Uuid& clipId, const Uuid& noteId, Note note)
        : trackId_(trackId), clipId_(clipId), noteId_(noteId), note_(std::move(note)) {
        note_.id = noteId;
    }
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Edit note"; }
    // Joins successive edits of one note, such as the steps of a drag, into a single undo step.
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override { return {ChangeScope::Clip, trackId_, {}, clipId_}; }

private:
    Uuid trackId_;
    Uuid clipId_;
    Uuid noteId_;
    Note note_;
    // Shared by the old and the new note, since the replacement goes in where the old one came
    // out.
    std::size_t position_ = 0;
    // The whole earlier note, saved by apply; revert puts it back in place of the edited one.
    Note oldNote_;
};

} // namespace vireon::model
