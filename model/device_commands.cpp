/*
 * Carries out and undoes edits to three chains: a track's devices, the master devices and a
 * track's note effects. Typically apply looks up its target, saves what undo needs (a position,
 * the removed record, an old value or old extras) and changes the project through its keyed
 * methods; revert then puts that state back. Saved positions hold only because revert runs on the
 * project as the last apply left it, so apply must come first, and it refreshes them on redo.
 * Track lookups throw for a missing id, whereas the master lookup returns an empty optional.
 */
#include "model/device_commands.h"

#include "model/command_support.h"

#include <algorithm>
#include <optional>

namespace vireon::model {

using detail::same_class;
using detail::track_of;

namespace {

// Unlike index_of_device this does not throw, so each master command that uses it decides what a
// missing id means.
std::optional<std::size_t> master_index(const Project& project, const Uuid& deviceId) {
    for (std::size_t i = 0; i < project.masterDevices.size(); ++i)
        if (project.masterDevices[i].id == deviceId) return i;
    return std::nullopt;
}

// Takes the device out, lets `change` alter the local object and inserts it at the same position,
// so its neighbours keep their order. With [A, B, C] and position 1 the chain is briefly [A, C],
// and then B goes back between them.
template <class Change>
void edit_device(Project& project, EditKey key, const Uuid& trackId, std::size_t position,
                 Change&& change) {
    Device device = project.removeDevice(key, trackId, position);
    change(device);
    project.insertDevice(key, trackId, position, std::move(device));
}

template <class Change>
void edit_note_effect(Project& project, EditKey key, const Uuid& trackId, std::size_t position,
                      Change&& change) {
    NoteEffect effect = project.removeNoteEffect(key, trackId, position);
    change(effect);
    project.insertNoteEffect(key, trackId, position, std::move(effect));
}

// Callers must check the id first, because the position goes straight to removeMasterDevice.
template <class Change>
void edit_master_device(Project& project, EditKey key, std::size_t position, Change&& change) {
    Device device = project.removeMasterDevice(key, position);
    change(device);
    project.insertMasterDevice(key, position, std::move(device));
}

} // namespace

// Track device chain.

void AddDeviceCommand::apply(Project& project, EditKey key) {
    // The size before the insert is the index the new device gets: with 3 devices it lands at 3.
    // `device_` is passed without a move because redo inserts it again.
    const std::size_t position = track_of(project, trackId_).devices.size();
    project.insertDevice(key, trackId_, position, device_);
    position_ = position;
}
void AddDeviceCommand::revert(Project& project, EditKey key) {
    project.removeDevice(key, trackId_, position_);
}

void RemoveDeviceCommand::apply(Project& project, EditKey key) {
    const std::size_t position = index_of_device(track_of(project, trackId_), deviceId_);
    // The whole record is kept, so undo brings back the same device with its id and settings.
    removed_ = project.removeDevice(key, trackId_, position);
    position_ = position;
}
void RemoveDeviceCommand::revert(Project& project, EditKey key) {
    project.insertDevice(key, trackId_, position_, removed_);
}

void MoveDeviceCommand::apply(Project& project, EditKey key) {
    const std::size_t from = index_of_device(track_of(project, trackId_), deviceId_);
    Device device = project.removeDevice(key, trackId_, from);
    // Clamped against the chain without the device, so the requested position is the final index.
    // Moving B to 2 in [A, B, C, D] gives [A, C, D] and then [A, C, B, D]; a request of 9 becomes
    // 3, the end.
    const std::size_t to = std::min(position_, track_of(project, trackId_).devices.size());
    project.insertDevice(key, trackId_, to, std::move(device));
    oldPosition_ = from;
}
void MoveDeviceCommand::revert(Project& project, EditKey key) {
    // The id is looked up again, since `position_` may be larger than the clamped index where the
    // device landed.
    const std::size_t at = index_of_device(track_of(project, trackId_), deviceId_);
    Device device = project.removeDevice(key, trackId_, at);
    project.insertDevice(key, trackId_, oldPosition_, std::move(device));
}

void SetDeviceEnabledCommand::apply(Project& project, EditKey key) {
    position_ = index_of_device(track_of(project, trackId_), deviceId_);
    edit_device(project, key, trackId_, position_, [this](Device& device) {
        // Read on every apply, before the flag is overwritten, so undo returns to the state that
        // this run found.
        oldEnabled_ = device.enabled;
        device.enabled = enabled_;
    });
}
void SetDeviceEnabledCommand::revert(Project& project, EditKey key) {
    edit_device(project, key, trackId_, position_,
                [this](Device& device) { device.enabled = oldEnabled_; });
}

void SetDeviceParameterCommand::apply(Project& project, EditKey key) {
    const Track& track = track_of(project, trackId_);
    const Device& device = track.devices[index_of_device(track, deviceId_)];
    const auto it = device.parameters.find(parameter_);
    // Undo must tell a parameter that was absent from one stored as 0.0, so presence is recorded
    // apart from the value. Both are copied out before setDeviceParameter changes the device's
    // parameters.
    wasPresent_ = it != device.parameters.end();
    oldValue_ = wasPresent_ ? it->second : 0.0;
    project.setDeviceParameter(key, trackId_, deviceId_, parameter_, value_);
}
void SetDeviceParameterCommand::revert(Project& project, EditKey key) {
    if (wasPresent_) {
        project.setDeviceParameter(key, trackId_, deviceId_, parameter_, oldValue_);
    } else {
        project.eraseDeviceParameter(key, trackId_, deviceId_, parameter_);
    }
}
bool SetDeviceParameterCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetDeviceParameterCommand>(next);
    if (!other || other->trackId_ != trackId_ || other->deviceId_ != deviceId_ ||
        other->parameter_ != parameter_)
        return false;
    // Only the new value is taken; the old one stays that of the first edit. Turning 0.2 to 0.5
    // and then to 0.8 leaves one step with value 0.8, whose undo returns to 0.2.
    value_ = other->value_;
    return true;
}

void SetDeviceSidechainCommand::apply(Project& project, EditKey key) {
    position_ = index_of_device(track_of(project, trackId_), deviceId_);
    edit_device(project, key, trackId_, position_, [this](Device& device) {
        // The copy has to precede set_sidechain_source, or undo would restore the new source.
        oldExtras_ = device.extras;
        set_sidechain_source(device, source_);
    });
}
void SetDeviceSidechainCommand::revert(Project& project, EditKey key) {
    edit_device(project, key, trackId_, position_,
                [this](Device& device) { device.extras = oldExtras_; });
}

// Master chain.

void AddMasterDeviceCommand::apply(Project& project, EditKey key) {
    const std::size_t position = project.masterDevices.size();
    project.insertMasterDevice(key, position, device_);
    position_ = position;
}
void AddMasterDeviceCommand::revert(Project& project, EditKey key) {
    project.removeMasterDevice(key, position_);
}

void RemoveMasterDeviceCommand::apply(Project& project, EditKey key) {
    // A missing id becomes the index one past the end, which removeMasterDevice rejects, so
    // `removed_` and `position_` are not overwritten.
    const std::size_t position =
        master_index(project, deviceId_).value_or(project.masterDevices.size());
    removed_ = project.removeMasterDevice(key, position);
    position_ = position;
}
void RemoveMasterDeviceCommand::revert(Project& project, EditKey key) {
    project.insertMasterDevice(key, position_, removed_);
}

void MoveMasterDeviceCommand::apply(Project& project, EditKey key) {
    // Works on bare positions with no lookup, so undo is the same call with the two swapped.
    project.moveMasterDevice(key, from_, to_);
}
void MoveMasterDeviceCommand::revert(Project& project, EditKey key) {
    project.moveMasterDevice(key, to_, from_);
}

void SetMasterDeviceEnabledCommand::apply(Project& project, EditKey key) {
    // The old flag has to be read before the call below replaces it; with no such device it keeps
    // its previous value.
    if (const auto index = master_index(project, deviceId_))
        oldEnabled_ = project.masterDevices[*index].enabled;
    project.setMasterDeviceEnabled(key, deviceId_, enabled_);
}
void SetMasterDeviceEnabledCommand::revert(Project& project, EditKey key) {
    project.setMasterDeviceEnabled(key, deviceId_, oldEnabled_);
}

void SetMasterDeviceParameterCommand::apply(Project& project, EditKey key) {
    if (const auto index = master_index(project, deviceId_)) {
        const auto& parameters = project.masterDevices[*index].parameters;
        const auto it = parameters.find(parameter_);
        wasPresent_ = it != parameters.end();
        oldValue_ = wasPresent_ ? it->second : 0.0;
    }
    project.setMasterDeviceParameter(key, deviceId_, parameter_, value_);
}
void SetMasterDeviceParameterCommand::revert(Project& project, EditKey key) {
    if (wasPresent_) {
        project.setMasterDeviceParameter(key, deviceId_, parameter_, oldValue_);
    } else {
        project.eraseMasterDeviceParameter(key, deviceId_, parameter_);
    }
}

void SetMasterDeviceSidechainCommand::apply(Project& project, EditKey key) {
    const auto index = master_index(project, deviceId_);
    // Set afresh on each apply, so that revert knows whether there is anything to undo. Without
    // the early return, a position one past the end would reach edit_master_device.
    found_ = index.has_value();
    position_ = index.value_or(project.masterDevices.size());
    if (!found_) return;
    edit_master_device(project, key, position_, [this](Device& device) {
        oldExtras_ = device.extras;
        set_sidechain_source(device, source_);
    });
}
void SetMasterDeviceSidechainCommand::revert(Project& project, EditKey key) {
    if (!found_) return;
    edit_master_device(project, key, position_,
                       [this](Device& device) { device.extras = oldExtras_; });
}

// Track note-effect chain.

void AddNoteEffectCommand::apply(Project& project, EditKey key) {
    const std::size_t position = track_of(project, trackId_).noteEffects.size();
    project.insertNoteEffect(key, trackId_, position, effect_);
    position_ = position;
}
void AddNoteEffectCommand::revert(Project& project, EditKey key) {
    project.removeNoteEffect(key, trackId_, position_);
}

void RemoveNoteEffectCommand::apply(Project& project, EditKey key) {
    const std::size_t position = index_of_note_effect(track_of(project, trackId_), effectId_);
    removed_ = project.removeNoteEffect(key, trackId_, position);
    position_ = position;
}
void RemoveNoteEffectCommand::revert(Project& project, EditKey key) {
    project.insertNoteEffect(key, trackId_, position_, removed_);
}

void MoveNoteEffectCommand::apply(Project& project, EditKey key) {
    const Track& track = track_of(project, trackId_);
    // This lookup throws on an empty chain, so the `size() - 1` below cannot wrap round. With 3
    // effects a request of 5 becomes 2.
    const std::size_t from = index_of_note_effect(track, effectId_);
    // Clamp into the shortened chain before taking the effect out, so the
    // insert cannot fail and lose it.
    const std::size_t to = std::min(position_, track.noteEffects.size() - 1);
    NoteEffect effect = project.removeNoteEffect(key, trackId_, from);
    project.insertNoteEffect(key, trackId_, to, std::move(effect));
    oldPosition_ = from;
    newPosition_ = to;
}
void MoveNoteEffectCommand::revert(Project& project, EditKey key) {
    // The clamped index saved by apply takes the place of the lookup by id that MoveDeviceCommand
    // does here.
    NoteEffect effect = project.removeNoteEffect(key, trackId_, newPosition_);
    project.insertNoteEffect(key, trackId_, oldPosition_, std::move(effect));
}

void SetNoteEffectEnabledCommand::apply(Project& project, EditKey key) {
    position_ = index_of_note_effect(track_of(project, trackId_), effectId_);
    edit_note_effect(project, key, trackId_, position_, [this](NoteEffect& effect) {
        oldEnabled_ = effect.enabled;
        effect.enabled = enabled_;
    });
}
void SetNoteEffectEnabledCommand::revert(Project& project, EditKey key) {
    edit_note_effect(project, key, trackId_, position_,
                     [this](NoteEffect& effect) { effect.enabled = oldEnabled_; });
}

void SetNoteEffectParameterCommand::apply(Project& project, EditKey key) {
    const Track& track = track_of(project, trackId_);
    // The search only captures the old state. Unlike index_of_note_effect it does not throw when
    // the effect is missing, and leaves that id to setNoteEffectParameter.
    for (const auto& effect : track.noteEffects) {
        if (effect.id != effectId_) continue;
        const auto it = effect.parameters.find(parameter_);
        wasPresent_ = it != effect.parameters.end();
        oldValue_ = wasPresent_ ? it->second : 0.0;
        break;
    }
    project.setNoteEffectParameter(key, trackId_, effectId_, parameter_, value_);
}
void SetNoteEffectParameterCommand::revert(Project& project, EditKey key) {
    if (wasPresent_) {
        project.setNoteEffectParameter(key, trackId_, effectId_, parameter_, oldValue_);
    } else {
        project.eraseNoteEffectParameter(key, trackId_, effectId_, parameter_);
    }
}
bool SetNoteEffectParameterCommand::mergeWith(const Command& next) {
    const auto* other = same_class<SetNoteEffectParameterCommand>(next);
    if (!other || other->trackId_ != trackId_ || other->effectId_ != effectId_ ||
        other->parameter_ != parameter_)
        return false;
    // `oldValue_` and `wasPresent_` are left alone, so if the first edit created the parameter,
    // undoing the merged step still erases it.
    value_ = other->value_;
    return true;
}

} // namespace vireon::model
