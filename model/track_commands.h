/*
 * Declares the undoable edit commands for project settings, tracks and sends. Each object is built
 * with the new state it should set and has room for what undo needs, which apply fills in and
 * revert reads; building one does not touch a project. Commands on existing tracks hold the
 * track's id and look the track up when they run, so they do not depend on a pointer staying valid
 * between undo and redo. target() names the scope of a change and, for the track commands that
 * override it, the track concerned; the other classes use what Command provides.
 */
#pragma once

#include "core/text_cap.h"
#include "model/command.h"

#include <string>
#include <vector>

namespace vireon::model {

// Project settings. None of these can fail; each merges with the next command
// of its class.

class SetProjectNameCommand final : public Command {
public:
    // The name is capped when the command is built, so apply, a merge and every redo use the same
    // capped text.
    explicit SetProjectNameCommand(std::string name) : name_(core::capped_text(std::move(name))) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Rename project"; }
    bool mergeWith(const Command& next) override;

private:
    std::string name_;
    std::string oldName_;
};

// Holds one tempo value, while SetTempoTrackCommand replaces the whole list of tempo events and
// the time signatures. The two classes do not merge with each other, since mergeWith accepts only
// its own class.
class SetTempoCommand final : public Command {
public:
    explicit SetTempoCommand(double bpm) : bpm_(bpm) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set tempo"; }
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override { return {ChangeScope::Tempo, {}, {}, {}}; }

private:
    double bpm_;
    // The 0.0 is a placeholder until apply runs; a revert before that would pass 0.0 to setTempo.
    double oldBpm_ = 0.0;
};

// An empty tempo list stands for one event at the tempo in force when the
// command applies; merging resolves that against the earlier command, so a
// redo of the merged step gives what the separate commands gave.
class SetTempoTrackCommand final : public Command {
public:
    // Takes both lists by value and moves them in, so the command owns its data and the caller's
    // lists can change or go away afterwards.
    SetTempoTrackCommand(std::vector<TempoEvent> tempo, std::vector<TimeSignatureEvent> signatures)
        : tempo_(std::move(tempo)), signatures_(std::move(signatures)) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set tempo track"; }
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override { return {ChangeScope::Tempo, {}, {}, {}}; }

private:
    // May be empty, with the meaning given above the class. It is not resolved when the command is
    // built, because the tempo in force can still change before apply runs.
    std::vector<TempoEvent> tempo_;
    std::vector<TimeSignatureEvent> signatures_;
    // Full copies of both lists as apply found them, which is why revert needs no rule for the
    // empty case.
    std::vector<TempoEvent> oldTempo_;
    std::vector<TimeSignatureEvent> oldSignatures_;
};

// The three loop values travel together through apply, revert and merge; a caller who wants to
// change only one must pass the current values of the other two.
class SetProjectLoopCommand final : public Command {
public:
    SetProjectLoopCommand(bool enabled, double startBeats, double endBeats)
        : enabled_(enabled), start_(startBeats), end_(endBeats) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set loop"; }
    bool mergeWith(const Command& next) override;
    // Loop changes are reported under the Tempo scope, the same one the two tempo commands use, so
    // whatever reacts to that scope is told of loop edits too.
    ChangeTarget target() const override { return {ChangeScope::Tempo, {}, {}, {}}; }

private:
    bool enabled_;
    double start_;
    double end_;
    bool oldEnabled_ = false;
    double oldStart_ = 0.0;
    double oldEnd_ = 0.0;
};

// Makes playhead, view start, scroll and active view undoable as one unit. Its Editor scope keeps
// such changes apart from edits to tempo, tracks or the master.
class SetEditorStateCommand final : public Command {
public:
    SetEditorStateCommand(double playheadBeats, double viewStartBeats, double sessionScroll,
                          int activeView)
        : playhead_(playheadBeats), viewStart_(viewStartBeats), scroll_(sessionScroll),
          view_(activeView) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set editor state"; }
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override { return {ChangeScope::Editor, {}, {}, {}}; }

private:
    double playhead_;
    double viewStart_;
    double scroll_;
    int view_;
    double oldPlayhead_ = 0.0;
    double oldViewStart_ = 0.0;
    double oldScroll_ = 0.0;
    int oldView_ = 0;
};

// Changes the master level, so the target has a scope but no track id. A run of merged changes
// keeps only the last volume and the first old one.
class SetMasterVolumeCommand final : public Command {
public:
    explicit SetMasterVolumeCommand(double volume) : volume_(volume) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set master volume"; }
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override { return {ChangeScope::MasterValue, {}, {}, {}}; }

private:
    double volume_;
    double oldVolume_ = 0.0;
};

// Tracks. Every command but AddTrackCommand throws "no track with that id"
// before any change when the track is missing.

class AddTrackCommand final : public Command {
public:
    // Takes a complete track, for callers that have more to set than id, name and kind. The name
    // is capped in the body because it sits inside the track that has just been moved in, so both
    // constructors give the same limit.
    explicit AddTrackCommand(Track track) : track_(std::move(track)) {
        track_.name = core::capped_text(std::move(track_.name));
    }
    AddTrackCommand(const Uuid& id, std::string name, TrackKind kind);
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Add track"; }

private:
    // Kept after apply, not moved into the project, because a redo needs to insert it again.
    Track track_;
    // Set by apply to the index the track was given; revert removes whatever track is at that
    // index.
    std::size_t position_ = 0;
};

class RemoveTrackCommand final : public Command {
public:
    // Needs only the id; the index and the contents are found when apply runs, so the track may
    // move or change between building the command and applying it.
    explicit RemoveTrackCommand(const Uuid& trackId) : trackId_(trackId) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Remove track"; }

private:
    Uuid trackId_;
    std::size_t position_ = 0;
    // Owns the removed track while the step can be undone. Until apply has run it is a default
    // Track, which revert must not insert.
    Track removed_;
};

// Merges only with a rename of the same track. The old name kept is the one from before the first
// rename in the run.
class RenameTrackCommand final : public Command {
public:
    RenameTrackCommand(const Uuid& trackId, std::string name)
        : trackId_(trackId), name_(core::capped_text(std::move(name))) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Rename track"; }
    bool mergeWith(const Command& next) override;

private:
    Uuid trackId_;
    std::string name_;
    std::string oldName_;
};

// Changes the patch string and has no mergeWith of its own. The text is stored as given, without
// the cap that names get.
class SetTrackInstrumentCommand final : public Command {
public:
    SetTrackInstrumentCommand(const Uuid& trackId, std::string patch)
        : trackId_(trackId), patch_(std::move(patch)) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set instrument"; }
    // Reported as Structure, whereas a change to the instrument's settings below is reported as
    // Instrument; listeners can tell a new patch from new settings for the same track.
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    std::string patch_;
    std::string oldPatch_;
};

// Replaces the entire configuration value and saves the entire old one, so a caller who changes
// one setting must pass a complete configuration.
class SetTrackInstrumentConfigCommand final : public Command {
public:
    SetTrackInstrumentConfigCommand(const Uuid& trackId, JsonValue config);
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set instrument settings"; }
    ChangeTarget target() const override { return {ChangeScope::Instrument, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    JsonValue config_;
    JsonValue oldConfig_;
};

class SetTrackMutedCommand final : public Command {
public:
    SetTrackMutedCommand(const Uuid& trackId, bool muted) : trackId_(trackId), muted_(muted) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    // The label follows the value being set, not the old state, so muting a track that is already
    // muted still reads "Mute track".
    std::string label() const override { return muted_ ? "Mute track" : "Unmute track"; }
    ChangeTarget target() const override { return {ChangeScope::TrackValue, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    bool muted_;
    bool oldMuted_ = false;
};

class SetTrackSoloCommand final : public Command {
public:
    // Stores the wanted state and does not toggle, so a redo gives the same result whatever the
    // flag was before.
    SetTrackSoloCommand(const Uuid& trackId, bool solo) : trackId_(trackId), solo_(solo) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return solo_ ? "Solo track" : "Unsolo track"; }
    ChangeTarget target() const override { return {ChangeScope::TrackValue, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    bool solo_;
    bool oldSolo_ = false;
};

// Overrides mergeWith, unlike mute and solo, so many small changes to the same track can end up as
// one step.
class SetTrackVolumeCommand final : public Command {
public:
    SetTrackVolumeCommand(const Uuid& trackId, double volume)
        : trackId_(trackId), volume_(volume) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set track volume"; }
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override { return {ChangeScope::TrackValue, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    double volume_;
    double oldVolume_ = 0.0;
};

class SetTrackPanCommand final : public Command {
public:
    SetTrackPanCommand(const Uuid& trackId, double pan) : trackId_(trackId), pan_(pan) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set track pan"; }
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override { return {ChangeScope::TrackValue, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    double pan_;
    double oldPan_ = 0.0;
};

// Routing a track from group A to B and then to C merges into one step that sets C and reverts to
// A.
class SetTrackGroupCommand final : public Command {
public:
    SetTrackGroupCommand(const Uuid& trackId, const Uuid& groupId)
        : trackId_(trackId), groupId_(groupId) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Route track to group"; }
    bool mergeWith(const Command& next) override;
    // Routing is reported as Structure, not as TrackValue like volume and pan.
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    Uuid groupId_;
    Uuid oldGroupId_;
};

// Sends, addressed by track and return-track id. Each saves the track's whole
// send list, so undo brings back a changed or removed send with its level,
// pre-fader flag, pan and position, and removes a send that apply created.

// A merged step replays every level it absorbed: a level of 0 removes the
// send, so a later level makes a new post-fader send, which a single final
// level would not.
class SetTrackSendCommand final : public Command {
public:
    // Starts the list with a single level, so levels_ is never empty and apply makes at least one
    // setTrackSend call.
    SetTrackSendCommand(const Uuid& trackId, const Uuid& targetId, double level)
        : trackId_(trackId), targetId_(targetId), levels_{level} {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set send level"; }
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override { return {ChangeScope::TrackValue, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    Uuid targetId_;
    // The levels in the order they were requested, oldest first. With a pre-fader send at 0.5,
    // merging 0 and then 0.7 must keep {0, 0.7}; keeping only 0.7 would change the level and leave
    // the send pre-fader.
    std::vector<double> levels_;
    std::vector<Send> oldSends_;
};

// Sets the flag to a given state for one send and does not merge through an override of its own,
// so it ends a run of level changes on that send.
class SetTrackSendPreCommand final : public Command {
public:
    SetTrackSendPreCommand(const Uuid& trackId, const Uuid& targetId, bool pre)
        : trackId_(trackId), targetId_(targetId), pre_(pre) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set send pre/post"; }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    Uuid targetId_;
    bool pre_;
    std::vector<Send> oldSends_;
};

// Works like the pre/post command but on the pan of one send. Pan here belongs to the pair of
// track and target, apart from the track's own pan.
class SetTrackSendPanCommand final : public Command {
public:
    SetTrackSendPanCommand(const Uuid& trackId, const Uuid& targetId, double pan)
        : trackId_(trackId), targetId_(targetId), pan_(pan) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set send pan"; }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    Uuid targetId_;
    double pan_;
    // A copy of all the track's sends, not just the addressed one, because setTrackSends replaces
    // the list as a whole.
    std::vector<Send> oldSends_;
};

} // namespace vireon::model
