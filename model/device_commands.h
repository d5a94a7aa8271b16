/*
 * Declares the undoable edits for a track's devices, the master devices and a track's note
 * effects. A caller builds a command from ids or positions and new values; apply fills in the
 * saved state that revert reads, so that state means nothing before the first apply. Commands on a
 * track name it in target(), which limits the row refresh to that track, and parameter changes
 * report a value scope, which lets the live mix take them without a rebuild. The two track-side
 * parameter commands also merge, so a run of changes to one knob can become one undo step.
 */
#pragma once

#include "model/command.h"

#include <string>

namespace vireon::model {

// Track device chain. A missing track or device throws before any change.

class AddDeviceCommand final : public Command {
public:
    AddDeviceCommand(const Uuid& trackId, Device device)
        : trackId_(trackId), device_(std::move(device)) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Add device"; }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    // Kept for the command's whole life: redo inserts this same record, so its id stays the one
    // that later commands refer to.
    Device device_;
    // Index the device received, valid for revert only while the chain is as apply left it.
    std::size_t position_ = 0;
};

// Removes by id but undoes by position: after apply the id is gone from the chain, so only the
// saved index tells revert where the device stood.
class RemoveDeviceCommand final : public Command {
public:
    RemoveDeviceCommand(const Uuid& trackId, const Uuid& deviceId)
        : trackId_(trackId), deviceId_(deviceId) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Remove device"; }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    Uuid deviceId_;
    std::size_t position_ = 0;
    // Default-constructed until apply stores the device it took out.
    Device removed_;
};

// A position past the end of the chain moves the device to the end.
class MoveDeviceCommand final : public Command {
public:
    MoveDeviceCommand(const Uuid& trackId, const Uuid& deviceId, std::size_t position)
        : trackId_(trackId), deviceId_(deviceId), position_(position) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Move device"; }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    Uuid deviceId_;
    // The requested index, counted in the chain after the device is taken out. It is kept
    // unclamped, so a redo clamps it afresh.
    std::size_t position_;
    // Index before the move; revert finds the current one by id.
    std::size_t oldPosition_ = 0;
};

// Reported as a structural change although only a flag flips, so the live mix must be rebuilt
// instead of taking a value.
class SetDeviceEnabledCommand final : public Command {
public:
    SetDeviceEnabledCommand(const Uuid& trackId, const Uuid& deviceId, bool enabled)
        : trackId_(trackId), deviceId_(deviceId), enabled_(enabled) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return enabled_ ? "Switch device on" : "Bypass device"; }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    Uuid deviceId_;
    bool enabled_;
    std::size_t position_ = 0;
    // The flag as apply found it, which may already equal `enabled_`; undo then leaves the flag
    // the same.
    bool oldEnabled_ = false;
};

class SetDeviceParameterCommand final : public Command {
public:
    // `shownName`: the knob's name as people read it, for the undo label
    // ("Set High gain"); the key where it is empty.
    SetDeviceParameterCommand(const Uuid& trackId, const Uuid& deviceId, std::string parameter,
                              double value, std::string shownName = {})
        : trackId_(trackId), deviceId_(deviceId), parameter_(std::move(parameter)), value_(value),
          shownName_(std::move(shownName)) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override {
        return "Set " + (shownName_.empty() ? parameter_ : shownName_);
    }
    // Merges only with a change to the same parameter of the same device on the same track; the
    // label keeps this command's `shownName_`.
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override {
        return {ChangeScope::DeviceValue, trackId_, deviceId_, {}};
    }

private:
    Uuid trackId_;
    Uuid deviceId_;
    std::string parameter_;
    double value_;
    std::string shownName_;
    double oldValue_ = 0.0;
    // Separates "absent before" from "was 0.0": when false, undo erases the entry and does not use
    // `oldValue_`.
    bool wasPresent_ = false;
};

// Keeps the device's whole old extras, so undo restores them exactly.
class SetDeviceSidechainCommand final : public Command {
public:
    SetDeviceSidechainCommand(const Uuid& trackId, const Uuid& deviceId, std::string source)
        : trackId_(trackId), deviceId_(deviceId), source_(std::move(source)) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override {
        return source_.empty() ? "Clear device sidechain" : "Key device to another track";
    }
    // The key shows on the keyed track's row alone.
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    Uuid deviceId_;
    // Id text of the keying source; an empty one clears the key, as the label shows.
    std::string source_;
    std::size_t position_ = 0;
    JsonValue oldExtras_;
};

// Master chain. The enable, parameter and sidechain commands do nothing when
// no master device has the id; RemoveMasterDeviceCommand then throws
// "index out of range".

class AddMasterDeviceCommand final : public Command {
public:
    explicit AddMasterDeviceCommand(Device device) : device_(std::move(device)) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    // target() is not overridden, so the change counts as structural with no track set, and the
    // track list rebuilds every row.
    std::string label() const override { return "Add master device"; }

private:
    Device device_;
    std::size_t position_ = 0;
};

class RemoveMasterDeviceCommand final : public Command {
public:
    explicit RemoveMasterDeviceCommand(const Uuid& deviceId) : deviceId_(deviceId) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Remove master device"; }

private:
    Uuid deviceId_;
    std::size_t position_ = 0;
    Device removed_;
};

// Takes positions instead of an id, so the caller must work them out against the chain as it will
// be when apply runs.
class MoveMasterDeviceCommand final : public Command {
public:
    MoveMasterDeviceCommand(std::size_t from, std::size_t to) : from_(from), to_(to) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Move master device"; }

private:
    std::size_t from_;
    std::size_t to_;
};

class SetMasterDeviceEnabledCommand final : public Command {
public:
    SetMasterDeviceEnabledCommand(const Uuid& deviceId, bool enabled)
        : deviceId_(deviceId), enabled_(enabled) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Bypass master device"; }

private:
    Uuid deviceId_;
    bool enabled_;
    // Replaced once apply finds the device; it starts as true, unlike the flag in
    // SetDeviceEnabledCommand.
    bool oldEnabled_ = true;
};

// Has no mergeWith of its own, so each change of a master knob stays a separate undo step, unlike
// on a track.
class SetMasterDeviceParameterCommand final : public Command {
public:
    SetMasterDeviceParameterCommand(const Uuid& deviceId, std::string parameter, double value)
        : deviceId_(deviceId), parameter_(std::move(parameter)), value_(value) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set master device parameter"; }
    // The track stays empty and the device field holds the master device, as MasterValue expects.
    ChangeTarget target() const override { return {ChangeScope::MasterValue, {}, deviceId_, {}}; }

private:
    Uuid deviceId_;
    std::string parameter_;
    double value_;
    double oldValue_ = 0.0;
    bool wasPresent_ = false;
};

class SetMasterDeviceSidechainCommand final : public Command {
public:
    SetMasterDeviceSidechainCommand(const Uuid& deviceId, std::string source)
        : deviceId_(deviceId), source_(std::move(source)) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override {
        return source_.empty() ? "Clear master device sidechain" : "Key master device to a track";
    }

private:
    Uuid deviceId_;
    std::string source_;
    std::size_t position_ = 0;
    // Result of the lookup in the last apply. When false, `position_` is one past the end and
    // revert must not use it.
    bool found_ = false;
    JsonValue oldExtras_;
};

// Track note-effect chain.

class AddNoteEffectCommand final : public Command {
public:
    AddNoteEffectCommand(const Uuid& trackId, NoteEffect effect)
        : trackId_(trackId), effect_(std::move(effect)) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Add note effect"; }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    // Stays with the command so that redo can insert the same effect again.
    NoteEffect effect_;
    std::size_t position_ = 0;
};

class RemoveNoteEffectCommand final : public Command {
public:
    RemoveNoteEffectCommand(const Uuid& trackId, const Uuid& effectId)
        : trackId_(trackId), effectId_(effectId) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Remove note effect"; }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    Uuid effectId_;
    std::size_t position_ = 0;
    // The complete effect taken out by apply, so undo does not have to rebuild its settings.
    NoteEffect removed_;
};

// Like MoveDeviceCommand, a position past the end moves the effect to the end.
class MoveNoteEffectCommand final : public Command {
public:
    MoveNoteEffectCommand(const Uuid& trackId, const Uuid& effectId, std::size_t position)
        : trackId_(trackId), effectId_(effectId), position_(position) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Move note effect"; }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    Uuid effectId_;
    // The requested index, which may lie past the end; apply clamps into a local variable and
    // leaves this one for redo.
    std::size_t position_;
    std::size_t oldPosition_ = 0;
    // Index after clamping, from which revert takes the effect out without searching: with 3
    // effects and a request of 5 this is 2.
    std::size_t newPosition_ = 0;
};

class SetNoteEffectEnabledCommand final : public Command {
public:
    SetNoteEffectEnabledCommand(const Uuid& trackId, const Uuid& effectId, bool enabled)
        : trackId_(trackId), effectId_(effectId), enabled_(enabled) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override {
        return enabled_ ? "Switch note effect on" : "Bypass note effect";
    }
    ChangeTarget target() const override { return {ChangeScope::Structure, trackId_, {}, {}}; }

private:
    Uuid trackId_;
    Uuid effectId_;
    bool enabled_;
    // Found by id in apply and reused by revert, which works because switching an effect leaves
    // the order of the chain alone.
    std::size_t position_ = 0;
    bool oldEnabled_ = false;
};

class SetNoteEffectParameterCommand final : public Command {
public:
    SetNoteEffectParameterCommand(const Uuid& trackId, const Uuid& effectId, std::string parameter,
                                  double value)
        : trackId_(trackId), effectId_(effectId), parameter_(std::move(parameter)), value_(value) {}
    void apply(Project& project, EditKey key) override;
    void revert(Project& project, EditKey key) override;
    std::string label() const override { return "Set " + parameter_; }
    // Track, effect and parameter must all be equal. The absorbed command gives up only its value,
    // so `oldValue_` still belongs to the first edit.
    bool mergeWith(const Command& next) override;
    ChangeTarget target() const override {
        return {ChangeScope::DeviceValue, trackId_, effectId_, {}};
    }

private:
    Uuid trackId_;
    Uuid effectId_;
    std::string parameter_;
    double value_;
    double oldValue_ = 0.0;
    // Tells revert whether to write `oldValue_` back or to erase an entry that this edit created.
    bool wasPresent_ = false;
};

} // namespace vireon::model
